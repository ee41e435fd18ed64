// CKPlanReader's beam geometry: the beamset and its beams' coordinates, the angles of the
// equivalent C-arm beam, the multileaf collimator's layout and leaves, and the beam list.
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plancalc/frame/XMLParser.h"
#include "plancalc/translation/cyberknife/CKPlanReader.h"
#include "plancalc/translation/cyberknife/private/CKExportParsing.h"

using namespace ckexport;

namespace {

const double PI = 3.141592653589793;
// Largest difference allowed between a beam's weight in the plan file and its MU in the report.
const double MU_TOLERANCE = 1e-5;
// Serves two units: millimetres for the coordinate differences in computeCouchAngle, degrees for
// the result of computeGantryAngle.
const double ANGLE_TOLERANCE = 1e-4;
// Marks a leaf that has not been read yet. It must stay well outside the leaf position limit of 70
// so that no accepted position can be taken for it.
const double EMPTY_LEAF = 999.0;
const std::int32_t INCISE2_LEAVES_PER_BANK = 26;
const std::int32_t MLC_VERSION_TYPE = 2;
const std::int32_t MLC_BANKS = 2;
const double MIN_COLLIMATOR_SIZE = 5.0;
const double MAX_COLLIMATOR_SIZE = 60.0;

double radians(double degrees) {
    return degrees * PI / 180.0;
}

double degrees(double radians) {
    return radians * 180.0 / PI;
}

std::string fixed6(double value) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(6) << value;
    return text.str();
}

// Picks the coordinate element by beam number, so the numbers line up with the BEAM elements only
// if there is one per beam; readBeams has checkBeamTagCounts confirm this first. All three texts
// are fetched before conversion so that a message can quote the whole point.
Point coordinate(XMLParser& plan, const char* name, std::int32_t beam, const std::string& what) {
    const std::string x = plan.getChildText(name, beam, tag::X, 0);
    const std::string y = plan.getChildText(name, beam, tag::Y, 0);
    const std::string z = plan.getChildText(name, beam, tag::Z, 0);
    Point p{};
    Group().decimal(x, p[0]).decimal(y, p[1]).decimal(z, p[2]).check(
        what + " coordinate value could not be interpreted as a number: " + joined(x, y, z),
        what + " coordinate value was out of range: " + joined(x, y, z));
    return p;
}

void checkCoordinateFrame(XMLParser& plan, const char* name, std::int32_t beam,
                          const std::string& what) {
    // The coordinates are used later without any conversion, so another unit or frame has to be
    // refused here.
    if (plan.getChildAttribute(tag::BEAM, beam, name, 0, attribute::UNIT) != MM)
        throw Error(Error::INVALID_VALUE, what + " unit is not mm !");
    if (plan.getChildAttribute(tag::BEAM, beam, name, 0, attribute::COORD) != DICOM_PATIENT_FRAME)
        throw Error(Error::INVALID_VALUE, what + " frame is not DICOM patient frame !");
}

struct MlcLayout {
    std::int32_t leaves[2] = {0, 0};
};

// Runs only for the multileaf collimator. The first bank must have exactly 26 leaves, while the
// second may differ, and readLeaves therefore has to cope with banks of unequal length.
MlcLayout readMlcLayout(XMLParser& plan) {
    if (wholeValue(plan, tag::MLC_PROPERTIES, tag::ACCURAY_MLC_VERSION_TYPE, "MLC version") !=
        MLC_VERSION_TYPE)
        throw Error(Error::INVALID_VALUE, "ACCURAY_MLC_VERSION_TYPE is not the expected type");
    if (wholeValue(plan, tag::MLC_PROPERTIES, tag::NUMBER_OF_BANKS, "MLC number of banks") !=
        MLC_BANKS)
        throw Error(Error::INVALID_VALUE, "NUMBER_OF_BANKS is not 2 !");
    const std::string raw0 = plan.getChildText(tag::BANK_PROPERTY, 0, tag::NUMBER_OF_LEAVES, 0);
    const std::string raw1 = plan.getChildText(tag::BANK_PROPERTY, 1, tag::NUMBER_OF_LEAVES, 0);
    MlcLayout layout;
    const std::string outOfRange =
        "MLC number of leaves value was out of range: " + raw0 + " " + raw1;
    Group()
        .whole(raw0, layout.leaves[0])
        .whole(raw1, layout.leaves[1])
        .check("MLC number of leaves could not be interpreted as a number: " + raw0 + " " + raw1,
               outOfRange);
    if (layout.leaves[0] != INCISE2_LEAVES_PER_BANK)
        throw Error(Error::INVALID_VALUE, "NUMBER_OF_LEAVES is not the expected value !");
    // The second bank is taken as announced, within what a leaf list may hold.
    if (layout.leaves[1] < 0 || layout.leaves[1] > CKPlanReader::MAX_LEAVES_PER_BANK)
        throw Error(Error::OUT_OF_RANGE, outOfRange);
    return layout;
}

// Reads the LEAF elements of one beam from the running index on, bank 0 first.
void readLeaves(XMLParser& plan, const MlcLayout& layout, std::int32_t& nextLeaf,
                std::vector<double> (&banks)[2]) {
    // Both banks are filled with the marker before any leaf is read, because each LEAF element
    // names its own bank and may store into either list.
    for (int b = 0; b < 2; ++b)
        banks[b].assign(static_cast<std::size_t>(layout.leaves[b]), EMPTY_LEAF);
    for (int b = 0; b < 2; ++b) {
        // nextLeaf belongs to the caller and runs on across beams. With 26 leaves in both banks,
        // the first beam uses elements 0 to 51 and the second starts at 52.
        for (std::int32_t n = 0; n < layout.leaves[b]; ++n, ++nextLeaf) {
            const std::string bankText = plan.getChildText(tag::LEAF, nextLeaf, tag::BANK_INDEX, 0);
            const std::string leafText = plan.getChildText(tag::LEAF, nextLeaf, tag::LEAF_INDEX, 0);
            const std::string positionText =
                plan.getChildText(tag::LEAF, nextLeaf, tag::POSITION_X, 0);
            std::int32_t bank = 0;
            std::int32_t leaf = 0;
            double position = 0.0;
            const std::string group = "bank index " + bankText + ", leaf index " + leafText +
                                      ", leaf position " + positionText;
            Group()
                .whole(bankText, bank)
                .whole(leafText, leaf)
                .decimal(positionText, position)
                .check("MLC segment group could not be interpreted as a number: " + group,
                       "MLC segment group values were out of range: " + group);
            // The limits themselves are allowed: 70 and -70 pass.
            if (std::fabs(position) > CKPlanReader::LEAF_POSITION_LIMIT)
                throw Error(Error::OUT_OF_RANGE,
                            "Leaf position " + fixed6(position) + " is outside limts " +
                                fixed6(-CKPlanReader::LEAF_POSITION_LIMIT) + " ," +
                                fixed6(CKPlanReader::LEAF_POSITION_LIMIT));
            // The index is tested against the bank being counted, not yet against the bank the
            // element names.
            if (leaf < 0 || leaf >= layout.leaves[b])
                throw Error(Error::INVALID_VALUE, "LEAF_INDEX is not an expected value !");
            // Must come before bank is used as an array index below.
            if (bank != 0 && bank != 1)
                throw Error(Error::INVALID_VALUE, "BANK_INDEX is not an expected value !");
            // With banks of different lengths the index must also fit the bank it names.
            std::vector<double>& list = banks[bank];
            if (static_cast<std::size_t>(leaf) >= list.size())
                throw Error(Error::INVALID_VALUE, "LEAF_INDEX is not an expected value !");
            // A leaf listed twice overwrites its first position. As the number of elements read is
            // fixed, some other leaf then keeps the marker and the check below refuses the beam.
            list[static_cast<std::size_t>(leaf)] = position;
        }
    }
    const char* const names[2] = {"left", "right"};
    for (int b = 0; b < 2; ++b) {
        for (const double value : banks[b]) {
            // An unfilled leaf differs from the marker by 0 and is refused, while a leaf at 70
            // differs by 929. Written as a negation so that NaN is refused as well.
            if (!(std::fabs(value - EMPTY_LEAF) >= 1.0))
                throw Error(Error::MISSING_CONTENT,
                            std::string("MLC ") + names[b] + "Leaf was not filled properly !");
        }
    }
}

}  // namespace

// Returns the announced number as it stands, zero and negative values included; readBeams judges
// it. The element has to be selected before its attribute can be read.
std::int32_t CKPlanReader::readBeamsetSize(XMLParser& plan) {
    return parserFailuresAsErrors([&] {
        const std::string prefix = "While reading BeamsetSize: ";
        plan.selectTag(tag::BEAMSET);
        const std::string raw = plan.getAttribute(attribute::SIZE);
        std::int32_t size = 0;
        Group().whole(raw, size).check(
            prefix + "beamset size entry could not be interpreted as a number: " + raw,
            prefix + "beamset size value was out of range: " + raw);
        return size;
    });
}

// The later reads address beams, IDs, weights and coordinates by index, so each of these must
// occur once per announced beam. All differing tags are collected first, so one message names them
// together.
void CKPlanReader::checkBeamTagCounts(XMLParser& plan, std::int32_t beams) {
    parserFailuresAsErrors([&] {
        const char* const names[5] = {tag::BEAM, tag::ID, tag::WEIGHT, tag::NODE_COORD,
                                      tag::TARGET_COORD};
        std::string differing;
        for (const char* name : names) {
            if (plan.countChildren(tag::BEAMSET, 0, name) != beams)
                differing += std::string(name) + ", ";
        }
        if (!differing.empty())
            throw Error(Error::INVALID_VALUE, "Number of " + differing +
                                                  " tag(s) is not same as number of beams " +
                                                  std::to_string(beams));
    });
}

CKPlanReader::Point CKPlanReader::readNodeCoordinate(XMLParser& plan, std::int32_t beam) {
    return parserFailuresAsErrors([&] { return coordinate(plan, tag::NODE_COORD, beam, "NODE"); });
}

CKPlanReader::Point CKPlanReader::readTargetCoordinate(XMLParser& plan, std::int32_t beam) {
    return parserFailuresAsErrors(
        [&] { return coordinate(plan, tag::TARGET_COORD, beam, "TARGET"); });
}

// Goes from the node towards the target by the fixed source distance, however far away the target
// is. Node (0, 0, 1000) and target (0, 0, 0) give a length of 1000, a step of -800 along z and the
// isocentre (0, 0, 200).
CKPlanReader::Point CKPlanReader::computeIsocenter(const Point& node, const Point& target) {
    const Point d = {target[0] - node[0], target[1] - node[1], target[2] - node[2]};
    double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (std::isinf(length))
        length = std::hypot(d[0], d[1], d[2]);  // the squares alone overflow
    // Without this the division below would have no direction to work with. Differences so small
    // that their squares underflow to 0 end here too.
    if (length == 0.0)
        throw Error(Error::UNDEFINED_GEOMETRY,
                    "While computing isocenter: nodePos and targetPos have 0 distance, undefined "
                    "beam direction vector.");
    Point isocenter{};
    for (std::size_t a = 0; a < 3; ++a) {
        // Multiplying first is the normal path; dividing first is kept for overflow, since the two
        // orders can round differently.
        double step = SOURCE_ISOCENTER_DISTANCE * d[a] / length;
        if (std::isinf(step))
            step = SOURCE_ISOCENTER_DISTANCE * (d[a] / length);  // the product alone overflows
        isocenter[a] = node[a] + step;
    }
    // Coordinates far beyond any patient can leave no finite direction.
    if (!std::isfinite(length) || !std::isfinite(isocenter[0]) || !std::isfinite(isocenter[1]) ||
        !std::isfinite(isocenter[2]))
        throw Error(Error::UNDEFINED_GEOMETRY,
                    "While computing isocenter: nodePos and targetPos do not give a finite "
                    "isocenter.");
    return isocenter;
}

// Gives the couch angle that brings the beam into the gantry's plane of rotation. Results lie
// within 90 degrees of 0, that is from 0 to 90 or from 270 to 360, and computeGantryAngle then
// settles from which side the beam comes. Offsets dx 480, dz 640 and the opposite pair -480, -640
// both give about 306.87.
double CKPlanReader::computeCouchAngle(const Point& node, const Point& isocenter) {
    const double dz = node[2] - isocenter[2];
    // A beam with no extent along z needs no couch rotation. This test comes first, so a beam
    // straight along y, where dx is near 0 as well, gets 0 and not 270.
    if (std::fabs(dz) <= ANGLE_TOLERANCE)
        return 0.0;
    const double dx = node[0] - isocenter[0];
    if (std::fabs(dx) <= ANGLE_TOLERANCE)
        return 270.0;
    // For dx 480, dz 640 atan2 gives about -53.13, which becomes 306.87; for dx -480, dz 640 it
    // gives -126.87, which becomes 53.13. With the near-zero cases gone, the last branch is
    // reached only when a difference is NaN.
    const double a = degrees(std::atan2(-dz, dx));
    double couch = 0.0;
    if (dx > 0.0 && dz >= 0.0)
        couch = a + 360.0;
    else if (dx < 0.0)
        couch = a + 180.0;
    else if (dx > 0.0 && dz < 0.0)
        couch = a;
    else
        throw Error(Error::UNDEFINED_GEOMETRY,
                    "While computing effective IEC CouchAngle: unexpected case.");
    // Keeps the result in [0, 360), for instance when adding 360 to a tiny negative angle rounds
    // to 360.
    if (couch >= 360.0)
        couch -= 360.0;
    if (couch < 0.0)
        couch += 360.0;
    return couch;
}

// Turns the node's offset from the isocentre by the couch angle, then measures it in the gantry
// plane, so it must be given the couch angle computed for the same two points. With couch 0, a
// node 800 mm towards negative y gives gantry 0, and one towards positive y gives 180.
double CKPlanReader::computeGantryAngle(const Point& node, const Point& isocenter, double couch) {
    const double c = radians(couch);
    const double dx = node[0] - isocenter[0];
    const double dy = node[1] - isocenter[1];
    const double dz = node[2] - isocenter[2];
    // For dx 480, dy 0, dz 640 and couch 306.87 the rotated offset is 800, atan2 gives -90 and the
    // gantry angle is 90. The opposite node, with the same couch angle, gives 270.
    double gantry = degrees(std::atan2(-(std::cos(c) * dx - std::sin(c) * dz), dy)) + 180.0;
    if (gantry >= 360.0)
        gantry -= 360.0;
    // Comes before the negative case so that a tiny negative rounding error ends as 0 and not just
    // below 360.
    if (std::fabs(gantry) < ANGLE_TOLERANCE)
        return 0.0;
    if (gantry < 0.0)
        gantry += 360.0;
    return gantry;
}

// Expresses the up vector in the frame turned by couch and gantry and takes its angle there. Both
// angles must belong to this node and isocentre. The result lies between 0 and 360 and is not
// wrapped here; the CKBeamComponents constructor does that.
double CKPlanReader::computeCollimatorAngle(const Point& upVector, const Point& node,
                                            const Point& isocenter, double couch, double gantry) {
    const double c = radians(couch);
    const double g = radians(gantry);
    Point v{};
    for (std::size_t a = 0; a < 3; ++a)
        v[a] = upVector[a] + node[a] - isocenter[a];
    return degrees(std::atan2(
               std::sin(g) * v[1] + std::cos(g) * (std::cos(c) * v[0] - std::sin(c) * v[2]),
               -(std::cos(c) * v[2] + std::sin(c) * v[0]))) +
           180.0;
}

// Checks the counts first, then the collimator, then walks the plan's beams and pairs each
// delivered one with a report beam. The list is filled as the loop runs, so after an exception it
// may hold the beams accepted so far.
void CKPlanReader::readBeams(XMLParser& plan, XMLParser& report,
                             CKPlanComponents::BeamList& beams) {
    beams.clear();
    parserFailuresAsErrors([&] {
        const std::int32_t count = readBeamsetSize(plan);
        if (count == 0)
            throw Error(Error::INVALID_VALUE, "BeamSetSize is 0.");
        checkBeamTagCounts(plan, count);

        // The collimator type is read once and holds for all beams of the plan.
        const std::int32_t type =
            wholeValue(plan, tag::ALIGN_SETUP, tag::COLLIMATOR_TYPE, "Collimator Type");
        MlcLayout layout;
        if (type == CKBeamComponents::INCISE2)
            layout = readMlcLayout(plan);
        else if (type != CKBeamComponents::FIXED_CIRCULAR &&
                 type != CKBeamComponents::IRIS_CIRCULAR)
            throw Error(Error::INVALID_VALUE, "Unknown collimatorType value.");
        const bool mlc = type == CKBeamComponents::INCISE2;

        // Works as a list of open entries: each delivered beam removes its match, and whatever is
        // left after the loop is an error.
        std::vector<ReportBeam> reportBeams = readReportBeams(report, type, count);
        std::set<std::int32_t> seen;
        // Must live outside the loop, since the leaf elements are numbered through all beams.
        std::int32_t nextLeaf = 0;
        for (std::int32_t j = 0; j < count; ++j) {
            const std::string idText = plan.getChildText(tag::BEAM, j, tag::ID, 0);
            const std::string weightText = plan.getChildText(tag::BEAM, j, tag::WEIGHT, 0);
            std::int32_t id = 0;
            double weight = 0.0;
            Group()
                .whole(idText, id)
                .decimal(weightText, weight)
                .check("BEAM ID and Weight could not be interpreted as a number: " + idText + ", " +
                           weightText,
                       "BEAM ID and Weight were out of range: " + idText + ", " + weightText);
            // Beams of weight 0 are entered too, so a repeated ID is refused even if one of the
            // two is not delivered.
            if (!seen.insert(id).second)
                throw Error(Error::INVALID_VALUE, "BEAM ID '" + std::to_string(id) +
                                                      "' not unique in Cyberknife plan-xml-file");

            double size = 0.0;
            std::vector<double> leaves[2];
            if (mlc) {
                // Also needed for beams that are dropped further down: without it nextLeaf would
                // not advance and the next beam would get this beam's leaves.
                readLeaves(plan, layout, nextLeaf, leaves);
            } else {
                const std::string raw = plan.getChildText(tag::BEAM, j, tag::COLLIMATOR_SIZE, 0);
                Group().decimal(raw, size).check(
                    "Collimator Size could not be interpreted as a number: " + raw,
                    "Collimator Size was out of range: " + raw);
                // Both limits are allowed. The multileaf branch skips this and leaves the size at
                // 0.
                if (size < MIN_COLLIMATOR_SIZE || size > MAX_COLLIMATOR_SIZE)
                    throw Error(Error::OUT_OF_RANGE,
                                "Collimator Size was out of range: " + fixed6(size));
            }

            checkCoordinateFrame(plan, tag::NODE_COORD, j, "NodeCoordinate");
            const Point node = readNodeCoordinate(plan, j);
            checkCoordinateFrame(plan, tag::TARGET_COORD, j, "TargetCoordinate");
            const Point target = readTargetCoordinate(plan, j);
            // Placed after all reads, so an undelivered beam must still be well formed. It claims
            // no report entry and produces no beam.
            if (weight == 0.0)
                continue;  // not delivered

            const Point isocenter = computeIsocenter(node, target);
            const double couch = computeCouchAngle(node, isocenter);
            const double gantry = computeGantryAngle(node, isocenter, couch);

            auto claimed = reportBeams.begin();
            // Takes the first report entry with this ID. As plan IDs are unique, a second entry
            // with the same ID is never claimed and fails the check after the loop.
            while (claimed != reportBeams.end() && claimed->id != id)
                ++claimed;
            if (claimed == reportBeams.end())
                throw Error(Error::PLAN_REPORT_MISMATCH,
                            std::string(mlc ? "Could not associate UPVECTOR for collimator "
                                              "alignment of node ID "
                                            : "Could not associate beam of node ID ") +
                                std::to_string(id) + ". Possibly wrong reports.xml file.");
            // Weight 12.34567 against MU 12.345675 passes with a difference of 0.000005; against
            // 12.3457 it differs by 0.00003 and is refused.
            if (std::fabs(claimed->mu - weight) > MU_TOLERANCE)
                throw Error(Error::PLAN_REPORT_MISMATCH,
                            "Plan file BEAM->WEIGHT did not Match report file BEAM->MU for Beam "
                            "ID " +
                                std::to_string(id) + ". Possibly wrong reports.xml file.");
            // Copied before the erase, which invalidates the iterator; the up vector and reference
            // dose are still needed below.
            const ReportBeam matched = *claimed;
            reportBeams.erase(claimed);

            // Circular collimators keep the angle 0.
            double collimator = 0.0;
            if (mlc) {
                collimator = computeCollimatorAngle(matched.up, node, isocenter, couch, gantry);
                if (!std::isfinite(collimator))
                    throw Error(Error::UNDEFINED_GEOMETRY,
                                "While computing collimator angle: UP_VECTOR of node ID " +
                                    std::to_string(id) + " does not give a finite angle.");
            }
            // The angles go in between 0 and 360 and are normalized by the constructor, so couch
            // 270 is stored as -90. The plan file's weight, not the report's MU, becomes the
            // monitor units.
            beams.emplace_back(new CKBeamComponents(id, type, size, std::move(leaves[0]),
                                                    std::move(leaves[1]), gantry, couch, collimator,
                                                    isocenter, weight, matched.referenceDose));
        }
        // Catches a report with beams that the plan does not deliver; only the first one left is
        // named. If all weights are 0 and the report list is empty, the read succeeds with no
        // beams.
        if (!reportBeams.empty())
            throw Error(Error::PLAN_REPORT_MISMATCH,
                        "Beam CKID " + std::to_string(reportBeams.front().id) +
                            " in report file was not associated with a beam in plan file.");
    });
}
