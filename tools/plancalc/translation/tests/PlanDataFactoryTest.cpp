/*
 * Checks how a treatment plan is turned into plan data for one beam model, in both forms of the
 * factory: linac-style beams, and TomoTherapy sectors that accompany a plan. The helpers build
 * small plans and machines that agree by default, so each test changes just the property it
 * examines. A factory is built from the plan and then asked for plan data by machine; it keeps a
 * successful result per beam model, so tests that need a fresh check build a fresh factory.
 * Refusals are compared by their full message, with an empty string standing for success.
 */
#include "plancalc/translation/PlanDataFactory.h"

#include <boost/make_shared.hpp>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "dosewire/ArrayText.h"
#include "plancalc/translation/TomoCalibrator.h"
#include "plancalc/translation/tests/PlanFixtures.h"
#include "plancalc/translation/tests/TomoFixtures.h"
#include "tests/support/LogCapture.h"

namespace {

using fixtures::BeamSpec;
using Tavri::toStdString;

// Leaf pairs of both the default beam and the default collimator. The counts in expected messages
// and the edge positions in the leaf edge cases depend on it.
constexpr std::size_t N = 20;

// Runs f and gives the message of the factory's error, or an empty string if nothing was thrown.
// Other exception types pass through and fail the test.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const PlanDataFactory::Error& e) {
        return e.what();
    }
    return "";
}

// Beams of one plan need their own number passed in, since error messages identify a beam by it.
BeamSpec beam(const std::string& model, double energy = 6, const std::string& fluence = "",
              int number = 1) {
    BeamSpec s = fixtures::simpleBeam(N, energy);
    s.beamModelID = model;
    s.fluenceModeID = fluence;
    s.number = number;
    return s;
}

Tavri::MachineSpecification machine(const std::string& id, const std::string& energy,
                                    const Tavri::CollimatorLimits& limits = fixtures::limits(N)) {
    return fixtures::machine(id, energy, limits);
}

PlanDataFactory linac(const boost::shared_ptr<PlanComponents>& plan, bool strictMlc = true,
                      const IsoCenterTrafo& trafo = fixtures::identity()) {
    return PlanDataFactory(plan, trafo, 1.0, true, strictMlc);
}

TEST(PlanDataFactoryTest, RefusesAMissingPlan) {
    EXPECT_EQ(failure([] { PlanDataFactory(nullptr, fixtures::identity(), 1, true, true); }),
              "PlanDataFactory received invalid input plan data");
}

TEST(PlanDataFactoryTest, MatchesMachinesByBeamModelAndEnergyKey) {
    // The energy key is the energy cut down to whole MV followed by the fluence mode: 6.9 becomes
    // 6, not 7, and 6.9 with FFF becomes 6FFF. The third beam shares model M6 but has 15 MV; the
    // model's key still comes from its first beam, which is why asking for M6 at 15 is refused
    // below.
    auto plan = fixtures::plan({beam("M6", 6.9), beam("M10F", 10, "FFF", 2), beam("M6", 15, "", 3),
                                beam("M6F", 6.9, "FFF", 4)});
    PlanDataFactory factory = linac(plan);
    const struct {
        std::string id;
        std::string energy;
        std::string error;
    } cases[] = {
        {"M6", "6", ""},
        {"M10F", "10FFF", ""},
        {"M6F", "6FFF", ""},
        {"M6", "6MV", "BeamEnergy/FluenceMode 6 MV do not match specified beam model M6"},
        {"M6", "15", "BeamEnergy/FluenceMode 6 MV do not match specified beam model M6"},
        {"M10F", "10", "BeamEnergy/FluenceMode 10FFF MV do not match specified beam model M10F"},
        {"OTHER", "6", "Attempt to access plan data with invalid BeamModelID"},
    };
    // Both queries must refuse the same machines with the same words. One factory serves all
    // cases, so a refused request must not spoil later ones.
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] { factory.getPlanData(machine(c.id, c.energy)); }), c.error) << c.id;
        EXPECT_EQ(failure([&] { factory.getCorrectionsDescription(machine(c.id, c.energy)); }),
                  c.error)
            << c.id;
    }
    // The first model's plan data holds its two beams, in plan order.
    const Tavri::PlanData* data = factory.getPlanData(machine("M6", "6"));
    // Beams are grouped by model alone, so the 15 MV beam is included next to the 6.9 MV one.
    ASSERT_EQ(data->sequences().size(), 2u);
    EXPECT_EQ(toStdString(data->planID()), "1.2.3.4");
    EXPECT_EQ(data->scaleFactor(), 1.0);
}

TEST(PlanDataFactoryTest, RefusesEnergiesThatNoWholeNumberOfMVCanStandFor) {
    // The value is far beyond a 32-bit integer. The constructor itself refuses it, before any
    // machine is asked for.
    EXPECT_EQ(failure([] { linac(fixtures::plan({beam("M", 1e12, "", 5)})); }),
              "Nominal beam energy of beam 5 cannot be given in whole MV");
}

TEST(PlanDataFactoryTest, DescribesTheNonDefaultCorrectionsOfTheModelsFirstBeam) {
    // A dose calibration of 1 and a leaf offset of 0 are the defaults and are left out of the
    // text; the others appear with six decimals, separated by a space.
    const struct {
        double doseCalibration;
        double leafOffset;
        std::string text;
    } cases[] = {
        {1, 0, ""},
        {1, 0.5, "LeafOffset: 0.500000"},
        {1.02, -0.3, "DoseCalib: 1.020000 LeafOffset: -0.300000"},
        {0.98, 0, "DoseCalib: 0.980000"},
    };
    for (const auto& c : cases) {
        BeamSpec first = beam("M");
        first.doseCalibration = c.doseCalibration;
        first.leafOffset = c.leafOffset;
        BeamSpec second = beam("M", 6, "", 2);
        // This must not show up in any expected text, because only the first beam of the model is
        // described.
        second.doseCalibration = 1.5;
        PlanDataFactory factory = linac(fixtures::plan({first, second}));
        EXPECT_EQ(factory.getCorrectionsDescription(machine("M", "6")), c.text);
    }
}

TEST(PlanDataFactoryTest, PlacesEachBeamsSpecificationPointInTheGridFrame) {
    BeamSpec atIsocentre = beam("A");
    atIsocentre.beamDose = 0.5;
    atIsocentre.meterset = 80;
    BeamSpec given = beam("B", 6, "", 2);
    given.specificationPoint = {0, 0, 1};
    given.beamDose = 1.5;
    // Prone negates x and y, then the offset is subtracted: (10, 20, 30) becomes (90, 30, 230) and
    // (0, 0, 1) becomes (100, 50, 201).
    const IsoCenterTrafo prone({-100, -50, -200}, 1);
    const PlanDataFactory factory = linac(fixtures::plan({atIsocentre, given}), true, prone);
    const auto& points = factory.getSpecificationPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].beamModelID, "A");
    // The first beam has no specification point of its own, so its isocentre is used.
    EXPECT_EQ(points[0].planPosition, (fixtures::Position{10, 20, 30}));
    EXPECT_EQ(points[0].gridPosition, (fixtures::Position{90, 30, 230}));
    EXPECT_EQ(points[0].beamDose, 0.5);
    // The weight is the beam dose, although this beam also has a meterset of 80. Meterset serves
    // as the weight only when no beam has a dose, as the next test shows.
    EXPECT_EQ(points[0].weight, 0.5);
    EXPECT_EQ(points[1].planPosition, (fixtures::Position{0, 0, 1}));
    EXPECT_EQ(points[1].gridPosition, (fixtures::Position{100, 50, 201}));
    EXPECT_EQ(points[1].weight, 1.5);
}

TEST(PlanDataFactoryTest, WeighsByMetersetWhenNoBeamHasADose) {
    BeamSpec a = beam("A");
    a.meterset = 80;
    BeamSpec b = beam("A", 6, "", 2);
    b.meterset = 120;
    const PlanDataFactory factory = linac(fixtures::plan({a, b}));
    EXPECT_EQ(factory.getSpecificationPoints()[0].weight, 80);
    EXPECT_EQ(factory.getSpecificationPoints()[1].weight, 120);
}

// Moves edge i by the given amount and its mirror image the opposite way, so the edges stay
// symmetric about the centre. With 21 edges, i = 3 also changes edge 17. The middle index would
// cancel itself out.
std::vector<double> shifted(std::vector<double> edges, std::size_t i, double by) {
    edges[i] += by;
    edges[edges.size() - 1 - i] -= by;
    return edges;
}

// Taken from the same fixture as the machine's collimator, so unshifted edges match it exactly.
std::vector<double> edgesOf(std::size_t n) {
    const Tavri::CollimatorLimits l = fixtures::limits(n);
    return std::vector<double>(l.leafEdges().begin(), l.leafEdges().end());
}

// In strict mode, edges within 0.001 mm pass and the plan's own edges go into the plan data, hence
// -69.9995 instead of -70. In lenient mode the beam model's edges replace them and a warning is
// logged. A different number of leaves is refused in both modes. A plan without edges takes those
// of the beam model, with a warning for DICOM plans but none for CyberKnife.
TEST(PlanDataFactoryTest, ChecksOrTakesOverTheLeafEdgesByTheValidationLevel) {
    const std::string warning =
        "\t<Warning>Check of MLC compatibility between beam model and input DICOM-RP file "
        "suppressed</Warning>";
    const struct {
        const char* name;
        std::vector<double> planEdges;
        bool strict;
        int source;
        std::string error;
        std::string record;
        double edge3;  // of the resulting plan data
    } cases[] = {
        {"strict, 0.0005 mm off", shifted(edgesOf(N), 3, 0.0005), true, PlanComponents::Dicom, "",
         "", -69.9995},
        // The bound is inclusive: an edge written 0.001 mm off passes whatever its rounding.
        {"strict, 0.001 mm off", shifted(edgesOf(N), 3, 0.001), true, PlanComponents::Dicom, "", "",
         -69.999},
        {"strict, -0.001 mm off", shifted(edgesOf(N), 3, -0.001), true, PlanComponents::Dicom, "",
         "", -70.001},
        {"strict, 0.0011 mm off", shifted(edgesOf(N), 3, 0.0011), true, PlanComponents::Dicom,
         ": MLC specification of DICOM file does not match BeamModel: leaf edges do not match", "",
         0},
        {"strict, 0.002 mm off", shifted(edgesOf(N), 3, 0.002), true, PlanComponents::Dicom,
         ": MLC specification of DICOM file does not match BeamModel: leaf edges do not match", "",
         0},
        {"strict, other count", edgesOf(N - 2), true, PlanComponents::Dicom,
         ": MLC specification of DICOM file does not match BeamModel: different number of leaves",
         "", 0},
        {"lenient, 1 mm off", shifted(edgesOf(N), 3, 1), false, PlanComponents::Dicom, "", warning,
         -70},
        {"lenient, other count", edgesOf(N - 2), false, PlanComponents::Dicom,
         ": MLC specification of DICOM file does not match BeamModel: number of leaves does not "
         "match",
         "", 0},
        {"none in a DICOM plan",
         {},
         true,
         PlanComponents::Dicom,
         "",
         "\t<Warning>Leaf edges were not specified in DICOM file. Using beam model specifications "
         "instead</Warning>",
         -70},
        {"none in a CyberKnife plan", {}, true, PlanComponents::CyberKnife, "", "", -70},
    };
    for (const auto& c : cases) {
        BeamSpec s = beam("M");
        s.boundaries = c.planEdges;
        // Built anew for each case, because a kept result would skip the edge check.
        PlanDataFactory factory = linac(fixtures::plan({s}, c.source), c.strict);
        LogCapture log;
        const Tavri::PlanData* data = nullptr;
        EXPECT_EQ(failure([&] { data = factory.getPlanData(machine("M", "6")); }), c.error)
            << c.name;
        if (c.record.empty()) {
            EXPECT_TRUE(log.records().empty()) << c.name;
        } else {
            EXPECT_EQ(log.records(), std::vector<std::string>{c.record}) << c.name;
        }
        // If the call throws, the assignment never happens and data stays null, so the 0 given for
        // edge3 in the refused cases is not compared.
        if (data) {
            EXPECT_DOUBLE_EQ(data->leafEdgesFromFile()[3], c.edge3) << c.name;
        }
    }
}

// Beam B has edges, yet its group logs the warning too, because the plan's first beam decides
// whether edges are present. That gives one record for A and one for B; the third call finds B's
// plan data kept and logs nothing.
TEST(PlanDataFactoryTest, TheFirstBeamsMissingEdgesAreLoggedOncePerGroup) {
    BeamSpec withEdges = beam("B", 6, "", 2);
    withEdges.boundaries = edgesOf(N);
    PlanDataFactory factory = linac(fixtures::plan({beam("A"), withEdges}));
    LogCapture log;
    factory.getPlanData(machine("A", "6"));
    factory.getPlanData(machine("B", "6"));
    factory.getPlanData(machine("B", "6"));
    EXPECT_EQ(log.records().size(), 2u);
}

TEST(PlanDataFactoryTest, ScalesTheMetersetByFractionsCalibrationAndWeights) {
    BeamSpec s = beam("M");
    s.meterset = 100;
    s.finalWeight = 2;
    s.fractions = 3;
    s.doseCalibration = 1.02;
    // The last control point reaches the final weight of 2, so the beam delivers its full
    // meterset: 2 / 2 * 100 MU, times 3 fractions, times 1.02, which is 306.
    s.controlPoints[1].cumulativeMetersetWeight = 2;
    PlanDataFactory factory = linac(fixtures::plan({s}));
    const Tavri::PlanData* data = factory.getPlanData(machine("M", "6"));
    EXPECT_DOUBLE_EQ(data->sequences()[0].sequence()[1].cumulativeMU(), 3 * 1.02 * 100);
}

TEST(PlanDataFactoryTest, KeepsThePlanDataOfEachModelAndRetriesAFailedOne) {
    BeamSpec s = beam("M");
    s.boundaries = edgesOf(N);
    PlanDataFactory factory = linac(fixtures::plan({s}));
    // A collimator with 18 pairs is refused against the plan's 20. Nothing is kept from the
    // failure, so the next call with the right collimator succeeds on the same factory.
    EXPECT_NE(failure([&] { factory.getPlanData(machine("M", "6", fixtures::limits(N - 2))); }),
              "");
    const Tavri::PlanData* first = factory.getPlanData(machine("M", "6"));
    ASSERT_NE(first, nullptr);
    // Comparing pointers shows that the kept object is returned, not an equal one built again.
    EXPECT_EQ(factory.getPlanData(machine("M", "6")), first);
    // Another revision of the model finds the kept plan data.
    EXPECT_EQ(factory.getPlanData(machine("M", "6", fixtures::limits(N, "OTHER"))), first);
}

// The first beam fits, so the message naming beam 2 shows that the check goes past the first beam
// of the group.
TEST(PlanDataFactoryTest, RefusesEveryBeamWhoseBanksDoNotFitTheCollimator) {
    BeamSpec second = beam("M", 6, "", 2);
    for (ControlPointComponents& cp : second.controlPoints) {
        cp.leftLeafPositions.resize(N - 2);
        cp.rightLeafPositions.resize(N - 2);
    }
    PlanDataFactory factory = linac(fixtures::plan({beam("M"), second}));
    EXPECT_EQ(failure([&] { factory.getPlanData(machine("M", "6")); }),
              "Number of leaf positions of control point does not match the collimator: beam 2, "
              "control point 0 holds 18 and 18 positions for 20 leaf pairs");
}

// The CyberKnife translation describes its circular fields with a virtual MLC of 119 pairs.
TEST(PlanDataFactoryTest, CyberKnifeVirtualMlcBanksMustFitTheCollimatorToo) {
    // Pairs 1 mm wide, centred on 0: 119 pairs run from -59.5 to 59.5, 120 pairs from -60 to 60.
    // There is one more edge than there are pairs.
    auto virtualMlc = [](std::size_t pairs) {
        std::vector<double> edges(pairs + 1);
        for (std::size_t i = 0; i <= pairs; ++i)
            edges[i] = -0.5 * static_cast<double>(pairs) + static_cast<double>(i);
        const std::vector<double> r(pairs, 30);
        return fixtures::F::collimatorLimits("CK VIRTUAL",
                                             Tavri::Array<double>(edges.begin(), edges.end()),
                                             Tavri::Array<double>(r.begin(), r.end()), 60, 60);
    };
    // No leaf edges are set, so they come from the collimator and the size of the leaf banks is
    // what decides the second request.
    BeamSpec s = fixtures::simpleBeam(119);
    s.beamModelID = "CK";
    s.fluenceModeID = "FC";
    for (ControlPointComponents& cp : s.controlPoints) {
        std::fill(cp.leftLeafPositions.begin(), cp.leftLeafPositions.end(), -5);
        std::fill(cp.rightLeafPositions.begin(), cp.rightLeafPositions.end(), 5);
        cp.jawY1 = cp.jawX1 = -30;
        cp.jawY2 = cp.jawX2 = 30;
    }
    const auto plan = fixtures::plan({s}, PlanComponents::CyberKnife);
    PlanDataFactory fits = linac(plan);
    const Tavri::PlanData* data = fits.getPlanData(machine("CK", "6FC", virtualMlc(119)));
    EXPECT_EQ(data->sequences()[0].sequence()[0].leftLeafPositions().size(), 119u);
    // A second factory is needed: the first already keeps plan data for model CK and would return
    // it without looking at the 120 pairs.
    PlanDataFactory other = linac(plan);
    EXPECT_EQ(failure([&] { other.getPlanData(machine("CK", "6FC", virtualMlc(120))); }),
              "Number of leaf positions of control point does not match the collimator: beam 1, "
              "control point 0 holds 119 and 119 positions for 120 leaf pairs");
}

// Works on its own copy of the beams. The last argument of 5 returns as the plan data's scale
// factor.
boost::shared_ptr<PlanComponents> tomoPlan(std::vector<BeamSpec> beams) {
    for (BeamSpec& b : beams)
        b.fluenceModeID = "FFF";
    return fixtures::plan(beams, PlanComponents::Tomotherapy, 5);
}

// One sector per couch position, 1 s apart starting at time 0, all with dose rate 10. The list is
// shared with the factory, which changes it in place.
boost::shared_ptr<std::vector<Tavri::TomoSector>> sectors(
    const std::vector<Tavri::TomoSector::Position>& couches) {
    auto list =
        boost::shared_ptr<std::vector<Tavri::TomoSector>>(new std::vector<Tavri::TomoSector>);
    double t = 0;
    for (const auto& couch : couches)
        list->push_back(tomo::sector(t++, 10, couch));
    return list;
}

TEST(TomoPlanDataFactoryFormTest, RefusesMissingInputAndSeveralBeamModels) {
    const auto list = sectors({{0, 0, 0}, {0, 0, 1}});
    EXPECT_EQ(failure([&] { PlanDataFactory(nullptr, list, fixtures::identity()); }),
              "PlanDataFactory received invalid input plan data");
    EXPECT_EQ(
        failure([&] { PlanDataFactory(tomoPlan({beam("T")}), nullptr, fixtures::identity()); }),
        "PlanDataFactory received invalid input plan data");
    EXPECT_EQ(
        failure([&] {
            // The sectors carry no beam model, so two models in the plan leave no way to divide
            // them, and the constructor refuses.
            PlanDataFactory(tomoPlan({beam("T"), beam("U", 6, "", 2)}), list, fixtures::identity());
        }),
        "TomoTherapy plan requires more than one beam model: internal error");
}

TEST(TomoPlanDataFactoryFormTest, MovesTheCouchTranslationsIntoTheGridFrame) {
    const auto list = sectors({{10, 20, 30}, {10, 20, 40}});
    PlanDataFactory factory(tomoPlan({beam("T")}), list, IsoCenterTrafo({-100, -50, -200}, 1));
    // The constructor has rewritten the caller's own list, so the same list must not be handed to
    // a second factory: it would be moved twice.
    EXPECT_EQ((*list)[0].couchTranslation(), (Tavri::TomoSector::Position{90, 30, 230}));
    EXPECT_EQ((*list)[1].couchTranslation(), (Tavri::TomoSector::Position{90, 30, 240}));
    EXPECT_TRUE(factory.getSpecificationPoints().empty());

    const Tavri::PlanData* data = factory.getPlanData(tomo::machine(tomo::limits(), "T"));
    EXPECT_EQ(data->scaleFactor(), 5);
    EXPECT_EQ(toStdString(data->planID()), "1.2.3.4");
    EXPECT_EQ(data->sequences()[0].isoCenter(), Tavri::IsoCenter(90, 30, 230));
    // Later sectors are held relative to the first: 240 - 230 = 10.
    EXPECT_EQ(data->sequences()[0].sequence()[1].isoCenterOffset()[2], 10);
}

TEST(TomoPlanDataFactoryFormTest, RefusesCouchTranslationsThatLeaveTheSectorLimits) {
    const auto list = sectors({{0, 0, 0}, {0, 0, 2000}});
    try {
        // The offset adds 500 to z. The first sector ends at 500, the second at 2500, which the
        // sector refuses although it accepted 2000 when it was created.
        PlanDataFactory(tomoPlan({beam("T")}), list, IsoCenterTrafo({0, 0, -500}, 0));
        FAIL() << "accepted";
    } catch (const Tavri::TomoSector::Error& e) {
        EXPECT_EQ(e.type(), Tavri::TomoSector::Error::INVALID_COUCH_TRANSLATION);
    }
    // Sectors are moved one after the other, so the first keeps its new position after the second
    // has thrown. A list from a failed construction is partly moved and cannot be used again.
    EXPECT_EQ((*list)[0].couchTranslation(), (Tavri::TomoSector::Position{0, 0, 500}));
}

// From the records of a TomoTherapy plan through the calibrator and the plan's linac-style
// components to plan data of one sequence, one control point per projection boundary.
TEST(TomoPlanDataFactoryFormTest, TranslatesATomoTherapyPlanFromItsRecords) {
    // Half a minute over 31 points makes 30 projections of 1 s each, so exposures and lags are
    // equal to seconds.
    std::vector<TomoControlPoint> points = tomo::helicalPoints(31);
    for (TomoControlPoint& p : points) {
        p.sinogram[0] = 1;
        p.sinogram[5] = 0.5;
        p.isocenterPosition = {0, 0, -0.5 * p.getControlPointIndex()};
    }
    const auto tomoPlan = tomo::plan(tomo::beam(0.5, points));
    const TomoCalibrator calibrator(tomo::calibration("TOMO1", {{25, "0.2", "840", "20"}}), nullptr,
                                    "Tomo1");
    const auto sectors = calibrator.createTomoSectors(*tomoPlan);
    boost::shared_ptr<PlanComponents> plan = PlanReader::getPlanComponentsFromTomoPlan(*tomoPlan);
    // The factory finds beams by model ID, so the beams must carry the ID of the machine requested
    // below before the factory is built.
    plan->setAllBeamModelIDs("TOMO_6X");

    PlanDataFactory factory(plan, sectors, IsoCenterTrafo({-100, -100, -100}, IsoCenterTrafo::HFS));
    const Tavri::PlanData* data = factory.getPlanData(tomo::machine());
    EXPECT_EQ(data->scaleFactor(), 10);
    ASSERT_EQ(data->sequences().size(), 1u);
    const Tavri::ControlPointSequence& sequence = data->sequences()[0];
    EXPECT_EQ(sequence.isoCenter(), Tavri::IsoCenter(100, 100, 100));
    ASSERT_EQ(sequence.sequence().size(), 31u);
    const Tavri::ControlPoint& last = sequence.sequence()[30];
    const double m = 20;  // the collimator's largest retraction
    // The right bank holds exposure times m, the left bank minus the lag times m. A leaf open for
    // the whole projection has no lag and stays at 0 on the left.
    EXPECT_EQ(last.rightLeafPositions()[0], m);
    EXPECT_EQ(last.leftLeafPositions()[0], 0);
    EXPECT_DOUBLE_EQ(last.rightLeafPositions()[5], 0.5 * m);
    EXPECT_DOUBLE_EQ(last.leftLeafPositions()[5], -0.02 * m);  // 20 ms of a 1 s projection
    EXPECT_EQ(last.rightLeafPositions()[1], 0);
    // Half the 25 mm field plus the 0.2 mm correction, applied outwards on both sides.
    EXPECT_DOUBLE_EQ(last.upperYJawPosition(), 12.7);
    EXPECT_DOUBLE_EQ(last.lowerYJawPosition(), -12.7);
    // The couch moves -0.5 mm per point, so point 30 lies -15 mm from the first. The grid offset
    // of 100 is already in the isocentre and drops out here.
    EXPECT_DOUBLE_EQ(last.isoCenterOffset()[2], -15);
    // 840 per minute is 14 per second, so 30 projections of 1 s add up to 420.
    EXPECT_DOUBLE_EQ(last.cumulativeMU(), 30 * 840.0 / 60);
    // The angle at the last point is 210 degrees, 7 degrees for each of the 30 steps.
    EXPECT_EQ(last.gantryAngle().degrees(), 7.0 * 30);
}

}  // namespace
