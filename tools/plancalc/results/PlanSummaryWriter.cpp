/*
 * Builds the plan summary as XML text in memory and writes it to disk in a separate step.
 * createPlanSummary writes the plan-level elements and calls writeBeam once per beam, which adds
 * doses for non-tomotherapy plans, and gantry motion and complexity metrics for the two linac
 * types. The metrics come in three layers: an aperture per control point, a segment per pair of
 * neighbours, and a beam result that weights the apertures by meterset. Values pass through
 * writeTag, which escapes them and drops empty ones. The beams share one running energy total,
 * written after the beam set.
 */
#include "plancalc/results/PlanSummaryWriter.h"

#include <algorithm>
#include <cmath>

#include <boost/make_shared.hpp>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/ResultFile.h"
#include "plancalc/frame/escapeXML.h"

namespace {

const char* const ROOT = "DosvaraPlanSummary";

std::string number(double value) {
    return std::to_string(value);
}

std::string integer(std::int64_t value) {
    return std::to_string(value);
}

// The starting extremes lie outside the [-180, 180] range of the normalised angles, so the first
// control point replaces both.
struct GantryMotion {
    double minimum = 720.0;
    double maximum = -720.0;
    double travel = 0.0;
    bool moving = false;
    bool increase = false;
    bool decrease = false;
};

// Compares each normalised angle with its successor; the last is compared with itself and adds
// nothing. Angles 10, 30, 20 give extremes 10 and 30, travel 30 and both direction flags.
GantryMotion gantryMotion(const std::vector<ControlPointComponents>& controlPoints) {
    GantryMotion motion;
    for (std::size_t k = 0; k < controlPoints.size(); ++k) {
        const double g = normalisedGantryAngle(controlPoints[k].gantryAngle);
        const double next = k + 1 < controlPoints.size()
                                ? normalisedGantryAngle(controlPoints[k + 1].gantryAngle)
                                : g;
        motion.minimum = std::min(motion.minimum, g);
        motion.maximum = std::max(motion.maximum, g);
        motion.travel += std::fabs(next - g);
        if (next != g)
            motion.moving = true;
        if (next > g)
            motion.increase = true;
        if (g > next)
            motion.decrease = true;
    }
    if (motion.minimum < 0.0)
        motion.minimum += 360.0;
    if (motion.maximum < 0.0)
        motion.maximum += 360.0;
    // Shifting only a negative minimum can put it above the maximum: -170 and 170 become 190 and
    // 170, and the swap restores the order.
    if (motion.minimum > motion.maximum)
        std::swap(motion.minimum, motion.maximum);
    return motion;
}

bool closedPair(double a, double c) {
    return a + 1.0 > c;
}

// Adds the beam's delivered energy to `totalEnergy`, which the caller must start at zero. Only
// linac beams add to it, since the complexity metrics are computed for them alone.
void writeBeam(std::ostream& summary, const PlanComponents& plan, const BeamComponents& beam,
               const SpecificationPointResult& result, double& totalEnergy) {
    const std::int32_t type = plan.getDataSourceType();
    const bool linac = type == PlanComponents::Dicom || type == PlanComponents::DicomHalcyon;
    const bool tomo = type == PlanComponents::Tomotherapy;
    const auto tag = [&summary](const std::string& name, const std::string& value) {
        PlanSummaryWriter::writeTag(summary, name, value, 3);
    };

    summary << "\t\t<Beam>\n";
    tag("Index", integer(beam.getBeamNumber()));
    tag("MU", number(beam.getBeamMeterset()));
    if (beam.getNumberOfFractions() != plan.getNumberOfFractions())
        tag("NumberOfFractions", integer(beam.getNumberOfFractions()));
    const auto& controlPoints = beam.getControlPoints();
    if (linac)
        tag("NumberOfControlPoints", integer(static_cast<std::int64_t>(controlPoints.size())));
    if (!tomo) {
        // Linac doses are compared per fraction: a computed dose of 60 over 30 fractions becomes
        // 2. Other source types reaching this point keep the whole dose.
        double computed = result.dose;
        // A plan without fractions keeps the whole dose rather than dividing by zero.
        if (linac && plan.getNumberOfFractions() > 0)
            computed = result.dose / static_cast<double>(plan.getNumberOfFractions());
        // Planned dose relative to the computed one: 2.1 against 2.0 gives 5 percent. A computed
        // dose of zero or below yields 0 instead of a division.
        const double difference =
            computed > 0.0 ? beam.getBeamDose() * 100.0 / computed - 100.0 : 0.0;
        tag("BeamPlannedDose", number(beam.getBeamDose()));
        tag("BeamComputedDose", number(computed));
        tag("BeamDosePercentageDifference", number(difference));
        tag("DoseGradientAtSpecificationPoint", number(result.relativeDoseGradient));
        tag("DensityAtSpecificationPoint", number(result.density));
        tag("DensityGradientAtSpecificationPoint", number(result.densityGradient));
        tag("BeamDoseSpecificationPoint",
            number(result.x) + ", " + number(result.y) + ", " + number(result.z));
    }
    tag("BeamName", beam.getBeamName());
    if (linac) {
        // Decimals are cut, so 6.8 becomes 6. The tests must precede the cast, because converting
        // NaN or a value outside the integer's range is undefined; such energies are written as 0.
        const double energy = std::trunc(beam.getNominalBeamEnergy());
        tag("Energy", integer(std::isfinite(energy) && std::fabs(energy) < 2.0e9
                                  ? static_cast<std::int64_t>(energy)
                                  : 0));
        tag("FluenceMode", beam.getFluenceModeID());
        const GantryMotion motion = gantryMotion(controlPoints);
        if (!motion.moving) {
            tag("Gantry", number(motion.minimum));
        } else {
            tag("MinGantry", number(motion.minimum));
            tag("MaxGantry", number(motion.maximum));
            tag("GantryArc", number(motion.travel));
            tag("GantryRotation", motion.decrease && !motion.increase ? "clockwise"
                                  : motion.increase && !motion.decrease
                                      ? "counter clockwise"
                                      : "both (direction change)");
        }
        if (!controlPoints.empty()) {
            tag("Couch", number(controlPoints.front().patientSupportAngle));
            tag("Collimator", number(controlPoints.front().beamLimitingDeviceAngle));
        }
        // The order of the tests decides: gantry movement wins over the plan's own beam type, and
        // the control point count matters only for a fixed gantry that is not DYNAMIC. Such a beam
        // is 3D-CRT with two control points, StaticIMRT with three.
        std::string beamType;
        if (motion.minimum != motion.maximum)
            beamType = "VMAT";
        else if (beam.getBeamType() == "DYNAMIC")
            beamType = "DynamicIMRT";
        else if (controlPoints.size() <= 2)
            beamType = "3D-CRT";
        else
            beamType = "StaticIMRT";
        tag("BeamType", beamType);
        if (type == PlanComponents::Dicom && beam.getWedgeType() != 0) {
            tag("WedgeType", beam.getWedgeType() == 2 ? "MOTORIZED" : "DYNAMIC");
            tag("WedgeAngle", number(beam.getWedgeAngle()));
        }
        const BeamComplexity complexity = computeBeamComplexity(beam);
        tag("FieldIrregularity", number(complexity.fieldIrregularity));
        tag("LeafTravelVariability", number(complexity.leafTravelVariability));
        tag("SmallFieldContribution", number(complexity.smallFieldContribution));
        tag("LeafGantrySynchronization", number(complexity.leafGantrySynchronization));
        tag("OffAxisContribution", number(complexity.offAxisContribution));
        tag("MaxLeafTravelPerMU", number(complexity.maxLeafTravelPerMU));
        tag("MaxGantryRotationPerMU", number(complexity.maxGantryRotationPerMU));
        tag("BeamDeliveredEnergy", number(complexity.deliveredEnergy));
        totalEnergy += complexity.deliveredEnergy;
    }
    summary << "\t\t</Beam>\n";
}

}  // namespace

const char* const PlanSummaryWriter::FILE_NAME = "PlanSummary.xml";

PlanSummaryWriter::Error::Error(const std::string& message) : MessageError(message) {
    logErrorRecord(message, __LINE__, __FILE__, __func__);
}

// Removes whole turns in one step, the ceiling giving their number: 270 loses ceil(90 / 360) = 1
// turn and becomes -90, 541 loses 2 and becomes -179. Both 180 and -180 stay as they are.
double normalisedGantryAngle(double angle) {
    if (angle > 180.0)
        angle -= 360.0 * std::ceil((angle - 180.0) / 360.0);
    else if (angle < -180.0)
        angle += 360.0 * std::ceil((-180.0 - angle) / 360.0);
    return angle;
}

// Checks the stream before each element, so an earlier failed write surfaces here as an Error. The
// value is escaped but the name is not, so callers must pass a valid XML element name.
void PlanSummaryWriter::writeTag(std::ostream& summary, const std::string& name,
                                 const std::string& value, int indent) {
    if (!summary.good())
        throw Error("PlanSummaryWriter: request to write into invalid file.\n");
    if (name.empty())
        throw Error("PlanSummaryWriter: request to write empty tag.\n");
    if (value.empty())
        return;
    summary << std::string(static_cast<std::size_t>(indent), '\t') << "<" << name << ">"
            << escapeXML(value) << "</" << name << ">\n";
}

void PlanSummaryWriter::writeToFile(const boost::shared_ptr<std::stringstream>& summary,
                                    const std::string& path) {
    if (!summary || !summary->good())
        throw Error("PlanSummaryWriter initialized with empty summary");
    if (path.empty())
        throw Error("PlanSummaryWriter initialized with empty path & file name");
    switch (ResultFile::write(path, summary->str())) {
        case ResultFile::Outcome::WRITTEN:
            return;
        case ResultFile::Outcome::NOT_CREATED:
            throw Error("\t<Error>Could not create PlanSummary output file '" + path + "</Error>");
        case ResultFile::Outcome::NOT_A_FILE:
            throw Error("PlanSummaryWriter: PlanSummary output file '" + path +
                        "' is not a regular file; nothing was written to it");
        // Leaves the switch for the throw below it, which also catches an outcome that no case
        // names.
        case ResultFile::Outcome::CUT_SHORT:
            break;
    }
    throw Error("PlanSummaryWriter: could not write PlanSummary output file '" + path + "'");
}

boost::shared_ptr<std::stringstream> createPlanSummary(
    const PlanComponents& plan, const std::vector<SpecificationPointResult>& results,
    const std::string& imageSeriesInstanceUID, const std::string& imageSeriesDate,
    const std::string& imageSeriesTime, const std::string& imageStationName) {
    const std::int32_t type = plan.getDataSourceType();
    static const char* const TYPES[] = {"DICOM", "DICOM HALCYON", "CyberKnife", "Tomotherapy"};
    // The type indexes TYPES below, so its range must be checked first.
    if (type < 0 || type > 3)
        throw PlanSummaryWriter::Error("PlanSummaryWriter unrecognized data source type");
    const bool linac = type == PlanComponents::Dicom || type == PlanComponents::DicomHalcyon;

    auto summary = boost::make_shared<std::stringstream>();
    std::ostream& out = *summary;
    const auto tag = [&out](const std::string& name, const std::string& value) {
        PlanSummaryWriter::writeTag(out, name, value, 1);
    };
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out << "<" << ROOT << ">\n";
    tag("SummaryType", TYPES[type]);
    tag("PatientName", plan.getPatientName());
    tag("PatientID", plan.getPatientID());
    tag("ImageSeriesInstanceUID", imageSeriesInstanceUID);
    tag("ImageSeriesDate", imageSeriesDate);
    tag("ImageSeriesTime", imageSeriesTime);
    tag("ImageStationName", imageStationName);
    tag("TreatmentMachineName", plan.getTreatmentMachineName());
    if (linac)
        tag("RTPlanLabel", plan.getRTPlanLabel());
    tag("RTPlanName", plan.getRTPlanName());
    tag("OperatorsName", plan.getOperatorsName());
    if (linac) {
        tag("StudyInstanceUID", plan.getStudyInstanceUID());
        tag("SOPInstanceUID", plan.getSOPInstanceUID());
    }
    tag("NumberOfFractions", integer(plan.getNumberOfFractions()));
    const double prescription = plan.getActualPrescriptionDose();
    const double percentage = plan.getPrescriptionPercentage();
    tag("ActualPrescriptionDose", number(prescription));
    tag("PrescriptionPercentage", number(percentage));
    // The prescription scaled to 100 percent: 60 at 80 percent gives 60 * 100 / 80 = 75. A
    // percentage of zero keeps the actual prescription.
    tag("NominalPrescriptionDose",
        number(percentage != 0.0 ? prescription * 100.0 / percentage : prescription));
    tag("PrescriptionAnnotation", plan.getPrescriptionAnnotation());
    const auto& beams = plan.getBeamComponents();
    tag("NumberOfBeams", integer(static_cast<std::int64_t>(beams.size())));
    out << "\t<BeamSet>\n";
    double totalEnergy = 0.0;
    // Results are matched to beams by position, so both lists must keep the same order; surplus
    // results are ignored.
    for (std::size_t i = 0; i < beams.size(); ++i)
        writeBeam(out, plan, *beams[i],
                  i < results.size() ? results[i] : SpecificationPointResult(), totalEnergy);
    out << "\t</BeamSet>\n";
    if (totalEnergy > 0.0)
        tag("TotalDeliveredEnergy", number(totalEnergy));
    out << "</" << ROOT << ">\n";
    return summary;
}

// Sums the open leaf rows between the Y jaws, row i reaching from b[i] to b[i + 1]. The boundaries
// must ascend, because the loop stops at the first row beyond Y2. Two rows 5 high, the first from
// -10 to 10 and the second from -5 to 10, give area 100 + 75 = 175 and perimeter 20 + 10 + 5 + 10
// + 15 = 60.
ApertureGeometry computeApertureGeometry(const ControlPointComponents& cp,
                                         const std::vector<double>& b) {
    const std::vector<double>& A = cp.leftLeafPositions;
    const std::vector<double>& B = cp.rightLeafPositions;
    ApertureGeometry none{0.0, 0.0, 0.0};
    if (A.size() != B.size() || b.size() != A.size() + 1)
        return none;
    const std::size_t n = A.size();
    const double Y1 = cp.jawY1;
    const double Y2 = cp.jawY2;
    double area = 0.0, perimeter = 0.0, mx = 0.0, my = 0.0;
    bool open = false;
    // Clipped edges of the previous row, valid only while `open` is true.
    double aPrev = 0.0, cPrev = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (Y1 > b[i + 1])
            continue;
        if (b[i] > Y2)
            break;
        double a = A[i];
        double c = B[i];
        // `open` needs no reset here, because a counted row looks ahead to the next pair and ends
        // its opening itself.
        if (closedPair(a, c))
            continue;
        if (ControlPointComponents::isSet(cp.jawX1) && cp.jawX1 > a)
            a = cp.jawX1;
        if (ControlPointComponents::isSet(cp.jawX2) && c > cp.jawX2)
            c = cp.jawX2;
        const double lo = b[i] <= Y1 ? Y1 : b[i];
        const double hi = b[i + 1] >= Y2 ? Y2 : b[i + 1];
        if (lo >= hi || a >= c) {
            open = false;
            continue;
        }
        // A new opening starts with its full first edge; a continued one adds only the steps by
        // which its two sides shift against the previous row.
        if (!open)
            perimeter += c - a;
        else
            perimeter += std::fabs(a - aPrev) + std::fabs(c - cPrev);
        const double h = hi - lo;
        const double w = c - a;
        const double s = h * w;
        perimeter += 2.0 * h;
        area += s;
        mx += (a + c) / 2.0 * s;
        my += (lo + hi) / 2.0 * s;
        // The closing edge is due when the Y2 jaw, the end of the bank or a closed next pair ends
        // the opening. Exact equality works because `hi` was assigned from Y2, and the bank-end
        // test must come before A[i + 1] is read.
        if (hi == Y2 || i + 1 == n || closedPair(A[i + 1], B[i + 1])) {
            perimeter += w;
            open = false;
        } else {
            open = true;
            aPrev = a;
            cPrev = c;
        }
    }
    if (area == 0.0)
        return none;
    return {area, perimeter, std::sqrt((mx / area) * (mx / area) + (my / area) * (my / area))};
}

// The rates are per meterset weight, not yet per MU: a weight step of 0.1, a largest leaf step of
// 5 and a gantry step of 2 give a leaf rate of 50, a gantry rate of 20 and a synchronisation of 5
// / 2 * 0.1 = 0.25.
SegmentComplexity computeSegmentComplexity(const ControlPointComponents& k,
                                           const ControlPointComponents& next) {
    SegmentComplexity segment{0.0, 0.0, 0.0, 0.0};
    const double dw = std::fabs(k.cumulativeMetersetWeight - next.cumulativeMetersetWeight);
    // Both rates divide by the weight step, so a segment without one reports zeros even if leaves
    // or gantry moved.
    if (dw == 0.0)
        return segment;
    const std::size_t n = std::min({k.leftLeafPositions.size(), k.rightLeafPositions.size(),
                                    next.leftLeafPositions.size(), next.rightLeafPositions.size()});
    double s1 = 0.0, s2 = 0.0, t = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dA = k.leftLeafPositions[i] - next.leftLeafPositions[i];
        const double dB = k.rightLeafPositions[i] - next.rightLeafPositions[i];
        s1 += dA + dB;
        s2 += dA * dA + dB * dB;
        t = std::max({t, std::fabs(dA), std::fabs(dB)});
    }
    if (n > 0)
        segment.variability =
            dw * std::sqrt(std::fabs(s2 / static_cast<double>(n) - s1 / static_cast<double>(n)));
    const double dg =
        std::fabs(normalisedGantryAngle(k.gantryAngle) - normalisedGantryAngle(next.gantryAngle));
    segment.synchronisation = dg != 0.0 ? t / dg * dw : 0.0;
    segment.leafRate = t / dw;
    segment.gantryRate = dg / dw;
    return segment;
}

// Accumulates over the open control points and normalises at the end; until then the two maxima
// are per meterset weight and `deliveredEnergy` is a weighted area sum. The minimum of two control
// points keeps cps[1], cps[count - 2] and the division by count - 1 valid.
BeamComplexity computeBeamComplexity(const BeamComponents& beam) {
    BeamComplexity result{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const auto& cps = beam.getControlPoints();
    const std::size_t count = cps.size();
    if (count < 2)
        return result;
    double sa = 0.0, sw = 0.0, so = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const ApertureGeometry aperture =
            computeApertureGeometry(cps[k], beam.getLeafPositionBoundaries());
        // A closed aperture would divide by zero below; skipping it also skips the segment that
        // starts at it.
        if (aperture.area == 0.0)
            continue;
        // Each control point gets half the weight between its neighbours: cumulative weights 0,
        // 0.5 and 1 give 0.25, 0.5 and 0.25, together 1. The first and last formulas take the
        // weights to start at 0 and end at 1.
        double c;
        if (k == 0)
            c = cps[1].cumulativeMetersetWeight;
        else if (k == count - 1)
            c = 1.0 - cps[count - 2].cumulativeMetersetWeight;
        else
            c = cps[k + 1].cumulativeMetersetWeight - cps[k - 1].cumulativeMetersetWeight;
        c *= 0.5;
        // Perimeter relative to that of a circle of equal area: 1 for a circle, 40 / 35.45 = 1.13
        // for a square of side 10.
        result.fieldIrregularity +=
            aperture.perimeter * c / (2.0 * std::sqrt(3.1415926 * aperture.area));
        sa += aperture.area;
        sw += c / aperture.area;
        so += (c / aperture.area) * aperture.centroidDistance * aperture.centroidDistance;
        result.deliveredEnergy += aperture.area * c;
        if (k + 1 < count) {
            const SegmentComplexity segment = computeSegmentComplexity(cps[k], cps[k + 1]);
            result.leafTravelVariability += segment.variability;
            result.leafGantrySynchronization += segment.synchronisation;
            result.maxGantryRotationPerMU =
                std::max(result.maxGantryRotationPerMU, segment.gantryRate);
            result.maxLeafTravelPerMU = std::max(result.maxLeafTravelPerMU, segment.leafRate);
        }
    }
    const double m = static_cast<double>(count - 1);
    result.smallFieldContribution = sa * sw / m;
    result.offAxisContribution = sa * so / m;
    result.leafTravelVariability /= m;
    result.leafGantrySynchronization /= m;
    // A beam without meterset has no rate per MU; left at 0 instead of infinity.
    const double meterset = beam.getFinalCumulativeMetersetWeight() * beam.getBeamMeterset();
    if (meterset != 0.0) {
        // Turns a rate per weight into one per MU: 20 per weight with a final weight of 1 and 200
        // MU becomes 0.1.
        result.maxGantryRotationPerMU /= meterset;
        result.maxLeafTravelPerMU /= meterset;
    } else {
        result.maxGantryRotationPerMU = 0.0;
        result.maxLeafTravelPerMU = 0.0;
    }
    // An area of 10000 held over the whole beam at 200 MU gives 200 / 100 * 10000 = 20000.
    result.deliveredEnergy = beam.getBeamMeterset() / 100.0 * result.deliveredEnergy;
    return result;
}
