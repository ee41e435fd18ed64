#pragma once

#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "plancalc/frame/Dictionary.h"
#include "plancalc/frame/MessageError.h"
#include "plancalc/translation/TomoSector.h"

class TomoPlanComponents;

// The measured parameters of one TomoTherapy machine, from the calibration dictionary
// (compulsory) and the latency dictionary (optional), and the conversion of a TomoTherapy
// plan into one sector per control point.
class TomoCalibrator {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    static constexpr int MIN_FIELD_WIDTH = 10;  // mm
    static constexpr int MAX_FIELD_WIDTH = 50;
    static constexpr double MAX_FIELD_EDGE_CORRECTION = 1;  // mm
    static constexpr double MIN_DOSE_RATE = 400;
    static constexpr double MAX_DOSE_RATE = 1200;
    static constexpr double MAX_OPENING_TIME = 100;  // ms
    static constexpr double MIN_PERIOD = 200;        // ms
    static constexpr double MAX_PERIOD = 1000;
    static constexpr double MIN_SLOPE = 0.9;
    static constexpr double MAX_SLOPE = 1.1;
    static constexpr double MAX_OFFSET = 10;            // ms
    static constexpr double FIELD_WIDTH_CEILING = 100;  // mm
    static constexpr double PERIOD_CEILING = 10000;     // ms
    static constexpr double PROJECTIONS_PER_ROTATION = 51;
    // Shortest closed time of a leaf, s: an open fraction beyond (T - this) / T is fully open.
    static constexpr double MIN_LEAF_CLOSED_TIME = 0.018;

    // The entries of the machine are those whose key is the upper-cased machine name, "_"
    // and a whole number. The latency dictionary may be empty.
    TomoCalibrator(const boost::shared_ptr<Dictionary>& calibration,
                   const boost::shared_ptr<Dictionary>& latency, const std::string& machineName);

    // The jaw moved outward by the field-edge correction, and the dose rate, at this jaw.
    std::pair<double, double> getJawCorrection(double jawPosition) const;
    // Leaf opening time (s) at the field width (mm).
    double getLeafOpeningTime(double fieldWidth) const;
    // The sinogram's open fraction corrected for the latency at this projection time (s).
    double correctLatency(double projectionTime, double openFraction) const;

    boost::shared_ptr<std::vector<Tavri::TomoSector>> createTomoSectors(
        const TomoPlanComponents& plan) const;

private:
    void readCalibration(const Dictionary& calibration, const std::string& machineName);
    void readLatency(const Dictionary& latency, const std::string& machineName);

    boost::shared_ptr<Dictionary> calibration_;
    boost::shared_ptr<Dictionary> latency_;
    std::vector<double> fieldWidths_;
    std::vector<double> edgeCorrections_;
    std::vector<double> doseRates_;
    std::vector<double> openingTimes_;  // s
    std::vector<double> periods_;
    std::vector<double> slopes_;
    std::vector<double> offsets_;
};
