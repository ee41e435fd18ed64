/*
 * Translates a nominal collimator size into a delivered diameter by one dictionary lookup. The
 * size is snapped to a filed size, joined with machine and collimator type into an upper-cased
 * key, and the first attribute of the entry found is parsed and range-checked. Whether a
 * dictionary is held is settled at construction, and an object without one returns sizes
 * unchanged. The snapping and the key format must stay in step with how the dictionary names its
 * entries.
 */
#include "plancalc/translation/cyberknife/CKCollimatorCalibrator.h"

#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/frame/upperCased.h"
#include "plancalc/translation/cyberknife/CKCollimatorType.h"

const char* const CKCollimatorCalibrator::DICTIONARY_FILE_NAME = "CKCollimatorDictionary.xml";
const double CKCollimatorCalibrator::MIN_DIAMETER = 4.8;
const double CKCollimatorCalibrator::MAX_DIAMETER = 64.0;

namespace {

// Sizes that are not whole millimetres, each taken within less than 0.1 mm; the margin keeps
// sizes 0.1 mm away (7.4, 7.6), whose differences come out a little below 0.1 in binary, out.
const double HALF_SIZES[2] = {7.5, 12.5};
const double SNAP_TOLERANCE = 0.1 * (1 - 1e-9);

// The half sizes are tried first because rounding alone would turn 7.5 into 8 and 12.5 into 13. So
// 7.45 gives 7.5, while 7.4 gives 7 and 12.6 gives 13.
double snappedSize(double nominal) {
    for (const double half : HALF_SIZES) {
        if (std::fabs(nominal - half) < SNAP_TOLERANCE)
            return half;
    }
    return std::round(nominal);
}

// The whole millimetres of a snapped size as the dictionary files them.
std::string sizeWord(double snapped) {
    // Rounding down files 7.5 under "7" and 12.5 under "12", the same words that 7 and 12 get.
    const double whole = std::floor(snapped);
    char text[64];
    // Casting to int is undefined outside its range, so larger sizes and NaN, which fails this
    // comparison, are printed as floating point instead; snprintf cuts that text to fit the
    // buffer.
    if (std::fabs(whole) < 1e9)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(whole));
    else
        std::snprintf(text, sizeof text, "%.0f", whole);
    return text;
}

}  // namespace

CKCollimatorCalibrator::CKCollimatorCalibrator() = default;

CKCollimatorCalibrator::CKCollimatorCalibrator(boost::shared_ptr<const Dictionary> dictionary)
    : dictionary_(std::move(dictionary)) {}

boost::shared_ptr<CKCollimatorCalibrator> CKCollimatorCalibrator::fromConfigurationDirectory(
    const std::string& configurationDirectory) {
    const boost::filesystem::path file =
        boost::filesystem::path(configurationDirectory) / DICTIONARY_FILE_NAME;
    if (boost::filesystem::is_regular_file(file)) {
        // release() gives up the reader's ownership so that the shared pointer becomes the sole
        // owner.
        boost::shared_ptr<const Dictionary> dictionary(
            DictionaryReader::readCKCollimatorCalibration(file.string()).release());
        return boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator(dictionary));
    }
    logWarning(RECORD_SOURCE(__func__), std::string(DICTIONARY_FILE_NAME),
               " not present. Will use nominal diameter of circular collimators.");
    return boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator());
}

double CKCollimatorCalibrator::getCalibratedDiameter(const std::string& treatmentMachineName,
                                                     const std::string& collimatorType,
                                                     double nominalSize) const {
    // This comes before the type check, so without a dictionary any collimator type word is
    // accepted.
    if (!dictionary_)
        return nominalSize;
    if (collimatorType != CKCollimatorType::FIXED && collimatorType != CKCollimatorType::IRIS)
        throw Error(
            Error::INVALID_COLLIMATOR_TYPE,
            "CKCollimatorCalibrator called with invalid collimator type '" + collimatorType + "'");
    // Type "FC" with a nominal size of 12.5 gives a key ending in "_FC_12". The whole key is
    // upper-cased, so the case of the machine name does not matter to the lookup.
    const std::string key = upperCasedKey(treatmentMachineName + "_" + collimatorType + "_" +
                                          sizeWord(snappedSize(nominalSize)));
    const auto entry = dictionary_->find(key);
    if (entry == dictionary_->end())
        throw Error(Error::MISSING_ENTRY,
                    "CKCollimatorCalibrator could not find entry '" + key + "' in dictionary");
    const std::string& text = entry->second.attribute(0);
    double diameter = 0.0;
    try {
        // stod takes the leading number and ignores what follows, so "12.5 mm" reads as 12.5.
        diameter = std::stod(text);
    } catch (const std::invalid_argument&) {
        throw Error(Error::UNCONVERTIBLE_DIAMETER,
                    "CKCollimatorCalibrator could not convert diameter '" + text +
                        "' into a floating point number");
    } catch (const std::out_of_range&) {
        // A number too large for double leaves as std::out_of_range with a fixed text, not as an
        // Error, so callers have two exception types to expect.
        throw std::out_of_range("stod argument out of range");
    }
    // Also refuses a dictionary text that reads as NaN.
    if (!(diameter >= MIN_DIAMETER && diameter <= MAX_DIAMETER))
        throw Error(
            Error::INVALID_DIAMETER,
            "CKCollimatorCalibrator: dictionary contained invalid collimator size '" + text + "'");
    return diameter;
}
