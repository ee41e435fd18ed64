/*
 * Builds the DICOM-side objects that a TomoTherapy translation reads: dictionaries, control
 * points, beams and plans. A test works upwards, from helicalPoints and controlPoint to beam, and
 * then to plan, which takes ownership of the beams. The two dictionary builders stand apart from
 * that chain and share with it just the machine name.
 */
#pragma once

// Builders of TomoTherapy records, dictionaries and machines for the tests.

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientDICOM/TomoBeamComponents.h"
#include "DesktopClientDICOM/TomoControlPoint.h"
#include "DesktopClientDICOM/TomoPlanComponents.h"
#include "plancalc/frame/Dictionary.h"
#include "plancalc/translation/tests/TranslationFixtures.h"

namespace tomo {

// The width is a whole number because it is spelled into the key; the other fields stay text and
// reach the columns as the test wrote them.
struct CalibrationRow {
    int width;
    std::string correction;
    std::string doseRate;
    std::string openingTime;
};

struct LatencyRow {
    std::string period;
    std::string slope;
    std::string offset;
};

// The cast to unsigned char keeps std::toupper defined for characters that are negative as plain
// char.
inline std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Entries keyed as the dictionary reader files them: machine, "_", whole number, "_".
inline boost::shared_ptr<Dictionary> calibration(const std::string& machine,
                                                 const std::vector<CalibrationRow>& rows) {
    auto d = boost::shared_ptr<Dictionary>(new Dictionary());
    for (const CalibrationRow& r : rows) {
        const std::string width = std::to_string(r.width);
        DictionaryEntry e;
        // Position matters: correction, dose rate and opening time sit at indices 3, 4 and 5. The
        // column keeps the machine name as given while the key is upper-cased, so Tomo1 with width
        // 25 is filed under TOMO1_25_.
        e.columns = {machine, width, "", r.correction, r.doseRate, r.openingTime, ""};
        (*d)[upper(machine + "_" + width + "_")] = e;
    }
    return d;
}

inline boost::shared_ptr<Dictionary> latency(const std::string& machine,
                                             const std::vector<LatencyRow>& rows) {
    auto d = boost::shared_ptr<Dictionary>(new Dictionary());
    for (const LatencyRow& r : rows) {
        DictionaryEntry e;
        // The period enters the key as text, so 20 and 20.0 make different keys.
        e.columns = {machine, r.period, "", r.slope, r.offset, "", ""};
        (*d)[upper(machine + "_" + r.period + "_")] = e;
    }
    return d;
}

// Jaws at -12.5 and 12.5 mm, the sinogram closed, the isocentre at 0.
inline TomoControlPoint controlPoint(int index, double gantryAngle, double weight) {
    TomoControlPoint cp(index);
    cp.gantryAngle = gantryAngle;
    cp.jaw1 = -12.5;
    cp.jaw2 = 12.5;
    cp.cumulativeMetersetWeight = weight;
    cp.isocenterPosition = {0, 0, 0};
    return cp;
}

// n control points, gantry advancing 7 degrees each, evenly spaced weights.
inline std::vector<TomoControlPoint> helicalPoints(int n) {
    // Needs n of at least 2, since the weights divide by n - 1 to run from 0 to 1. The angle
    // wraps: point 52 would be at 364 degrees and is stored as 4.
    std::vector<TomoControlPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back(controlPoint(i, std::fmod(7.0 * i, 360.0), double(i) / (n - 1)));
    return points;
}

inline std::unique_ptr<TomoBeamComponents> beam(double meterset,
                                                const std::vector<TomoControlPoint>& points,
                                                int geometry = TomoBeamComponents::HELICAL,
                                                int number = 1,
                                                const std::string& machine = "Tomo1") {
    return std::make_unique<TomoBeamComponents>(number, "TomoHelix", machine, meterset, 1, geometry,
                                                20, points);
}

inline std::unique_ptr<TomoPlanComponents> plan(
    std::vector<std::unique_ptr<TomoBeamComponents>> beams) {
    TomoPlanComponents::BeamList list;
    for (auto& b : beams)
        list.push_back(std::move(b));
    return std::make_unique<TomoPlanComponents>("Doe^Jane", "PID", "Label", "Name", "Op", "1.2.3",
                                                "1.2.3.4", "1.2.3.5", "1.2.3.6", "HFS", 10, 2.0,
                                                100.0, "", std::move(list));
}

inline std::unique_ptr<TomoPlanComponents> plan(std::unique_ptr<TomoBeamComponents> beam) {
    // An initialiser list would copy its elements, which unique_ptr forbids, so the vector is
    // filled by push_back.
    std::vector<std::unique_ptr<TomoBeamComponents>> beams;
    beams.push_back(std::move(beam));
    return plan(std::move(beams));
}

}  // namespace tomo
