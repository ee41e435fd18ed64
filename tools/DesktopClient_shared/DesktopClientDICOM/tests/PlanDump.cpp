/*
 * Turns a plan object into an ordered list of key and value texts, obtains the same kind of list
 * from a Python script, and reports where two lists differ. dumpPlan and dumpTomoPlan write
 * through a small Dump helper and share dumpCommon for the plan-level entries. pythonDump runs the
 * script and splits its output lines into pairs. compareDumps matches entries by position, not by
 * looking up keys, so the order of the calls here is part of the format and has to follow the
 * script's output line by line.
 */
#include "PlanDump.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/ProcessRunner.h"

namespace {

// Seventeen significant digits are enough to read back the same double, so the text loses nothing
// and compareDumps can demand equality. The sentinel for a value that was not given is written as
// a word instead of its number.
std::string number(double value) {
    if (value == ControlPointComponents::UNSET)
        return "UNSET";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Joins with single spaces, the separator at which tokens splits again. An empty container gives
// an empty text, which later counts as zero tokens.
template <class Container>
std::string numbers(const Container& values) {
    std::string text;
    for (double value : values) {
        if (!text.empty())
            text += ' ';
        text += number(value);
    }
    return text;
}

// Holds only a reference, so the PlanDump it appends to must outlive it; both dump functions
// declare the list first.
class Dump {
public:
    explicit Dump(PlanDump& out) : out_(out) {}
    void text(const std::string& key, const std::string& value) { out_.emplace_back(key, value); }
    void value(const std::string& key, double v) { text(key, number(v)); }
    void integer(const std::string& key, long v) { text(key, std::to_string(v)); }

private:
    PlanDump& out_;
};

// A template, so the two plan classes need only the same getter names. The prescription dose comes
// in as an argument because its getter is named differently in each: getActualPrescriptionDose and
// getPrescriptionDose.
template <class Plan>
void dumpCommon(Dump& d, const Plan& plan, double prescriptionDose) {
    d.text("plan.patientName", plan.getPatientName());
    d.text("plan.patientID", plan.getPatientID());
    d.text("plan.rtPlanLabel", plan.getRTPlanLabel());
    d.text("plan.rtPlanName", plan.getRTPlanName());
    d.text("plan.operatorsName", plan.getOperatorsName());
    d.text("plan.studyInstanceUID", plan.getStudyInstanceUID());
    d.text("plan.sopInstanceUID", plan.getSOPInstanceUID());
    d.text("plan.frameOfReferenceUID", plan.getFrameOfReferenceUID());
    d.text("plan.referencedStructureSetUID", plan.getReferencedStructureSetUID());
    d.text("plan.patientPosition", plan.getPatientPosition());
    d.integer("plan.numberOfFractions", plan.getNumberOfFractions());
    d.value("plan.prescriptionDose", prescriptionDose);
    d.value("plan.prescriptionPercentage", plan.getPrescriptionPercentage());
    d.text("plan.prescriptionAnnotation", plan.getPrescriptionAnnotation());
    d.text("plan.treatmentMachineName", plan.getTreatmentMachineName());
}

std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string token; in >> token;)
        result.push_back(token);
    return result;
}

// The whole token must be consumed to count as a number: "6.50" does, while a UID such as
// "1.2.840" stops at the second point and is left to the text comparison. UNSET maps back to the
// sentinel that number replaced.
bool asNumber(const std::string& token, double& value) {
    if (token == "UNSET") {
        value = ControlPointComponents::UNSET;
        return true;
    }
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end != token.c_str() && *end == '\0';
}

// Compares token by token, so "6" equals "6.0" although the two programs format numbers
// differently, and runs of blanks in a text do not matter. A differing token count is a difference
// at once, which also keeps b[i] in range.
bool sameValue(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = tokens(expected);
    const std::vector<std::string> b = tokens(actual);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double x = 0;
        double y = 0;
        if (asNumber(a[i], x) && asNumber(b[i], y)) {
            // No tolerance is applied. NaN is unequal even to itself, so two NaN values need their
            // own test to count as the same.
            if (!(x == y || (std::isnan(x) && std::isnan(y))))
                return false;
        } else if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

PlanDump dumpPlan(const PlanComponents& plan) {
    PlanDump out;
    Dump d(out);
    d.integer("plan.dataSourceType", plan.getDataSourceType());
    dumpCommon(d, plan, plan.getActualPrescriptionDose());
    const auto& beams = plan.getBeamComponents();
    d.integer("plan.beams", static_cast<long>(beams.size()));
    for (std::size_t b = 0; b < beams.size(); ++b) {
        const BeamComponents& beam = *beams[b];
        // Keys use the position in the list, not the beam number, so the first beam is "beam.0."
        // whatever its number is.
        const std::string key = "beam." + std::to_string(b) + ".";
        d.integer(key + "number", beam.getBeamNumber());
        d.text(key + "name", beam.getBeamName());
        d.text(key + "type", beam.getBeamType());
        d.text(key + "machine", beam.getTreatmentMachineName());
        d.value(key + "energy", beam.getNominalBeamEnergy());
        d.text(key + "fluenceModeID", beam.getFluenceModeID());
        d.value(key + "finalWeight", beam.getFinalCumulativeMetersetWeight());
        d.value(key + "meterset", beam.getBeamMeterset());
        d.integer(key + "fractions", beam.getNumberOfFractions());
        d.integer(key + "wedgeType", beam.getWedgeType());
        d.value(key + "wedgeAngle", beam.getWedgeAngle());
        d.text(key + "boundaries", numbers(beam.getLeafPositionBoundaries()));
        d.value(key + "dose", beam.getBeamDose());
        d.text(key + "specificationPoint", numbers(beam.getBeamDoseSpecificationPoint()));
        const auto& points = beam.getControlPoints();
        d.integer(key + "controlPoints", static_cast<long>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ControlPointComponents& p = points[i];
            const std::string ck = key + "cp." + std::to_string(i) + ".";
            d.integer(ck + "index", p.controlPointIndex);
            d.value(ck + "energy", p.nominalBeamEnergy);
            d.integer(ck + "wedgeIn", p.wedgeIn ? 1 : 0);
            d.value(ck + "collimator", p.beamLimitingDeviceAngle);
            d.value(ck + "couch", p.patientSupportAngle);
            d.value(ck + "gantry", p.gantryAngle);
            d.value(ck + "jawX1", p.jawX1);
            d.value(ck + "jawX2", p.jawX2);
            d.value(ck + "jawY1", p.jawY1);
            d.value(ck + "jawY2", p.jawY2);
            d.text(ck + "left", numbers(p.leftLeafPositions));
            d.text(ck + "right", numbers(p.rightLeafPositions));
            d.value(ck + "cmw", p.cumulativeMetersetWeight);
            d.text(ck + "isocenter", numbers(p.isocenterPosition));
        }
    }
    return out;
}

PlanDump dumpTomoPlan(const TomoPlanComponents& plan) {
    PlanDump out;
    Dump d(out);
    dumpCommon(d, plan, plan.getPrescriptionDose());
    const auto& beams = plan.getBeams();
    d.integer("plan.beams", static_cast<long>(beams.size()));
    for (std::size_t b = 0; b < beams.size(); ++b) {
        const TomoBeamComponents& beam = *beams[b];
        const std::string key = "beam." + std::to_string(b) + ".";
        d.integer(key + "number", beam.getBeamNumber());
        d.text(key + "description", beam.getBeamDescription());
        d.text(key + "machine", beam.getTreatmentMachineName());
        d.value(key + "meterset", beam.getBeamMeterset());
        d.integer(key + "fractions", beam.getNumberOfFractions());
        d.integer(key + "geometry", beam.getPlanGeometry());
        d.text(key + "geometryText", beam.getPlanGeometryText());
        d.value(key + "gantryPeriod", beam.getGantryPeriod());
        const auto& points = beam.getControlPoints();
        d.integer(key + "controlPoints", static_cast<long>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) {
            const TomoControlPoint& p = points[i];
            const std::string ck = key + "cp." + std::to_string(i) + ".";
            d.integer(ck + "index", p.getControlPointIndex());
            d.value(ck + "gantry", p.gantryAngle);
            d.value(ck + "jaw1", p.jaw1);
            d.value(ck + "jaw2", p.jaw2);
            d.text(ck + "sinogram", numbers(p.sinogram));
            d.value(ck + "cmw", p.cumulativeMetersetWeight);
            d.text(ck + "isocenter", numbers(p.isocenterPosition));
        }
    }
    return out;
}

// A failing script is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value; whatever was printed is still parsed. Each line is cut at its first '=', so "a=b=c"
// gives key "a" and value "b=c", and a line without '=' is dropped.
PlanDump pythonDump(const std::string& mode, const std::string& path) {
    const dosvara_test::ProcessResult result =
        dosvara_test::runProcess({"/usr/bin/python3", DOSVARA_RTPLAN_READER, mode, path});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    PlanDump dump;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            dump.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return dump;
}

// Value differences are collected up to ten, to keep the report readable. A differing key ends the
// comparison immediately, because from there on the entries no longer belong together. Entries
// beyond the shorter list are reported through the two counts only.
std::string compareDumps(const PlanDump& expected, const PlanDump& actual) {
    std::ostringstream report;
    const std::size_t common = std::min(expected.size(), actual.size());
    int differences = 0;
    for (std::size_t i = 0; i < common && differences < 10; ++i) {
        if (expected[i].first != actual[i].first) {
            report << "line " << i << ": key " << expected[i].first << " vs " << actual[i].first
                   << "\n";
            return report.str();
        }
        if (!sameValue(expected[i].second, actual[i].second)) {
            report << expected[i].first << ": " << expected[i].second << " vs " << actual[i].second
                   << "\n";
            ++differences;
        }
    }
    if (expected.size() != actual.size())
        report << "line counts " << expected.size() << " vs " << actual.size() << "\n";
    return report.str();
}
