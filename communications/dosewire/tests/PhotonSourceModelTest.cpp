/*
 * Checks the rules by which PhotonSourceModel accepts two identifiers, twenty-one numbers and a
 * fluence profile, and how it is compared and archived. Most tests take the valid set from
 * F::sourceNumbers(), change one entry and build the model through F::source(), so the outcome
 * depends on that entry. The constructor checks the identifiers first, then the numbers, and
 * raises the first error it meets. Reading an archive can raise the same errors.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "dosewire/PhotonSourceModel.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::PhotonSourceModel;
using F = Tavri::TestValueFactory;
using E = PhotonSourceModel::Error;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Index into the twenty-one numbers, in constructor order.
enum Field {
    // Each position is an index into SourceNumbers, so inserting or moving a name shifts the ones
    // after it.
    NOMINAL_ENERGY,
    MAX_FIELD_TANGENS,
    PRIMARY_NORM,
    PRIMARY_SIGMA,
    MIN_ENERGY,
    MAX_ENERGY,
    PRIMARY_SPECTRUM,
    PRIMARY_SPECTRUM_OA_INC,
    CENTRAL_ATTENUATOR,
    PERIPHERAL_ATTENUATOR,
    ATTENUATOR_MATERIAL,
    SECONDARY_POSITION,
    SECONDARY_NORM,
    SECONDARY_SIGMA,
    SECONDARY_SPECTRUM,
    CONTAMINATION_POSITION,
    CONTAMINATION_NORM,
    CONTAMINATION_SIGMA,
    CONTAMINATION_MAX_ENERGY,
    CONTAMINATION_MEAN_ENERGY,
    PROFILE_UNIT
};

// A field that breaks its own limit gives its index plus 3: NOMINAL_ENERGY 0 gives 3, PROFILE_UNIT
// 20 gives 23. Other numbers come from limits that depend on a second field. A nominal energy of
// 5.9 is valid in itself but too low for the contamination energy, hence 21. Likewise a secondary
// position of 201 gives 18 and a contamination maximum of 1 gives 22, both reported by the later
// field.
TEST(PhotonSourceModel, RaisesTheErrorOfTheFirstFieldOutOfRange) {
    const struct {
        Field field;
        double value;
        int error;
    } cases[] = {
        {NOMINAL_ENERGY, 25, -1},
        {NOMINAL_ENERGY, 5.9, 21},  // below the contamination energy
        {NOMINAL_ENERGY, 25.1, 3},
        {NOMINAL_ENERGY, NaN, 3},
        {MAX_FIELD_TANGENS, 0.32, -1},
        {MAX_FIELD_TANGENS, 0.004, 4},
        {MAX_FIELD_TANGENS, NaN, 4},
        {PRIMARY_NORM, -0.1, 5},
        {PRIMARY_NORM, NaN, 5},
        {PRIMARY_SIGMA, 2.0002, -1},
        {PRIMARY_SIGMA, 2.0003, 6},
        {MIN_ENERGY, 0.09, 7},
        {MAX_ENERGY, 0.9, 8},
        {PRIMARY_SPECTRUM, 0, 9},
        {PRIMARY_SPECTRUM, 10, -1},
        {PRIMARY_SPECTRUM_OA_INC, 10.1, 10},
        {CENTRAL_ATTENUATOR, 2.5, 11},
        {PERIPHERAL_ATTENUATOR, 1.1, 12},
        {PERIPHERAL_ATTENUATOR, 1, -1},
        {PERIPHERAL_ATTENUATOR, NaN, 12},
        {ATTENUATOR_MATERIAL, 0.4, 13},
        {SECONDARY_POSITION, 1000, 14},
        {SECONDARY_POSITION, 201, 18},
        {SECONDARY_NORM, -1, 15},
        {SECONDARY_SIGMA, 101, 16},
        {SECONDARY_SPECTRUM, 0, 17},
        {CONTAMINATION_POSITION, 99, 18},
        {CONTAMINATION_POSITION, 100, -1},
        {CONTAMINATION_POSITION, 999.5, 18},
        {CONTAMINATION_NORM, NaN, 19},
        {CONTAMINATION_SIGMA, -1, 20},
        {CONTAMINATION_MAX_ENERGY, 6.1, 21},
        {CONTAMINATION_MAX_ENERGY, 1, 22},
        {CONTAMINATION_MEAN_ENERGY, 6, -1},
        {CONTAMINATION_MEAN_ENERGY, -0.1, 22},
        {PROFILE_UNIT, 0.01, -1},
        {PROFILE_UNIT, 0.0009, 23},
        {PROFILE_UNIT, NaN, 23},
    };
    for (const auto& c : cases) {
        // A fresh valid set for each row keeps one change from leaking into the next.
        F::SourceNumbers n = F::sourceNumbers();
        n[c.field] = c.value;
        try {
            F::source("varian", n);
            // Reached only if the model was built, so the row must expect -1.
            EXPECT_EQ(c.error, -1) << c.field << " = " << c.value << " accepted";
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error)
                << c.field << " = " << c.value << ": " << e.what();
        }
    }
}

TEST(PhotonSourceModel, IdentifiersAndVendorComeBeforeAnyNumber) {
    F::SourceNumbers bad = F::sourceNumbers();
    // This number is wrong in every row. The first four rows must still report an identifier, and
    // only the last, with both identifiers valid, gets as far as error 3.
    bad[NOMINAL_ENERGY] = 0;
    const struct {
        std::string modelID;
        std::string vendor;
        // 0 is an empty model ID, 1 an empty vendor and 2 an unknown one. Vendors are matched
        // exactly, so a capital letter or a trailing blank is enough to be refused.
        int error;
    } cases[] = {
        {"", "", 0}, {"m", "", 1}, {"m", "Varian", 2}, {"m", "varian ", 2}, {"m", "varian", 3}};
    for (const auto& c : cases) {
        try {
            // Calls the constructor directly because F::source() is given no model ID. The empty
            // profile at the end is allowed.
            PhotonSourceModel(c.modelID, c.vendor, bad[0], bad[1], bad[2], bad[3], bad[4], bad[5],
                              bad[6], bad[7], bad[8], bad[9], bad[10], bad[11], bad[12], bad[13],
                              bad[14], bad[15], bad[16], bad[17], bad[18], bad[19], bad[20], {});
            FAIL() << "accepted";
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error) << e.what();
        }
    }
    for (const char* vendor :
         {"elekta", "varian", "varianTB", "varianTB+", "varianHalcyon", "tomo", "cobalt"}) {
        EXPECT_NO_THROW(F::source(vendor)) << vendor;
    }
}

// A profile is either empty or has at least two values, each from 0 to 1.5 with both limits
// included. NaN is refused like any value out of range.
TEST(PhotonSourceModel, ProfileRule) {
    const struct {
        std::vector<double> profile;
        double unit;
        double tangens;
        bool valid;
    } cases[] = {
        {{}, 0.005, 0.2, true},          {{1.0}, 0.005, 0.2, false},
        {{1.5, 0}, 0.005, 0.2, true},    {{1.51, 1}, 0.005, 0.2, false},
        {{1, -0.01}, 0.005, 0.2, false}, {{1, NaN}, 0.005, 0.2, false},
        {{1, 1}, 0.01, 0.01, true},  // the unit may equal the tangens
    };
    for (const auto& c : cases) {
        F::SourceNumbers n = F::sourceNumbers();
        n[PROFILE_UNIT] = c.unit;
        n[MAX_FIELD_TANGENS] = c.tangens;
        try {
            const PhotonSourceModel m = F::source("varian", n, c.profile);
            EXPECT_TRUE(c.valid) << c.profile.size();
            // The values must be kept as given, without scaling or clamping.
            EXPECT_EQ(m.energyFluenceProfile(), c.profile);
        } catch (const E& e) {
            EXPECT_FALSE(c.valid) << c.profile.size();
            EXPECT_EQ(e.type(), E::INVALID_ENERGY_FLUENCE_PROFILE);
            EXPECT_STREQ(e.what(), "Energy fluence profile is invalid.");
        }
    }
    // A unit above every allowed tangens is refused as a unit first.
    F::SourceNumbers n = F::sourceNumbers();
    // 0.004 is refused as a tangens in its own right and is also smaller than the unit. The
    // tangens is checked first, so its error is the one expected.
    n[MAX_FIELD_TANGENS] = 0.004;
    n[PROFILE_UNIT] = 0.005;
    try {
        F::source("varian", n);
        FAIL() << "accepted";
    } catch (const E& e) {
        EXPECT_EQ(e.type(), E::INVALID_MAXIMUM_FIELD_TANGENS);
    }
}

TEST(PhotonSourceModel, ComparesEveryField) {
    const PhotonSourceModel a = F::source();
    EXPECT_TRUE(a == PhotonSourceModel(a));
    EXPECT_TRUE(a != F::source("elekta"));
    // The default profile is 1.0 and 0.9, so this one differs in a value and the next in its
    // length.
    EXPECT_TRUE(a != F::source("varian", F::sourceNumbers(), {1.0, 0.8}));
    EXPECT_TRUE(a != F::source("varian", F::sourceNumbers(), {}));
    for (std::size_t i = 0; i < 21; ++i) {
        F::SourceNumbers n = F::sourceNumbers();
        // A change of 0.1 percent must make the models unequal. The factory numbers have to be
        // nonzero for this, since a zero would stay the same, and must remain valid after the
        // change, or F::source() throws.
        n[i] = n[i] * 1.001;
        // These two are lowered instead, as both have an upper limit close by. Dividing by 1.001
        // undoes the raise, so a value of 6 ends at 5.994.
        if (i == CONTAMINATION_MAX_ENERGY || i == PERIPHERAL_ATTENUATOR) {
            n[i] = n[i] / 1.001 * 0.999;
        }
        EXPECT_TRUE(a != F::source("varian", n)) << i;
    }
}

TEST(PhotonSourceModel, ErrorTexts) {
    EXPECT_STREQ(E(E::EMPTY_MODEL_ID).what(),
                 "Empty string provided to PhotonSourceModel for model ID.");
    EXPECT_STREQ(E(E::INVALID_VENDOR_ID).what(),
                 "vendorID-string provided to PhotonSourceModel invalid.");
    EXPECT_STREQ(E(E::INVALID_MAXIMUM_FIELD_TANGENS).what(),
                 "Specified tangens of maximum field radius is outside allowable limits.");
    EXPECT_STREQ(E(E::INVALID_PRIMARY_SOURCE_NORM).what(),
                 "Specified primary source norm is invalid.");
    EXPECT_STREQ(E(E::INVALID_CONTAMINATION_MEAN_ENERGY).what(),
                 "Contamination mean energy is outside allowable limits.");
    EXPECT_STREQ(E(E::UNSUPPORTED_VERSION).what(),
                 "Specified version is not supported by PhotonSourceModel::serialize()");
    EXPECT_STREQ(E(static_cast<E::ErrorType>(26)).what(), "Unknown error in PhotonSourceModel");
    EXPECT_EQ(PhotonSourceModel::MAX_FLUENCE_PROFILE_VALUE, 1.5);
}

// Gives the pointer test below an object whose real type differs from the pointer's type. It is
// not registered with the archive.
class DerivedSource : public PhotonSourceModel {
public:
    explicit DerivedSource(const PhotonSourceModel& m) : PhotonSourceModel(m) {}
};

TEST(PhotonSourceModel, ArchiveRoundTripAndVersionZeroWithoutVendor) {
    const boost::shared_ptr<PhotonSourceModel> source(new PhotonSourceModel(F::source()));
    // Reading through a pointer makes the archive create the object, a different path from reading
    // into an existing one.
    const auto back = round_trip::readPointer<PhotonSourceModel>(round_trip::writePointer(source));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *source);

    const std::string hex = round_trip::bodyHex(round_trip::write(*source));
    // Tracked (01 01), version 1 (01 01), object 0 (00), then the length 6 and the letters of the
    // vendor.
    const std::string v1 = "01 01 01 01 00 01 06 76 61 72 69 61 6e ";  // ... "varian"
    // Must hold before the prefix is cut off below, or the rest would start in the middle of a
    // field.
    ASSERT_EQ(hex.substr(0, v1.size()), v1);
    PhotonSourceModel v0 = F::source();
    try {
        // Rebuilds the start as version 0 and leaves out the vendor. The read must then fail, and
        // not keep the vendor that v0 already had.
        round_trip::read(round_trip::fromBodyHex("01 01 00 00 " + hex.substr(v1.size())), v0);
        FAIL() << "read without vendor";
    } catch (const E& e) {
        EXPECT_EQ(e.type(), E::EMPTY_VENDOR_ID);
    }
}

TEST(PhotonSourceModel, ProfileIsAVectorWithoutClassInformation) {
    // The profile ends the object: count 2, item version 0, then 1.0 and 0.9 raw.
    const std::string hex = round_trip::bodyHex(round_trip::write(F::source()));
    // Each double takes eight bytes, low byte first: 1.0 ends in f0 3f and 0.9 in ec 3f.
    const std::string tail = "01 02 00 00 00 00 00 00 00 f0 3f cd cc cc cc cc cc ec 3f";
    EXPECT_EQ(hex.substr(hex.size() - tail.size()), tail);
}

// The archive looks up the real type behind the base pointer. As that type is unknown to it, it
// throws and does not write just the base part.
TEST(PhotonSourceModel, PointerToADerivedClassIsNotWritten) {
    const boost::shared_ptr<PhotonSourceModel> source(new DerivedSource(F::source()));
    try {
        round_trip::writePointer(source);
        FAIL() << "written";
    } catch (const boost::archive::archive_exception& e) {
        EXPECT_EQ(e.code, boost::archive::archive_exception::unregistered_class);
    }
}

}  // namespace
