/*
 * Checks which machines and inputs TomoPlanDataFactory accepts and how it turns sectors into plan
 * data. The refusal tests run table rows through codeOf, which reduces a call to an error code or
 * -1, so accepted and refused rows share one comparison. The encoding test follows two sectors
 * into two control points and compares them with values worked out from the inputs.
 */
#include "plancalc/translation/TomoPlanDataFactory.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosewire/ControlPointSequence.h"
#include "plancalc/translation/tests/TranslationFixtures.h"

namespace {

using Tavri::TomoPlanDataFactory;
using Tavri::TomoSector;
using Error = TomoPlanDataFactory::Error;
using F = Tavri::TestValueFactory;

// Catches the factory's own Error and nothing else, so another exception escapes and fails the
// test.
int codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.type();
    }
    return -1;
}

// Edge 10 moves together with its mirror, edge 54, in the opposite direction, so the edges stay
// symmetric and the distance from the expected edges is what counts. A shift of 0.001 mm either
// way passes, 0.0015 mm does not.
TEST(TomoPlanDataFactoryTest, AcceptsOnlyTheSixtyFourLeafCollimator) {
    const struct {
        const char* name;
        Tavri::CollimatorLimits limits;
        int code;
    } cases[] = {
        {"65 edges of 6.25 mm", tomo::limits(), -1},
        {"61 edges", tomo::limits(61), Error::LEAF_COUNT_MISMATCH},
        {"edge 10 off by 0.0015 mm", tomo::limits(65, 10, 0.0015), Error::LEAF_EDGES_MISMATCH},
        {"edge 10 off by 0.001 mm", tomo::limits(65, 10, 0.001), -1},
        {"edge 10 off by -0.001 mm", tomo::limits(65, 10, -0.001), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            codeOf([&] {
                // Built inside the lambda so that a refusal by the constructor is caught as well
                // as one by create.
                const TomoPlanDataFactory factory(tomo::machine(c.limits));
                // The plan data check the table's edges against the machine's again.
                factory.create(F::text("plan"), {tomo::sector(0, 10), tomo::sector(1, 10)}, 1);
            }),
            c.code)
            << c.name;
}

// Rows with several faults fix the order of the checks: with identifier, list and scale all bad
// the identifier is reported, and one sector with zero fractions reports the sinogram. A single
// sector is too short.
TEST(TomoPlanDataFactoryTest, RefusesEmptyIdentifiersShortSectorListsAndNoFractionsInOrder) {
    const TomoPlanDataFactory factory(tomo::machine());
    const std::vector<TomoSector> two = {tomo::sector(0, 10), tomo::sector(1, 10)};
    const std::vector<TomoSector> one = {tomo::sector(0, 10)};
    const struct {
        const char* name;
        std::string id;
        std::vector<TomoSector> sectors;
        double scale;
        int code;
    } cases[] = {
        {"valid", "plan", two, 1, -1},
        {"empty identifier and list", "", {}, 0, Error::EMPTY_PLAN_ID},
        {"one sector, no fractions", "plan", one, 0, Error::EMPTY_SINOGRAM},
        {"no sector", "plan", {}, 1, Error::EMPTY_SINOGRAM},
        {"zero fractions", "plan", two, 0, Error::INVALID_NUMBER_OF_FRACTIONS},
        {"negative fractions", "plan", two, -3, Error::INVALID_NUMBER_OF_FRACTIONS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeOf([&] { factory.create(F::text(c.id), c.sectors, c.scale); }), c.code)
            << c.name;
}

TEST(TomoPlanDataFactoryTest, EncodesLagsAndExposuresAsLeafPairsScaledToTheRetraction) {
    // The leaf retraction. Times are stored as fractions of it, lag negative on the left and
    // exposure positive on the right: leaf 1 gives -0.05 * 20 = -1 and 0.4 * 20 = 8.
    const double m = 20;
    std::vector<double> exposures(64, 0);
    std::vector<double> lags(64, 0);
    exposures[0] = 1;
    exposures[1] = 0.4;
    lags[1] = 0.05;
    const std::vector<TomoSector> sectors = {
        TomoSector(exposures, lags, 12, -11, 350, {10, 20, 30}, 0, 20, 10),
        TomoSector(exposures, lags, 13, -14, 365, {10, 20, 36.5}, 0.5, 20, 12)};
    const auto plan = TomoPlanDataFactory(tomo::machine(tomo::limits(65, 0, 0, m)))
                          .create(F::text("P"), sectors, 7);

    EXPECT_EQ(F::str(plan->planID()), "P");
    EXPECT_EQ(plan->scaleFactor(), 7);
    ASSERT_EQ(plan->sequences().size(), 1u);
    const Tavri::ControlPointSequence& sequence = plan->sequences()[0];
    EXPECT_EQ(sequence.isoCenter(), Tavri::IsoCenter(10, 20, 30));
    ASSERT_EQ(sequence.sequence().size(), 2u);
    const Tavri::ControlPoint& first = sequence.sequence()[0];
    EXPECT_EQ(first.leftLeafPositions()[0], 0);
    EXPECT_EQ(first.rightLeafPositions()[0], m);
    EXPECT_DOUBLE_EQ(first.leftLeafPositions()[1], -0.05 * m);
    EXPECT_DOUBLE_EQ(first.rightLeafPositions()[1], 0.4 * m);
    EXPECT_EQ(first.rightLeafPositions()[2], 0);
    EXPECT_EQ(first.upperYJawPosition(), 12);
    EXPECT_EQ(first.lowerYJawPosition(), -11);
    EXPECT_EQ(first.leftXJawPosition(), 0);
    EXPECT_EQ(first.rightXJawPosition(), 0);
    EXPECT_EQ(first.gantryAngle().degrees(), 350);
    EXPECT_EQ(first.collimatorAngle().degrees(), 0);
    EXPECT_EQ(first.couchAngle().degrees(), 0);
    EXPECT_EQ(first.cumulativeMU(), 0);
    EXPECT_FALSE(first.wedge());
    for (const double o : first.isoCenterOffset())
        EXPECT_EQ(o, 0);

    const Tavri::ControlPoint& second = sequence.sequence()[1];
    // The angle is kept as 365, not wrapped to 5.
    EXPECT_EQ(second.gantryAngle().degrees(), 365);
    // Time multiplied by this sector's own dose rate: 0.5 * 12 = 6, where the first sector's rate
    // of 10 would give 5.
    EXPECT_DOUBLE_EQ(second.cumulativeMU(), 6);
    // The isocentre comes from the first sector, so the second carries the difference: 36.5 - 30 =
    // 6.5.
    EXPECT_EQ(second.isoCenterOffset()[2], 6.5);
    EXPECT_EQ(F::str(second.collimatorLimits().mlcType()), "TOMO");

    ASSERT_EQ(plan->leafEdgesFromFile().size(), 65u);
    // Exact comparison works because these multiples of 6.25 have an exact binary form.
    for (std::size_t i = 0; i < 65; ++i)
        EXPECT_EQ(plan->leafEdgesFromFile()[i], -200 + 6.25 * static_cast<double>(i));
}

TEST(TomoPlanDataFactoryTest, ErrorTextsPerCode) {
    const char* const texts[] = {
        "Invalid (empty) plan data ID",
        "Invalid (empty) sinogram",
        "Invalid number of fractions",
        "Tomo MLC specification does not match BeamModel: different number of leaves",
        "Tomo MLC specification does not match BeamModel: leaf edges do not match",
        "Unknown error in TomoPlanDataFactory"};
    // The position in the table is the numeric code, so the texts must follow the enum's order.
    for (int code = 0; code < 6; ++code)
        EXPECT_STREQ(Error(static_cast<Error::ErrorType>(code)).what(), texts[code]) << code;
}

}  // namespace
