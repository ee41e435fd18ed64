/*
 * Builds an XML document of region statistics in memory, then writes it to disk in one step.
 * createRoiSummary lays down the root element and has writeRoi add a block per region, whose
 * values pass through writeTag to be escaped. writeToFile takes the finished stream and turns the
 * outcome of ResultFile::write into an Error code. Errors log themselves on construction, so a
 * catcher need not record them again.
 */
#include "plancalc/results/RoiSummaryWriter.h"

#include <boost/make_shared.hpp>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/ResultFile.h"
#include "plancalc/frame/escapeXML.h"

namespace {

const char* const ROOT = "DosvaraRoiSummary";
const char* const ROI = "Roi";

}  // namespace

const char* const RoiSummaryWriter::FILE_NAME = "RoiSummary.xml";

RoiSummaryWriter::Error::Error(const std::string& message, Code code)
    : MessageError(message), code_(code) {
    // Here __LINE__ and __func__ name this constructor, not the throwing statement, so only the
    // message tells the failures apart in the log.
    logErrorRecord(message, __LINE__, __FILE__, __func__);
}

void RoiSummaryWriter::writeTag(std::ostream& summary, const std::string& name,
                                const std::string& value, int indent) {
    if (!summary.good()) {
        throw Error("RoiSummaryWriter: request to write into invalid file.\n");
    }
    if (name.empty()) {
        throw Error("RoiSummaryWriter: request to write empty tag.\n");
    }
    if (value.empty()) {
        return;
    }
    // Only the value is escaped, so the name must already be valid XML; a negative indent would
    // become a huge length in the cast.
    summary << std::string(static_cast<std::size_t>(indent), '\t') << "<" << name << ">"
            << escapeXML(value) << "</" << name << ">\n";
}

void RoiSummaryWriter::writeRoi(std::ostream& summary, const RoiAnalysis& roi, int indent) {
    if (!summary.good()) {
        throw Error("RoiSummaryWriter: request to write into invalid file.\n");
    }
    const std::string tabs(static_cast<std::size_t>(indent), '\t');
    summary << tabs << "<" << ROI << ">\n";
    // std::to_string never returns an empty string, so Name is the only element that writeTag can
    // leave out of a block.
    writeTag(summary, "Name", roi.name, indent + 1);
    writeTag(summary, "Volume", std::to_string(roi.volume), indent + 1);
    writeTag(summary, "MeanDensity", std::to_string(roi.meanDensity), indent + 1);
    writeTag(summary, "MinDensity", std::to_string(roi.minDensity), indent + 1);
    writeTag(summary, "MaxDensity", std::to_string(roi.maxDensity), indent + 1);
    summary << tabs << "</" << ROI << ">\n";
}

void RoiSummaryWriter::writeToFile(const boost::shared_ptr<std::stringstream>& summary,
                                   const std::string& path) {
    if (!summary || !summary->good()) {
        throw Error("RoiSummaryWriter initialized with empty summary");
    }
    if (path.empty()) {
        throw Error("RoiSummaryWriter initialized with empty path & file name");
    }
    switch (ResultFile::write(path, summary->str())) {
        case ResultFile::Outcome::WRITTEN:
            return;
        case ResultFile::Outcome::NOT_CREATED:
            throw Error("\t<Error>Could not create RoiSummary output file '" + path + "</Error>",
                        Error::NOT_CREATED);
        case ResultFile::Outcome::NOT_A_FILE:
            throw Error("RoiSummaryWriter: RoiSummary output file '" + path +
                            "' is not a regular file; nothing was written to it",
                        Error::NOT_A_FILE);
        // Leaves the switch for the throw below, so an outcome without a case of its own would
        // also end in an error.
        case ResultFile::Outcome::CUT_SHORT:
            break;
    }
    throw Error("RoiSummaryWriter: could not write RoiSummary output file '" + path + "'",
                Error::CUT_SHORT);
}

boost::shared_ptr<std::stringstream> createRoiSummary(const std::vector<RoiAnalysis>& analysis) {
    auto summary = boost::make_shared<std::stringstream>();
    *summary << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    *summary << "<" << ROOT << ">\n";
    // An empty list still gives a well-formed document: the root element without blocks.
    for (const RoiAnalysis& roi : analysis) {
        RoiSummaryWriter::writeRoi(*summary, roi, 1);
    }
    *summary << "</" << ROOT << ">\n";
    return summary;
}
