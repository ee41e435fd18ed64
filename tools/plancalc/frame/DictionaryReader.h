#pragma once

#include <memory>
#include <string>

#include "plancalc/frame/ConfigurationReader.h"
#include "plancalc/frame/Dictionary.h"
#include "plancalc/frame/MessageError.h"

// Readers of the configuration dictionary files. Every failure becomes a
// DictionaryReader::Error naming the file; creating one logs it as an Error
// record of the client log.
class DictionaryReader {
public:
    class Error : public MessageError {
    public:
        explicit Error(const std::string& message);
    };

    static std::unique_ptr<Dictionary> readDictionaryFile(
        const std::string& path, const std::string& sectionTag,
        const ConfigurationReader::ColumnNames& columns, const std::string& mask);

    static std::unique_ptr<Dictionary> readBeamModelMatch(const std::string& path);
    static std::unique_ptr<Dictionary> readCKCollimatorCalibration(const std::string& path);
    static std::unique_ptr<Dictionary> readCTCalibrationMatch(const std::string& path);
    static std::unique_ptr<Dictionary> readCaseClassMatch(const std::string& path);
    static std::unique_ptr<Dictionary> readTomoTherapyCalibration(const std::string& path);
    static std::unique_ptr<Dictionary> readTomoTherapyLatency(const std::string& path);
};
