/*
 * Turns a dictionary file into a map of rows. One wrapper per kind of dictionary supplies the
 * section tag, seven column names and a seven-letter mask to readDictionaryFile, which opens the
 * XML and leaves the reading to ConfigurationReader. Names and mask letters line up by place,
 * three keys before four attributes, and in each table here an x stands exactly where the name is
 * DUMMY.
 */
#include "plancalc/frame/DictionaryReader.h"

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/XMLParser.h"

DictionaryReader::Error::Error(const std::string& message) : MessageError(message) {
    // __LINE__ and __FILE__ expand here, so each record points at this constructor and not at the
    // throw; only the message tells which dictionary failed.
    logErrorRecord(message, __LINE__, __FILE__, "DictionaryReader::Error::Error");
}

std::unique_ptr<Dictionary> DictionaryReader::readDictionaryFile(
    const std::string& path, const std::string& sectionTag,
    const ConfigurationReader::ColumnNames& columns, const std::string& mask) {
    std::string failure;
    try {
        XMLParser reader(path);
        return ConfigurationReader::readDictionary(reader, sectionTag, columns, mask);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Thrown from the copied text because e is gone once its handler ends: "bad tag" for /d/a.xml
    // becomes "bad tag in /d/a.xml".
    throw Error(failure + " in " + path);
}

std::unique_ptr<Dictionary> DictionaryReader::readBeamModelMatch(const std::string& path) {
    return readDictionaryFile(
        path, "BeamModelMatch",
        {"TreatmentMachineName", "NominalBeamEnergy", "FluenceMode", "BeamModelID",
         "LeafOffsetCorrection", "DoseCalibrationCorrection", "DUMMY"},
        "sIsSffx");
}

std::unique_ptr<Dictionary> DictionaryReader::readCKCollimatorCalibration(const std::string& path) {
    return readDictionaryFile(path, "CKCollimatorCalibration",
                              {"TreatmentMachineName", "CollimatorType", "NominalDiameter",
                               "RealDiameter", "DUMMY", "DUMMY", "DUMMY"},
                              "SSIFxxx");
}

std::unique_ptr<Dictionary> DictionaryReader::readCTCalibrationMatch(const std::string& path) {
    return readDictionaryFile(path, "CTCalibrationMatch",
                              {"ManufacturerModelName", "StudyDescription", "ConvolutionKernel",
                               "CTCalibrationInstance", "DUMMY", "DUMMY", "DUMMY"},
                              "sssSxxx");
}

std::unique_ptr<Dictionary> DictionaryReader::readCaseClassMatch(const std::string& path) {
    return readDictionaryFile(path, "CaseClassMatch",
                              {"TreatmentMachineName", "RTPlanLabel", "RTPlanName", "CaseClass",
                               "DUMMY", "DUMMY", "DUMMY"},
                              "sssSxxx");
}

std::unique_ptr<Dictionary> DictionaryReader::readTomoTherapyCalibration(const std::string& path) {
    // DUMMY fills the third key, which keeps FieldEdgeCorrection fourth, as attribute(0); with
    // that key empty the map key ends in an underscore.
    return readDictionaryFile(path, "TomoTherapyCalibration",
                              {"TreatmentMachineName", "NominalFieldWidth", "DUMMY",
                               "FieldEdgeCorrection", "DoseRate", "OpeningTime", "DUMMY"},
                              "SIxfFfx");
}

std::unique_ptr<Dictionary> DictionaryReader::readTomoTherapyLatency(const std::string& path) {
    return readDictionaryFile(
        path, "TomoTherapyLatency",
        {"TreatmentMachineName", "Period", "DUMMY", "Slope", "Offset", "DUMMY", "DUMMY"},
        "SIxFFxx");
}
