/*
 * Checks that make() refuses an incomplete factory with the message of the first missing part, and
 * that a NaN jaw retraction gets past those tests to the error of the limits themselves.
 */
#include "CommissioningLib/CollimatorLimitsFactory.h"
#include "dosewire/CollimatorLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

TEST(CollimatorLimitsFactory, RefusesUnsetPartsInOrder) {
    using Factory = Tavri::CollimatorLimitsFactory;
    // Rows add parts step by step, each stopping short of the one its message names. Row two
    // passes empty edges and row four passes NOT_SET, which shows that setting such a value still
    // counts as not set.
    struct Case {
        Factory factory;
        const char* message;
    } cases[] = {
        {Factory(), "MLC Type was not set, cannot proceed"},
        {Factory().setMlcType("M").setLeafEdges({}), "Leaf edges not set, cannot proceed"},
        {Factory().setMlcType("M").setLeafEdges({-1, 0, 1}),
         "Max. leaf retractions not set, cannot proceed"},
        {Factory()
             .setMlcType("M")
             .setLeafEdges({-1, 0, 1})
             .setMaxLeafRetractions({1, 1})
             .setMaxXJawRetraction(Factory::NOT_SET),
         "Max. X-Jaw retraction was not set, cannot proceed"},
        {Factory()
             .setMlcType("M")
             .setLeafEdges({-1, 0, 1})
             .setMaxLeafRetractions({1, 1})
             .setMaxXJawRetraction(5),
         "Max. Y-Jaw retraction was not set, cannot proceed"},
    };
    for (const Case& c : cases) {
        try {
            c.factory.make();
            ADD_FAILURE() << c.message;
        } catch (const std::logic_error& e) {
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A NaN counts as set and is left to the limits' own checks.
    EXPECT_THROW(Factory()
                     .setMlcType("M")
                     .setLeafEdges({-1, 0, 1})
                     .setMaxLeafRetractions({1, 1})
                     .setMaxXJawRetraction(std::nan(""))
                     .setMaxYJawRetraction(5)
                     .make(),
                 Tavri::CollimatorLimits::Error);
}

}  // namespace
