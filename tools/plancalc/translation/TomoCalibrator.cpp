/*
 * Turns a helical or fixed-angle treatment plan into timed sectors, using jaw, dose-rate,
 * leaf-opening and latency parameters measured for one machine. The constructor picks the
 * machine's rows out of the dictionaries, checks them and stores them in parallel vectors, where
 * one index stands for one row. The correction methods interpolate in those vectors through
 * bracketedLookup and change no state. createTomoSectors calls them for each control point and
 * carries the elapsed time from beam to beam, so the sectors of a plan share one time axis.
 */
#include "plancalc/translation/TomoCalibrator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <stdexcept>

#include "DesktopClientDICOM/TomoBeamComponents.h"
#include "DesktopClientDICOM/TomoControlPoint.h"
#include "DesktopClientDICOM/TomoPlanComponents.h"
#include "plancalc/frame/upperCased.h"

namespace {

// True when the key is the machine prefix followed by a whole number (and the empty third
// key's separator): "TOMOA_25_" belongs to machine "TomoA", not to machine "A".
bool belongsToMachine(const std::string& key, const std::string& prefix) {
    // With prefix "TOMO_" the key "TOMO_1_25_" passes this test but leaves "1_25", which the digit
    // loop refuses, so a machine named "TOMO_1" keeps its rows to itself.
    if (key.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string rest = key.substr(prefix.size());
    if (!rest.empty() && rest.back() == '_')
        rest.pop_back();
    // One leading sign is accepted. Nothing after the prefix, or a sign alone, leaves i at the end
    // of the text and counts as no number.
    std::size_t i = (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) ? 1 : 0;
    if (i == rest.size())
        return false;
    for (; i < rest.size(); ++i) {
        // The cast matters because std::isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(rest[i])))
            return false;
    }
    return true;
}

// std::stod accepts "nan" and "inf", so this range test is what keeps such dictionary entries out
// of the vectors.
bool within(double value, double lo, double hi) {
    return value >= lo && value <= hi;  // false for NaN
}

// std::stoi and std::stod, their failures turned into the dictionary's own messages.
int toInt(const std::string& text, const std::string& what, const std::string& dictionary) {
    try {
        // std::stoi stops at the first character that is no digit, so "25.4" gives 25. Empty text
        // throws std::invalid_argument and ends in the second handler.
        return std::stoi(text);
    } catch (const std::out_of_range&) {
        throw TomoCalibrator::Error(what + " in " + dictionary +
                                    " was not within the range of representable values: " + text);
    } catch (const std::exception&) {
        throw TomoCalibrator::Error(what + " in " + dictionary +
                                    " was not convertible to an integer value: " + text);
    }
}

// The two failures can name different dictionaries: rangeDictionary appears in the message for an
// unrepresentable value, dictionary in the one for text that is no number.
double toDouble(const std::string& text, const std::string& what, const std::string& dictionary,
                const std::string& rangeDictionary) {
    try {
        return std::stod(text);
    } catch (const std::out_of_range&) {
        // This handler has to come first: std::out_of_range is also a std::exception and would
        // otherwise be reported as not convertible.
        throw TomoCalibrator::Error(what + " in " + rangeDictionary +
                                    " was not within the range of representable values: " + text);
    } catch (const std::exception&) {
        throw TomoCalibrator::Error(what + " in " + dictionary +
                                    " was not convertible to a floating point value: " + text);
    }
}

double toDouble(const std::string& text, const std::string& what, const std::string& dictionary) {
    return toDouble(text, what, dictionary, dictionary);
}

// Interpolation between the entries that bracket w, or the value of the entry at w or of the
// nearest end entry. Entries not above 0 cannot be the lower, entries not below the ceiling
// not the upper bracket; ties keep the first entry.
template <class Value>
double bracketedLookup(const std::vector<double>& x, double w, double ceiling, Value value) {
    // x need not be sorted, since one pass finds the nearest entry on either side, but it must not
    // be empty because value(0) may be read. With entries 10, 25 and 50, w = 40 gives 0.4 *
    // value(25) + 0.6 * value(50), w = 60 gives the value at 50 and w = 5 the value at 10.
    std::size_t lo = 0;
    std::size_t hi = 0;
    bool loFound = false;
    bool hiFound = false;
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (x[k] > 0 && x[k] <= w && (!loFound || x[k] > x[lo])) {
            lo = k;
            loFound = true;
        }
        if (x[k] < ceiling && x[k] >= w && (!hiFound || x[k] < x[hi])) {
            hi = k;
            hiFound = true;
        }
    }
    // The strict comparisons keep the divisor above 0: when w equals an entry, lo and hi are that
    // same entry and its value is returned directly below.
    if (loFound && hiFound && x[lo] < w && w < x[hi])
        return ((x[hi] - w) * value(lo) + (w - x[lo]) * value(hi)) / (x[hi] - x[lo]);
    if (loFound)
        return value(lo);
    return value(hi);  // the first entry when neither was found
}

}  // namespace

// A null latency pointer is accepted and leaves periods_ empty, which makes correctLatency return
// its input. A latency dictionary that is given must hold at least one row for the machine, or
// readLatency throws.
TomoCalibrator::TomoCalibrator(const boost::shared_ptr<Dictionary>& calibration,
                               const boost::shared_ptr<Dictionary>& latency,
                               const std::string& machineName)
    : calibration_(calibration), latency_(latency) {
    if (!calibration_)
        throw Error("No TomoTherapy dictionary provided (on construction of calibrator).");
    readCalibration(*calibration_, machineName);
    if (latency_)
        readLatency(*latency_, machineName);
}

// Appends one element to each of the four calibration vectors per matching row and throws on the
// first bad value. Once it returns, fieldWidths_ is not empty and has no duplicates, which the
// later lookups depend on.
void TomoCalibrator::readCalibration(const Dictionary& calibration,
                                     const std::string& machineName) {
    const std::string prefix = upperCasedKey(machineName) + "_";
    const std::string dictionary = "TomoTherapy dictionary";
    for (const auto& [key, entry] : calibration) {
        if (!belongsToMachine(key, prefix))
            continue;
        const int width = toInt(entry.key(1), "Nominal field width", dictionary);
        if (width < MIN_FIELD_WIDTH || width > MAX_FIELD_WIDTH)
            throw Error("Nominal field width in TomoTherapy dictionary was out of bounds");
        // An empty correction, like an empty opening time below, counts as 0. The dose rate has no
        // such default, so empty text there is an error.
        double correction = 0;
        if (!entry.attribute(0).empty()) {
            correction = toDouble(entry.attribute(0), "Actual field width", dictionary);
            if (!within(correction, -MAX_FIELD_EDGE_CORRECTION, MAX_FIELD_EDGE_CORRECTION))
                throw Error("Jaw correction in TomoTherapy dictionary was out of bounds");
        }
        const double doseRate = toDouble(entry.attribute(1), "Dose rate", dictionary);
        if (!within(doseRate, MIN_DOSE_RATE, MAX_DOSE_RATE))
            throw Error("Dose rate in TomoTherapy dictionary was out of bounds");
        double openingTime = 0;
        if (!entry.attribute(2).empty()) {
            openingTime = toDouble(entry.attribute(2), "Leaf opening time", dictionary);
            if (!within(openingTime, 0, MAX_OPENING_TIME))
                throw Error(
                    "Leaf opening time (in ms) in TomoTherapy dictionary was out of bounds");
        }
        // The row is stored after all its checks, in all four vectors together, so that index k
        // means the same row in each.
        fieldWidths_.push_back(width);
        edgeCorrections_.push_back(correction);
        doseRates_.push_back(doseRate);
        // Stored in seconds, because createTomoSectors divides the opening time by a projection
        // time in seconds.
        openingTimes_.push_back(openingTime / 1000);
    }
    if (fieldWidths_.empty())
        throw Error("No valid parameters in TomoTherapy Dictionary for treatment machine " +
                    machineName);
    // Different keys can parse to the same width, as 25 and +25 do. The lookup would then use
    // whichever row came first.
    if (std::set<double>(fieldWidths_.begin(), fieldWidths_.end()).size() != fieldWidths_.size())
        throw Error(
            "Duplicate field width parameter in TomoTherapy Dictionary for treatment machine " +
            machineName);
}

// Works as readCalibration does, for the rows of period, slope and offset. All three values are
// compulsory, and rows whose key does not end in a whole number are passed over by
// belongsToMachine.
void TomoCalibrator::readLatency(const Dictionary& latency, const std::string& machineName) {
    const std::string prefix = upperCasedKey(machineName) + "_";
    const std::string dictionary = "TomoTherapyLatency dictionary";
    for (const auto& [key, entry] : latency) {
        if (!belongsToMachine(key, prefix))
            continue;
        const double period = toDouble(entry.key(1), "Gantry period", dictionary);
        if (!within(period, MIN_PERIOD, MAX_PERIOD))
            throw Error("Gantry period (in ms) in TomoTherapyLatency dictionary was out of bounds");
        const double slope =
            toDouble(entry.attribute(0), "Latency slope", dictionary, "TomoTherapy dictionary");
        if (!within(slope, MIN_SLOPE, MAX_SLOPE))
            throw Error("Latency slope in TomoTherapyLatency dictionary was out of bounds");
        const double offset = toDouble(entry.attribute(1), "Latency offset", dictionary);
        if (!within(offset, -MAX_OFFSET, MAX_OFFSET))
            throw Error("Latency offset in TomoTherapyLatency dictionary was out of bounds");
        periods_.push_back(period);
        slopes_.push_back(slope);
        offsets_.push_back(offset);
    }
    if (periods_.empty())
        throw Error("No valid parameters in TomoTherapyLatency dictionary for treatment machine " +
                    machineName);
    if (std::set<double>(periods_.begin(), periods_.end()).size() != periods_.size())
        throw Error(
            "Duplicate gantry period parameter in TomoTherapyLatency Dictionary for treatment "
            "machine " +
            machineName);
}

// The jaw is treated as one side of a field symmetric about 0, so a jaw at -12.5 looks up width
// 25. With a correction of 0.3 there it becomes -12.8.
std::pair<double, double> TomoCalibrator::getJawCorrection(double jawPosition) const {
    // Rounding to float removes tiny double errors, so that a width a hair off 25 still meets the
    // entry for 25 exactly.
    const double w = static_cast<float>(2 * std::fabs(jawPosition));
    const double correction =
        bracketedLookup(fieldWidths_, w, FIELD_WIDTH_CEILING,
                        [this](std::size_t k) { return edgeCorrections_[k]; });
    const double doseRate = bracketedLookup(fieldWidths_, w, FIELD_WIDTH_CEILING,
                                            [this](std::size_t k) { return doseRates_[k]; });
    // A positive correction moves the jaw away from 0 and a negative one towards it. A jaw at
    // exactly 0 takes the second branch.
    const double corrected = jawPosition > 0 ? jawPosition + correction : jawPosition - correction;
    return {corrected, doseRate};
}

double TomoCalibrator::getLeafOpeningTime(double fieldWidth) const {
    return bracketedLookup(fieldWidths_, fieldWidth, FIELD_WIDTH_CEILING,
                           [this](std::size_t k) { return openingTimes_[k]; });
}

double TomoCalibrator::correctLatency(double projectionTime, double openFraction) const {
    // A closed leaf stays closed, since a positive offset would otherwise open it, and a
    // projection time of 0 would divide by 0 below.
    if (periods_.empty() || openFraction == 0 || projectionTime == 0)
        return openFraction;
    const double tms = 1000 * projectionTime;
    // Each bracketing row gives openFraction * slope + offset / tms, and these results are
    // interpolated, not the slopes and offsets. With tms = 400, fraction 0.5, slope 1.02 and
    // offset -8 a row gives 0.51 - 0.02 = 0.49.
    const double corrected = bracketedLookup(periods_, tms, PERIOD_CEILING, [&](std::size_t k) {
        return (openFraction * tms * slopes_[k] + offsets_[k]) / tms;
    });
    // The offset can push a short opening below 0 or a long one above 1, and TomoSector refuses
    // exposures outside 0 to 1.
    return std::min(std::max(corrected, 0.0), 1.0);
}

// Makes one sector per control point, in plan order. The result is never a null pointer, but it is
// empty for a plan without beams. Values outside a sector's limits raise TomoSector::Error from
// its constructor.
boost::shared_ptr<std::vector<Tavri::TomoSector>> TomoCalibrator::createTomoSectors(
    const TomoPlanComponents& plan) const {
    auto sectors =
        boost::shared_ptr<std::vector<Tavri::TomoSector>>(new std::vector<Tavri::TomoSector>());
    double startTime = 0;
    for (const auto& beam : plan.getBeams()) {
        const std::vector<TomoControlPoint>& points = beam->getControlPoints();
        // n points span n - 1 projections, so a single point would make the divisor of t 0.
        if (points.size() < 2)
            throw std::runtime_error("A valid TomoSector needs at least two control points.");
        const double meterset = beam->getBeamMeterset();
        // A meterset of 0 would make every projection time 0 and the lags infinite.
        if (!(meterset > 0))
            throw Error("Beam meterset of TomoTherapy beam " +
                        std::to_string(beam->getBeamNumber()) + " is not above 0 minutes");
        // The meterset is in minutes, all times from here on in seconds. A meterset of 2 with 241
        // points gives 120 s / 240 = 0.5 s per projection, and for a helical beam a period of 51 *
        // 0.5 = 25.5 s.
        const double beamTime = meterset * 60;
        const double t = beamTime / static_cast<double>(points.size() - 1);
        const double period = beam->getPlanGeometry() == TomoBeamComponents::HELICAL
                                  ? PROJECTIONS_PER_ROTATION * t
                                  : 0;
        // For t = 0.5 s this is (0.5 - 0.018) / 0.5 = 0.964. If t is not above 0.018 s, the
        // threshold is at most 0 and each leaf that opens counts as fully open.
        const double threshold = (t - MIN_LEAF_CLOSED_TIME) / t;

        sectors->reserve(sectors->size() + points.size());
        int wraps = 0;
        // Both buffers are refilled for each control point. This works because the TomoSector
        // constructor copies them.
        std::vector<double> exposures(Tavri::TomoSector::N_LEAVES);
        std::vector<double> lags(Tavri::TomoSector::N_LEAVES);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const TomoControlPoint& point = points[i];
            const double first = point.jaw1;
            const double second = point.jaw2;
            const auto [lower, lowerRate] = getJawCorrection(first);
            const auto [upper, upperRate] = getJawCorrection(second);
            // The dose rate comes from the jaw farther from 0, and from the second jaw when both
            // are equally far.
            const double rate = std::fabs(first) > std::fabs(second) ? lowerRate : upperRate;
            // For jaws on either side of 0 the sum of their distances is the opening between them.
            // The lag is a fraction of the projection: 20 ms at t = 0.5 s gives 0.04.
            const double lag = getLeafOpeningTime(std::fabs(second) + std::fabs(first)) / t;
            const auto& sinogram = point.sinogram;
            for (std::size_t k = 0; k < Tavri::TomoSector::N_LEAVES; ++k) {
                const double v = correctLatency(t, sinogram[k]);
                if (v == 0) {
                    exposures[k] = 0;
                    lags[k] = 0;
                } else if (v > threshold) {
                    // A leaf that stays open through the projection has no opening movement, hence
                    // no lag.
                    exposures[k] = 1;
                    lags[k] = 0;
                } else {
                    exposures[k] = v;
                    lags[k] = lag;
                }
            }
            // Any drop in angle counts as passing 360, so 350 followed by 10 becomes 370 and the
            // angles grow steadily within a beam. The count starts again for each beam.
            if (i > 0 && point.gantryAngle < points[i - 1].gantryAngle)
                ++wraps;
            const double angle = point.gantryAngle + 360.0 * wraps;
            const auto& iso = point.isocenterPosition;
            double elapsed = meterset * point.cumulativeMetersetWeight * 60;
            // The last point is pinned to beamTime, whatever its weight, so that the beam ends
            // exactly where startTime places the next one.
            if (elapsed > beamTime || i + 1 == points.size())
                elapsed = beamTime;
            // The upper jaw goes before the lower one, and the dose rate is converted from per
            // minute to per second to match the sector's times in seconds.
            sectors->emplace_back(exposures, lags, upper, lower, angle,
                                  Tavri::TomoSector::Position{iso[0], iso[1], iso[2]},
                                  startTime + elapsed, period, rate / 60);
        }
        startTime += beamTime;
    }
    return sectors;
}
