#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "plancalc/frame/Dictionary.h"
#include "plancalc/frame/MessageError.h"

// The delivered diameter of a circular CyberKnife collimator, by treatment machine,
// collimator type ("FC" or "RS") and nominal size, from the dictionary
// "CKCollimatorDictionary.xml"; without a dictionary the nominal size itself.
class CKCollimatorCalibrator {
public:
    class Error : public MessageError {
    public:
        enum Code {
            INVALID_COLLIMATOR_TYPE,
            MISSING_ENTRY,
            UNCONVERTIBLE_DIAMETER,
            INVALID_DIAMETER
        };
        Error(Code code, const std::string& message) : MessageError(message), code_(code) {}
        Code code() const noexcept { return code_; }

    private:
        Code code_;
    };

    static const char* const DICTIONARY_FILE_NAME;
    // Range of the calibrated diameters that the dictionary may give, mm.
    static const double MIN_DIAMETER;
    static const double MAX_DIAMETER;

    CKCollimatorCalibrator();
    explicit CKCollimatorCalibrator(boost::shared_ptr<const Dictionary> dictionary);

    // The calibrator of a run: over the dictionary file of the configuration directory when
    // it is a regular file there (a DictionaryReader::Error passes), else without one, with
    // a Warning record in the client log.
    static boost::shared_ptr<CKCollimatorCalibrator> fromConfigurationDirectory(
        const std::string& configurationDirectory);

    double getCalibratedDiameter(const std::string& treatmentMachineName,
                                 const std::string& collimatorType, double nominalSize) const;

private:
    boost::shared_ptr<const Dictionary> dictionary_;
};
