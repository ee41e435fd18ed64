/*
 * Replaces a static field, given as two control points that differ in cumulative MU alone, by a
 * sequence in which one Y jaw moves while the beam is on, giving a wedge-shaped dose. The family
 * selects how MU follows the jaw: an exponential law, where the jaw opens from a narrow gap, or a
 * tabulated curve, where it closes across the field. The sign of the angle selects the moving jaw,
 * the upper one when negative. Both ways check the pair first and return it as it is for angle 0.
 */
#include "plancalc/translation/VirtualWedgeFactory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Tavri {

namespace {

constexpr double DEGREES_TO_RADIANS = 0.017453292;
// Holds 60 degrees in radians, not the tangent, which segmentedTreatmentValue takes itself.
constexpr double TAN_60_RADIANS = 1.04719752;

// The order must match the columns of the table below, since energyClass returns an index into
// both.
constexpr std::array<double, 6> ENERGY_CLASSES = {4, 6, 8, 10, 15, 18};
// Row 0 is -200 mm and row 30 is 100 mm, so jaw positions need clamping to that range before they
// become row numbers.
constexpr int TABLE_ROWS = 31;
constexpr int TABLE_CENTRE = 20;  // row of jaw position 0

// The 60-degree segmented treatment table, one column per energy class and a last column for
// every other energy; row i holds jaw position (i - 20) * 10 mm.
constexpr double EDW_GOLDEN_STT[TABLE_ROWS][ENERGY_CLASSES.size() + 1] = {
    {0.118437, 0.150691, 0.170981, 0.195441, 0.214459, 0.229621, 0.240851},
    {0.133713, 0.168051, 0.189374, 0.214977, 0.234679, 0.250328, 0.261884},
    {0.150806, 0.18722, 0.209534, 0.236228, 0.256546, 0.272626, 0.284468},
    {0.169921, 0.208376, 0.231616, 0.259328, 0.28018, 0.296625, 0.3087},
    {0.191281, 0.231707, 0.255789, 0.284425, 0.305708, 0.322437, 0.334687},
    {0.215135, 0.257422, 0.282235, 0.311673, 0.333267, 0.350186, 0.36254},
    {0.241759, 0.285748, 0.31115, 0.341242, 0.363002, 0.379999, 0.392377},
    {0.271456, 0.316933, 0.342747, 0.373311, 0.395067, 0.412013, 0.424323},
    {0.304562, 0.351245, 0.377258, 0.408074, 0.429627, 0.446375, 0.458511},
    {0.341447, 0.388978, 0.41493, 0.445738, 0.466858, 0.483238, 0.49508},
    {0.382523, 0.430453, 0.456033, 0.486525, 0.506948, 0.522766, 0.534178},
    {0.42824, 0.476017, 0.500858, 0.530673, 0.550096, 0.565133, 0.57596},
    {0.479099, 0.52605, 0.549718, 0.578438, 0.596515, 0.610521, 0.620593},
    {0.53565, 0.580964, 0.602954, 0.630093, 0.646431, 0.659127, 0.668251},
    {0.598501, 0.64121, 0.66093, 0.685931, 0.700085, 0.711157, 0.719118},
    {0.668322, 0.707274, 0.724044, 0.746266, 0.757734, 0.766831, 0.77339},
    {0.745853, 0.77969, 0.79272, 0.811433, 0.819652, 0.826379, 0.831271},
    {0.831908, 0.859035, 0.867421, 0.881793, 0.886128, 0.89005, 0.892979},
    {0.927385, 0.945937, 0.948643, 0.957731, 0.957472, 0.958102, 0.958744},
    {1.033273, 1.04108, 1.036921, 1.039658, 1.034013, 1.030812, 1.028809},
    {1.150662, 1.145206, 1.132835, 1.128016, 1.116102, 1.108472, 1.103429},
    {1.280753, 1.259122, 1.237006, 1.223276, 1.204111, 1.191393, 1.182874},
    {1.424866, 1.383704, 1.350108, 1.325944, 1.298434, 1.279901, 1.26743},
    {1.584456, 1.519904, 1.472864, 1.436558, 1.399495, 1.374343, 1.357398},
    {1.761125, 1.668756, 1.606055, 1.555697, 1.507739, 1.475087, 1.453094},
    {1.956633, 1.831381, 1.750523, 1.683978, 1.623642, 1.582522, 1.554855},
    {2.172919, 2.008999, 1.907172, 1.822059, 1.74771, 1.697057, 1.663033},
    {2.412114, 2.202931, 2.076979, 1.970646, 1.88048, 1.819129, 1.778001},
    {2.676563, 2.414611, 2.260996, 2.130494, 2.022523, 1.949197, 1.900152},
    {2.968843, 2.645597, 2.460353, 2.302406, 2.174444, 2.087749, 2.029902},
    {3.291787, 2.897577, 2.67627, 2.487244, 2.336887, 2.235298, 2.167686},
};

// The two factors of the Siemens wedge's effective attenuation over the nominal energy (MV).
const std::vector<std::pair<double, double>>& attenuationPerMm() {
    // Entries must ascend in energy, because interpolate takes the ends for the limits and
    // searches from the front.
    static const std::vector<std::pair<double, double>> table = {
        {6, 0.00507}, {10, 0.004}, {23, 0.00272}};
    return table;
}

const std::vector<std::pair<double, double>>& attenuationScale() {
    static const std::vector<std::pair<double, double>> table = {
        {6, 1.0271}, {10, 1.1}, {23, 1.3814}};
    return table;
}

// Takes everything but the Y jaws and the MU from p. A negative cumulative MU is raised to 0.
ControlPoint withYJaws(const ControlPoint& p, double upperY, double lowerY, double cumulativeMU) {
    return ControlPoint(p.collimatorLimits(), p.leftLeafPositions(), p.rightLeafPositions(),
                        p.leftXJawPosition(), p.rightXJawPosition(), upperY, lowerY,
                        p.gantryAngle().degrees(), p.collimatorAngle().degrees(),
                        p.couchAngle().degrees(), std::max(cumulativeMU, 0.0), false);
}

}  // namespace

const char* VirtualWedgeFactory::Error::what() const noexcept {
    switch (type_) {
        case INVALID_INTERNAL_CONSTANTS:
            return "Invalid internal constants.";
        case INVALID_WEDGE_ANGLE:
            return "Invalid virtual wedge angle.";
        case INVALID_ATTENUATION_FACTOR:
            return "Invalid virtual wedge effective attenuation factor";
        case INVALID_CONTROL_POINTS:
            return "Invalid control points.";
    }
    return "Unknown error in VirtualWedgeFactory";
}

// attenuationFactor matters to the exponential wedge alone. Any other family value leads to the
// tabulated wedge.
std::vector<ControlPoint> VirtualWedgeFactory::create(const ControlPoint& p, const ControlPoint& q,
                                                      double nominalEnergy, double wedgeAngle,
                                                      double attenuationFactor) const {
    if (family_ == SIEMENS_VIRTUAL_WEDGE)
        return createSiemensVirtualWedge(p, q, nominalEnergy, wedgeAngle, attenuationFactor);
    return createEnhancedDynamicWedge(p, q, nominalEnergy, wedgeAngle);
}

void VirtualWedgeFactory::checkPair(const ControlPoint& p, const ControlPoint& q,
                                    double wedgeAngle) {
    (void)wedgeAngle;
    // The comparison is exact, without tolerance. It is needed because the wedge points are copied
    // from p and take nothing but the cumulative MU from q, so any other difference would be lost.
    const bool same = p.wedge() == q.wedge() &&
                      p.gantryAngle().degrees() == q.gantryAngle().degrees() &&
                      p.collimatorAngle().degrees() == q.collimatorAngle().degrees() &&
                      p.couchAngle().degrees() == q.couchAngle().degrees() &&
                      p.upperYJawPosition() == q.upperYJawPosition() &&
                      p.lowerYJawPosition() == q.lowerYJawPosition() &&
                      p.leftXJawPosition() == q.leftXJawPosition() &&
                      p.rightXJawPosition() == q.rightXJawPosition() &&
                      arraysAreEqual(p.leftLeafPositions(), q.leftLeafPositions()) &&
                      arraysAreEqual(p.rightLeafPositions(), q.rightLeafPositions());
    if (!same)
        throw Error(Error::INVALID_CONTROL_POINTS);
}

// Opens the moving jaw away from the fixed one. A position y is uncovered once total - v * base^y
// has been delivered and so receives the remaining v * base^y, which is v at y = 0. The energy has
// its effect through mu.
std::vector<ControlPoint> VirtualWedgeFactory::createSiemensVirtualWedge(const ControlPoint& p,
                                                                         const ControlPoint& q,
                                                                         double nominalEnergy,
                                                                         double wedgeAngle,
                                                                         double mu) {
    (void)nominalEnergy;
    // Like the test of mu below, this is negated so that NaN is refused.
    if (!(wedgeAngle >= -MAX_WEDGE_ANGLE && wedgeAngle <= MAX_WEDGE_ANGLE))
        throw Error(Error::INVALID_WEDGE_ANGLE);
    if (!(mu >= 0 && mu <= MAX_ATTENUATION_FACTOR))
        throw Error(Error::INVALID_ATTENUATION_FACTOR);
    checkPair(p, q, wedgeAngle);
    if (wedgeAngle == 0)
        return {p, q};

    const double v = q.cumulativeMU() - p.cumulativeMU();
    const double s = std::tan(wedgeAngle * DEGREES_TO_RADIANS);
    const double base = std::exp(s * mu);
    const bool upperMoves = wedgeAngle < 0;
    const double fixed = upperMoves ? p.lowerYJawPosition() : p.upperYJawPosition();
    const double end = upperMoves ? p.upperYJawPosition() : p.lowerYJawPosition();
    // The sweep starts with a gap of 10 to the fixed jaw, unless the jaw bound holds the moving
    // jaw back.
    const double start = upperMoves ? std::max(fixed + 10, -SIEMENS_JAW_BOUND)
                                    : std::min(fixed - 10, SIEMENS_JAW_BOUND);
    // For 45 degrees, mu = 0.005, v = 100 and the fixed jaw at 100, base is about exp(0.005) and
    // total 164.9. The increment is then about 8.0 at y = 90 and 104.2 at y = -100, and the last
    // point delivers the remaining 60.7 with the jaw at rest.
    const double total = v * std::pow(base, fixed);
    const double p0 = p.cumulativeMU();
    auto point = [&](double y, double cumulativeMU) {
        return upperMoves ? makeUpperJawPoint(p, y, SIEMENS_JAW_BOUND, cumulativeMU)
                          : makeLowerJawPoint(p, y, SIEMENS_JAW_BOUND, cumulativeMU);
    };

    std::vector<ControlPoint> points;
    points.reserve(SIEMENS_POINTS);
    // The first sweep point repeats this jaw position with more MU, so the beam runs through the
    // starting gap before the jaw moves.
    points.push_back(point(start, p0));
    // Two points are set outside the loop, the one at p0 and the one at full MU. The division
    // below needs at least two sweep points.
    const int sweep = SIEMENS_POINTS - 2;
    const double step = (end - start) / (sweep - 1);
    double y = start;
    for (int i = 0; i < sweep; ++i) {
        y = upperMoves ? std::min(y, end) : std::max(y, end);
        // y is built up by repeated addition, so the last sweep point is set to end exactly to
        // drop the rounding error.
        if (i == sweep - 1)
            y = end;
        // The increment counts from p0, not from the previous point. The floor keeps it above the
        // starting MU where the exponential difference vanishes, as it does for mu = 0.
        const double increment = std::max(total - v * std::pow(base, y), MIN_SIEMENS_INCREMENT);
        points.push_back(point(y, p0 + increment));
        y += step;
    }
    points.push_back(point(end, p0 + total));
    return points;
}

// Closes the moving jaw from its field edge towards the fixed one, stopping EDW_STEP short of it
// unless the jaw bound stops it earlier. The MU at each jaw position follows
// segmentedTreatmentValue, scaled so that the end of the sweep has exactly the MU of q.
std::vector<ControlPoint> VirtualWedgeFactory::createEnhancedDynamicWedge(const ControlPoint& p,
                                                                          const ControlPoint& q,
                                                                          double nominalEnergy,
                                                                          double wedgeAngle) {
    if (!(wedgeAngle >= -MAX_WEDGE_ANGLE && wedgeAngle <= MAX_WEDGE_ANGLE))
        throw Error(Error::INVALID_WEDGE_ANGLE);
    checkPair(p, q, wedgeAngle);
    if (wedgeAngle == 0)
        return {p, q};

    const double d = q.cumulativeMU() - p.cumulativeMU();
    const double p0 = p.cumulativeMU();
    const bool upperMoves = wedgeAngle < 0;
    const double start = upperMoves ? p.upperYJawPosition() : p.lowerYJawPosition();
    const double end = upperMoves ? std::max(p.lowerYJawPosition() + EDW_STEP, -EDW_JAW_BOUND)
                                  : std::min(p.upperYJawPosition() - EDW_STEP, EDW_JAW_BOUND);
    // A sweep longer than the whole jaw range repeats clamped points and can never form a
    // valid sequence; refusing it bounds the points made for outside jaw positions.
    if (!(std::fabs(end - start) <= 2 * JAW_LIMIT))
        throw Error(Error::INVALID_CONTROL_POINTS);
    // Dividing by the value at the end cancels the table's own normalization. For 60 degrees at 4
    // MV, d = 100, a start at -100 and an end at 90, the first sweep point lies at 100 * 0.382523
    // / 2.968843 = 12.9 above p0.
    const double atEnd = segmentedTreatmentValue(end, wedgeAngle, nominalEnergy);
    auto point = [&](double y, double cumulativeMU) {
        return upperMoves ? makeUpperJawPoint(p, y, EDW_JAW_BOUND, cumulativeMU)
                          : makeLowerJawPoint(p, y, EDW_JAW_BOUND, cumulativeMU);
    };

    std::vector<ControlPoint> points;
    // The loop begins at the same position, so the MU between these two points is delivered with
    // the field fully open.
    points.push_back(point(start, p0));
    const double step = upperMoves ? -EDW_STEP : EDW_STEP;
    // The end itself is excluded and added below, which avoids a duplicate and makes the last step
    // shorter when the range is no multiple of EDW_STEP.
    for (double y = start; upperMoves ? y > end : y < end; y += step)
        points.push_back(
            point(y, p0 + segmentedTreatmentValue(y, wedgeAngle, nominalEnergy) * d / atEnd));
    points.push_back(point(end, p0 + d));
    return points;
}

// Both factors are interpolated separately and then multiplied: at 8 MV they are 0.004535 and
// 1.06355, giving about 0.00482. Energies outside 6 to 23 take the values at the nearer end.
double VirtualWedgeFactory::effectiveAttenuationFactor(double nominalEnergy) {
    return interpolate(attenuationPerMm(), nominalEnergy) *
           interpolate(attenuationScale(), nominalEnergy);
}

// The first class within 1 MV wins, so 5 belongs to 4 and not to 6. An energy near none of them,
// such as 12, gets the index of the table's last column.
int VirtualWedgeFactory::energyClass(double nominalEnergy) {
    for (std::size_t i = 0; i < ENERGY_CLASSES.size(); ++i) {
        if (std::fabs(nominalEnergy - ENERGY_CLASSES[i]) <= 1)
            return static_cast<int>(i);
    }
    return static_cast<int>(ENERGY_CLASSES.size());
}

// Gives the share of MU delivered when the jaw reaches y, relative to the share at 100 mm, where
// it is 1. Angles below 60 degrees mix the 60-degree column with its constant value at 0 in the
// ratio d to 1 - d: 30 degrees has d = 1/3, so at 4 MV and y = 0 the result is 1.150662 /
// 1.864370, about 0.617.
double VirtualWedgeFactory::segmentedTreatmentValue(double y, double wedgeAngle,
                                                    double nominalEnergy) {
    if (wedgeAngle == 0)
        return 1;
    const double d =
        std::tan(std::fabs(wedgeAngle) * DEGREES_TO_RADIANS) / std::tan(TAN_60_RADIANS);
    // NaN has to leave here, as converting it to a row number below would be undefined.
    if (std::isnan(y))
        return y;
    // The table describes a lower jaw moving up, so the upper jaw's positions are mirrored to use
    // the same rows.
    if (wedgeAngle < 0)
        y = -y;
    y = std::min(std::max(y, -JAW_LIMIT), 100.0);
    // For y = -15 the rows are 18 and 19, holding -20 and -10 mm, and t is 0.5. On a whole
    // multiple of 10 both rows coincide and t is 0.
    const int lo = static_cast<int>(std::floor(y / 10)) + TABLE_CENTRE;
    const int hi = static_cast<int>(std::ceil(y / 10)) + TABLE_CENTRE;
    const double t = (y - (lo - TABLE_CENTRE) * 10) * 0.1;
    const int column = energyClass(nominalEnergy);
    auto table = [column](int row) { return EDW_GOLDEN_STT[row][column]; };
    const double m = (1 - d) * table(TABLE_CENTRE);
    return ((d * table(lo) + m) * (1 - t) + (d * table(hi) + m) * t) /
           (d * table(TABLE_ROWS - 1) + m);
}

double VirtualWedgeFactory::interpolate(const std::vector<std::pair<double, double>>& pairs,
                                        double x) {
    if (pairs.empty())
        throw Error(Error::INVALID_INTERNAL_CONSTANTS);
    if (std::isnan(x))
        return x;
    // These two returns hold values outside the pairs at the nearest end. They also ensure that x
    // lies strictly above the first entry, so upper is never the first element and upper - 1
    // exists.
    if (x >= pairs.back().first)
        return pairs.back().second;
    if (x <= pairs.front().first)
        return pairs.front().second;
    const auto upper =
        std::find_if(pairs.begin(), pairs.end(),
                     [x](const std::pair<double, double>& p) { return p.first >= x; });
    const auto lower = upper - 1;
    return lower->second +
           (upper->second - lower->second) * (x - lower->first) / (upper->first - lower->first);
}

bool VirtualWedgeFactory::arraysAreEqual(const Array<double>& a, const Array<double>& b) {
    // The sizes are compared first because std::equal reads as many elements of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

ControlPoint VirtualWedgeFactory::makeLowerJawPoint(const ControlPoint& p, double lowerY,
                                                    double bound, double cumulativeMU) {
    // The bound limits how far the lower jaw may go upwards, JAW_LIMIT how far it may open
    // downwards. makeUpperJawPoint mirrors this for the upper jaw.
    lowerY = std::max(std::min(lowerY, bound), -JAW_LIMIT);
    return withYJaws(p, p.upperYJawPosition(), lowerY, cumulativeMU);
}

ControlPoint VirtualWedgeFactory::makeUpperJawPoint(const ControlPoint& p, double upperY,
                                                    double bound, double cumulativeMU) {
    upperY = std::min(std::max(upperY, -bound), JAW_LIMIT);
    return withYJaws(p, upperY, p.lowerYJawPosition(), cumulativeMU);
}

}  // namespace Tavri
