/*
 * Checks the description of how a collimator transmits radiation: a type and eighteen numbers,
 * each with its own permitted range and error. The tests start from a valid set of numbers
 * supplied by the factory and change single entries by index. The last test cuts bytes out of a
 * current archive to obtain one of version 0, which has no jaw shifts.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "dosewire/CollimatorTransmission.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::CollimatorTransmission;
using F = Tavri::TestValueFactory;
using E = CollimatorTransmission::Error;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Index into the eighteen numbers: 0 source-isocentre distance ... 17 leaf shift.
enum Field {
    SID,
    MLC_PLANE,
    Y_JAW_PLANE,
    X_JAW_PLANE,
    LEAF_HEIGHT,
    X_JAW_HEIGHT,
    Y_JAW_HEIGHT,
    LEAF_EDGE_WIDTH,
    LEAF_GAP_WIDTH,
    LEAF_END,
    X_JAW_END,
    Y_JAW_END,
    X_SCATTER,
    Y_SCATTER,
    MLC_SCATTER,
    X_SHIFT,
    Y_SHIFT,
    LEAF_SHIFT
};

// The error number is the field index plus one, because 0 stands for the empty type: the source
// distance at index 0 raises 1 and the leaf shift at index 17 raises 18.
TEST(CollimatorTransmission, RaisesTheErrorOfTheFirstFieldOutOfRange) {
    // The cases sit on or just beside the limits, which differ in kind. A distance of 2000 is
    // accepted but a plane at 1000 is not; a jaw height may be 0 but the leaf height may not. A
    // leaf end must keep away from zero, so 0.00009 fails with either sign, and it may reach
    // -1.0001 but not 4. Scatter may equal 0.1, and shifts may equal 1 or -1.
    const struct {
        Field field;
        double value;
        int error;
    } cases[] = {
        {SID, 2000, -1},
        {SID, 2000.5, 1},
        {SID, 0, 1},
        {SID, NaN, 1},
        {MLC_PLANE, 1000, 2},
        {MLC_PLANE, 999.9, -1},
        {MLC_PLANE, 0, 2},
        {Y_JAW_PLANE, 1000, 3},
        {X_JAW_PLANE, -1, 4},
        {X_JAW_PLANE, NaN, 4},
        {LEAF_HEIGHT, 0, 5},
        {LEAF_HEIGHT, 150, -1},
        {LEAF_HEIGHT, 150.1, 5},
        {X_JAW_HEIGHT, 0, -1},
        {X_JAW_HEIGHT, 350.1, 6},
        {Y_JAW_HEIGHT, -0.1, 7},
        {LEAF_EDGE_WIDTH, 1.5, -1},
        {LEAF_EDGE_WIDTH, 1.6, 8},
        {LEAF_GAP_WIDTH, 0.6, 9},
        {LEAF_GAP_WIDTH, NaN, 9},
        {LEAF_END, 0, 10},
        {LEAF_END, 0.00009, 10},
        {LEAF_END, -0.00009, 10},
        {LEAF_END, -1.0001, -1},
        {LEAF_END, -1.0002, 10},
        {LEAF_END, 3.999, -1},
        {LEAF_END, 4, 10},
        {LEAF_END, NaN, 10},
        {X_JAW_END, 0, 11},
        {Y_JAW_END, 4, 12},
        {X_SCATTER, 0.11, 13},
        {Y_SCATTER, -0.01, 14},
        {MLC_SCATTER, 0.1, -1},
        {MLC_SCATTER, NaN, 15},
        {X_SHIFT, -1, -1},
        {X_SHIFT, -1.01, 16},
        {Y_SHIFT, 1.01, 17},
        {LEAF_SHIFT, NaN, 18},
        {LEAF_SHIFT, 1, -1},
    };
    for (const auto& c : cases) {
        // Fresh valid numbers for every case, so that only the field under test can raise an
        // error.
        F::TransmissionNumbers n = F::transmissionNumbers();
        // The enumerator serves directly as the subscript, so its order must match the order of
        // the factory's numbers.
        n[c.field] = c.value;
        try {
            F::transmission("MLC", n);
            EXPECT_EQ(c.error, -1) << c.field << " = " << c.value << " accepted";
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error)
                << c.field << " = " << c.value << ": " << e.what();
        }
    }
}

TEST(CollimatorTransmission, EmptyTypeComesFirst) {
    F::TransmissionNumbers n = F::transmissionNumbers();
    // A negative distance would raise error 1 on its own; getting the type error shows that the
    // type is checked before it.
    n[SID] = -1;
    try {
        F::transmission("", n);
        FAIL() << "accepted";
    } catch (const E& e) {
        EXPECT_EQ(e.type(), E::EMPTY_MLC_TYPE);
        EXPECT_STREQ(e.what(), "Empty string provided to CollimatorTransmission for MLC type.");
    }
}

TEST(CollimatorTransmission, ComparesEveryField) {
    const CollimatorTransmission a = F::transmission();
    EXPECT_TRUE(a == CollimatorTransmission(a));
    EXPECT_TRUE(a != F::transmission("MLC2"));
    for (std::size_t i = 0; i < 18; ++i) {
        F::TransmissionNumbers n = F::transmissionNumbers();
        // Scaling by 0.999 changes a number yet keeps it under its upper limit, for example 1000
        // becomes 999. Zero would stay zero when scaled, so it is replaced by 0.001.
        n[i] = n[i] == 0 ? 0.001 : n[i] * 0.999;
        EXPECT_TRUE(a != F::transmission("MLC", n)) << i;
    }
}

TEST(CollimatorTransmission, ErrorTextsOfTheVersionAndUnknownNumbers) {
    EXPECT_STREQ(E(E::UNSUPPORTED_VERSION).what(),
                 "Specified version is not supported by CollimatorTransmission::serialize()");
    EXPECT_STREQ(E(E::INVALID_LEAF_END_CORRECTION).what(),
                 "Specified leaf end correction was not valid");
    EXPECT_STREQ(E(E::INVALID_LEAF_SHIFT).what(), "Specified leaf shift was not valid");
    EXPECT_STREQ(E(static_cast<E::ErrorType>(20)).what(),
                 "Unknown error in CollimatorTransmission");
}

TEST(CollimatorTransmission, VersionZeroReadsUnshiftedJaws) {
    F::TransmissionNumbers n = F::transmissionNumbers();
    // Shifts other than zero are needed here, since zero is what version 0 must produce.
    n[X_SHIFT] = 0.5;
    n[Y_SHIFT] = -0.25;
    const CollimatorTransmission t = F::transmission("MLC", n);
    CollimatorTransmission back = F::transmission("x");
    round_trip::read(round_trip::write(t), back);
    EXPECT_TRUE(back == t);

    const std::string hex = round_trip::bodyHex(round_trip::write(t));
    const std::string v1 = "01 01 01 01 00 ";  // tracked, version 1, object 0
    ASSERT_EQ(hex.substr(0, v1.size()), v1);
    // Skips the two shifts, which directly follow the preamble: 2 numbers of 8 bytes, with 3
    // characters per byte in the hex text, make 48 characters.
    const std::string afterShifts = hex.substr(v1.size() + 2 * 8 * 3);
    round_trip::read(round_trip::fromBodyHex("01 01 00 00 " + afterShifts), back);
    // The target still held 0.5 and -0.25 from the round trip above, so zeros prove that reading
    // an old archive resets the shifts instead of leaving them alone.
    EXPECT_EQ(back.xJawShift(), 0);
    EXPECT_EQ(back.yJawShift(), 0);
    // The type and the final number being right shows that the remaining fields were read from the
    // correct positions.
    EXPECT_EQ(back.mlcType(), "MLC");
    EXPECT_EQ(back.leafShift(), 0);
}

}  // namespace
