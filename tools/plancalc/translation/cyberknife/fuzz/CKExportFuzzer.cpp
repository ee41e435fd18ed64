// Feeds arbitrary bytes to the CyberKnife export readers as a plan file and its report
// (split at a marker line; without one the same bytes serve as both) and translates what
// reads: every input must end in a plan or one of the readers' errors.
#include <xercesc/util/PlatformUtils.hpp>

#include <boost/shared_ptr.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "plancalc/translation/cyberknife/CKCollimatorCalibrator.h"
#include "plancalc/translation/cyberknife/CKPlanReader.h"
#include "plancalc/translation/cyberknife/CKPlanTranslator.h"
#include "plancalc/translation/cyberknife/fuzz/ExportSplit.h"
#include "tests/support/FuzzScratchFile.h"

namespace {

// The plan part goes into the scratch file, the report part beside it.
std::string reportPath() {
    return FuzzScratchFile::path() + ".report";
}

void removeReport() {
    std::remove(reportPath().c_str());
}

bool writeReport(const std::string& content) {
    FILE* file = std::fopen(reportPath().c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool complete = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && complete;
}

// Translates into an image set whose first voxel lies on the planning CT's origin.
void translate(const std::string& plan, const std::string& details, const std::string& report,
               const CKPlanComponents& read) {
    const CKPlanComponents::Point& origin = read.getImageOrigin();
    const ImageSet imageSet("Fuzz", "F1", "", "", read.getStudyInstanceUID(), "", "", "", "1.2", "",
                            "", "", "", "", "HFS", "1.2.3", "", "", "", "", {},
                            ImageSet::ORIENTATION_HFS, ImageSet::HFS, origin[0], origin[1],
                            origin[2], 1.0, 1.0, {origin[2]});
    const CKPlanTranslator translator(plan, details, report);
    const boost::shared_ptr<PlanComponents> translated = translator.translate(
        {}, imageSet, boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator));
    // Whatever reads becomes finite leaves, angles in half turns and finite isocentres.
    for (const auto& beam : translated->getBeamComponents()) {
        for (const ControlPointComponents& point : beam->getControlPoints()) {
            for (const double angle :
                 {point.gantryAngle, point.patientSupportAngle, point.beamLimitingDeviceAngle}) {
                if (!(angle >= -180.0 && angle <= 180.0))
                    std::abort();
            }
            for (const double value : point.isocenterPosition) {
                if (!std::isfinite(value))
                    std::abort();
            }
            for (const auto* bank : {&point.leftLeafPositions, &point.rightLeafPositions}) {
                for (const double leaf : *bank) {
                    if (!(std::fabs(leaf) <= 71.0))
                        std::abort();
                }
            }
        }
    }
}

}  // namespace

// One initialisation held for the whole run, so that each parser's own initialise and
// terminate pair stays cheap.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xercesc::XMLPlatformUtils::Initialize();
    FuzzScratchFile::create("/tmp/plancalc-ck-fuzz-XXXXXX");
    std::atexit(removeReport);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ckfuzz::ExportParts parts =
        ckfuzz::splitExport(std::string(reinterpret_cast<const char*>(data), size));
    if (!FuzzScratchFile::write(reinterpret_cast<const std::uint8_t*>(parts.plan.data()),
                                parts.plan.size()) ||
        !writeReport(parts.report))
        return 0;
    const std::string& plan = FuzzScratchFile::path();
    const std::string report = reportPath();
    for (const bool precision : {false, true}) {
        try {
            const std::unique_ptr<CKPlanComponents> read =
                precision ? CKPlanReader::readPrecisionExport(plan, report)
                          : CKPlanReader::readMultiPlanExport(plan, report);
            if (!read->getBeams().empty())
                translate(precision ? "" : plan, precision ? plan : "", report, *read);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
