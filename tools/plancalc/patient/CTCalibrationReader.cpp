/*
 * Loads a calibration table with three distinct outcomes: the table, nullptr after a warning when
 * no regular file is there, or an Error when the file exists but yields no table. Callers must
 * therefore handle both null and an exception.
 */
#include "plancalc/patient/CTCalibrationReader.h"

#include <boost/filesystem.hpp>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/ConfigurationReader.h"
#include "plancalc/frame/XMLParser.h"

CTCalibrationReader::Error::Error(const std::string& message) : MessageError(message) {
    logErrorRecord(message, __LINE__, __FILE__, __func__);
}

std::unique_ptr<HUToDensityTable> CTCalibrationReader::readCalibrationInstance(
    const std::string& fileName) {
    // The code is not examined: a failed query gives a status that is not a regular file.
    boost::system::error_code ignored;
    const boost::filesystem::file_status status =
        boost::filesystem::status(boost::filesystem::path(fileName), ignored);
    if (!boost::filesystem::is_regular_file(status)) {
        logWarning(RECORD_SOURCE(__func__), "CT Calibration Instance File ", fileName,
                   " not present.");
        return nullptr;
    }
    // The reader's own texts reach the log and the caller with the file name behind them.
    std::string failure;
    try {
        XMLParser parser(fileName);
        std::unique_ptr<HUToDensityTable> table = ConfigurationReader::readHUToDensityMap(parser);
        if (table) {
            return table;
        }
        failure = "Unable to create CT calibration table from file " + fileName;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Thrown after the try block, so a parser exception and an empty result leave as the same
    // type.
    throw Error(failure + " in " + fileName);
}
