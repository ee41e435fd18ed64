#pragma once

#include <array>
#include <exception>
#include <vector>

#include "dosewire/Angle.h"

namespace Tavri {

// One TomoTherapy projection for the calculation: per leaf the open fraction of the
// projection and the fraction spent opening, the two jaws, the unwrapped gantry angle, the
// couch translation, the time from the start of the plan to the end of the projection and
// the dose rate. Checked on construction.
class TomoSector {
public:
    class Error : public std::exception {
    public:
        enum ErrorType : int {
            INVALID_LEAF_TIME_COUNT = 0,
            INVALID_EXPOSURE_OR_LAG = 1,
            INVALID_JAWS = 2,
            INVALID_CUMULATIVE_TIME = 3,
            INVALID_GANTRY_ANGLE = 4,
            INVALID_COUCH_TRANSLATION = 5,
            INVALID_DOSE_RATE = 6,
            INVALID_GANTRY_PERIOD = 7,
            UNSUPPORTED_VERSION = 8
        };
        explicit Error(ErrorType type) : type_(type) {}
        const char* what() const noexcept override;
        ErrorType type() const { return type_; }

    private:
        ErrorType type_;
    };

    using Position = std::array<double, 3>;

    static constexpr std::size_t N_LEAVES = 64;
    static constexpr double MAX_LAG = 0.5;
    static constexpr double MAX_JAW = 50;                   // mm
    static constexpr double MAX_CUMULATIVE_TIME = 1000000;  // s
    static constexpr double MIN_GANTRY_ANGLE = -72000;
    static constexpr double MAX_GANTRY_ANGLE = 72000;
    static constexpr double MAX_COUCH_TRANSLATION = 2400;  // mm
    static constexpr double MAX_DOSE_RATE = 100;
    static constexpr double MAX_GANTRY_PERIOD = 100;  // s

    // The gantry period is checked, not kept. A failed check of the exposures, lags or jaws
    // writes the offending values to the standard error stream before it throws.
    TomoSector(const std::vector<double>& exposures, const std::vector<double>& lags,
               double upperJaw, double lowerJaw, double gantryAngle,
               const Position& couchTranslation, double cumulativeTime, double gantryPeriod,
               double doseRate);

    const std::vector<double>& exposures() const { return exposures_; }
    const std::vector<double>& lags() const { return lags_; }
    double upperJaw() const { return upperJaw_; }
    double lowerJaw() const { return lowerJaw_; }
    const Angle& gantryAngle() const { return gantryAngle_; }
    const Position& couchTranslation() const { return couchTranslation_; }
    double cumulativeTime() const { return cumulativeTime_; }
    double doseRate() const { return doseRate_; }

    // Replaces the couch translation without a check; see couchTranslationIsValid.
    void setCouchTranslation(const Position& couchTranslation) {
        couchTranslation_ = couchTranslation;
    }
    bool couchTranslationIsValid() const;

private:
    void checkInvariant() const;

    std::vector<double> exposures_;
    std::vector<double> lags_;
    double upperJaw_;
    double lowerJaw_;
    Angle gantryAngle_;
    Position couchTranslation_;
    double cumulativeTime_;
    double doseRate_;
};

}  // namespace Tavri
