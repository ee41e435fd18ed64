/*
 * Holds and checks the data of one projection. The constructor copies its arguments and then runs
 * checkInvariant, so an object that exists started out within the limits of the class. Only the
 * couch translation can be replaced afterwards, and couchTranslationIsValid lets a caller test it
 * again.
 */
#include "plancalc/translation/TomoSector.h"

#include <iostream>

namespace Tavri {

namespace {

bool within(double value, double lo, double hi) {
    return value >= lo && value <= hi;  // false for NaN
}

}  // namespace

const char* TomoSector::Error::what() const noexcept {
    // A value that matches no enumerator leaves the switch and gets the general message at the
    // end.
    switch (type_) {
        case INVALID_LEAF_TIME_COUNT:
            return "One or more leaf movement times provided to constructor were not valid.";
        case INVALID_EXPOSURE_OR_LAG:
            return "Leaf exposure time or lag time not valid.";
        case INVALID_JAWS:
            return "Jaw positions are invalid";
        case INVALID_CUMULATIVE_TIME:
            return "Specified cumulative time was not valid.";
        case INVALID_GANTRY_ANGLE:
            return "Specified gantry angle was not valid.";
        case INVALID_COUCH_TRANSLATION:
            return "Specified couch translation was not valid.";
        case INVALID_DOSE_RATE:
            return "Specified dose rate was not valid.";
        case INVALID_GANTRY_PERIOD:
            return "Specified gantry period was not valid.";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by TomoSector::serialize().";
    }
    return "Unknown error in TomoSector";
}

// The members are filled before any check runs, because checkInvariant reads them. The gantry
// period is tested last, so a fault in another value is reported first.
TomoSector::TomoSector(const std::vector<double>& exposures, const std::vector<double>& lags,
                       double upperJaw, double lowerJaw, double gantryAngle,
                       const Position& couchTranslation, double cumulativeTime, double gantryPeriod,
                       double doseRate)
    : exposures_(exposures),
      lags_(lags),
      upperJaw_(upperJaw),
      lowerJaw_(lowerJaw),
      gantryAngle_(gantryAngle, MIN_GANTRY_ANGLE, MAX_GANTRY_ANGLE),
      couchTranslation_(couchTranslation),
      cumulativeTime_(cumulativeTime),
      doseRate_(doseRate) {
    checkInvariant();
    if (!within(gantryPeriod, 0, MAX_GANTRY_PERIOD))
        throw Error(Error::INVALID_GANTRY_PERIOD);
}

// Tests each component on its own against the same symmetric limit, both ends included.
bool TomoSector::couchTranslationIsValid() const {
    for (const double c : couchTranslation_) {
        if (!within(c, -MAX_COUCH_TRANSLATION, MAX_COUCH_TRANSLATION))
            return false;
    }
    return true;
}

// Throws for the first rule broken, so the order here decides which error a caller sees when
// several values are bad.
void TomoSector::checkInvariant() const {
    // The counts come first because the loop below indexes both vectors up to N_LEAVES.
    if (exposures_.size() != N_LEAVES || lags_.size() != N_LEAVES)
        throw Error(Error::INVALID_LEAF_TIME_COUNT);
    for (std::size_t k = 0; k < N_LEAVES; ++k) {
        if (!within(exposures_[k], 0, 1) || !within(lags_[k], 0, MAX_LAG)) {
            std::cerr << "TIME: " << exposures_[k] << " LAG: " << lags_[k] << std::endl;
            throw Error(Error::INVALID_EXPOSURE_OR_LAG);
        }
    }
    // Written as a negated conjunction so that a NaN jaw fails. Since the lower jaw must lie
    // strictly below the upper one, the two outer bounds hold both jaws within MAX_JAW, and closed
    // jaws are refused.
    if (!(lowerJaw_ >= -MAX_JAW && upperJaw_ <= MAX_JAW && lowerJaw_ < upperJaw_)) {
        std::cerr << lowerJaw_ << "  " << upperJaw_ << std::endl;
        throw Error(Error::INVALID_JAWS);
    }
    if (!within(cumulativeTime_, 0, MAX_CUMULATIVE_TIME))
        throw Error(Error::INVALID_CUMULATIVE_TIME);
    if (!within(gantryAngle_.degrees(), MIN_GANTRY_ANGLE, MAX_GANTRY_ANGLE))
        throw Error(Error::INVALID_GANTRY_ANGLE);
    if (!couchTranslationIsValid())
        throw Error(Error::INVALID_COUCH_TRANSLATION);
    // Unlike the other ranges this one excludes 0, so within does not fit.
    if (!(doseRate_ > 0 && doseRate_ <= MAX_DOSE_RATE))
        throw Error(Error::INVALID_DOSE_RATE);
}

}  // namespace Tavri
