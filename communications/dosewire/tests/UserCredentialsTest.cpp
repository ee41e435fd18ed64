#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "dosewire/UserCredentials.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::Array;
using Tavri::UserCredentials;
using F = Tavri::TestValueFactory;

const std::string kWildcard("\x3D\x9E\x47\xB5", 4);

// Restores the library-wide wildcard after each test.
class UserCredentialsTest : public testing::Test {
protected:
    void TearDown() override {
        UserCredentials::setWildcardIdentifier(UserCredentials::defaultWildcardIdentifier());
    }
};

TEST_F(UserCredentialsTest, EmptyIdentifierIsRefused) {
    try {
        UserCredentials c{Array<char>()};
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The given identifier was empty.");
    }
    EXPECT_FALSE(UserCredentials().isValid());
    EXPECT_TRUE(UserCredentials(F::text("x")).isValid());
}

struct CompareCase {
    const char* name;
    std::string left;  // empty: default-built
    std::string right;
    bool equal;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

class UserCredentialsComparison : public testing::TestWithParam<CompareCase> {
protected:
    void TearDown() override {
        UserCredentials::setWildcardIdentifier(UserCredentials::defaultWildcardIdentifier());
    }
};

UserCredentials make(const std::string& s) {
    return s.empty() ? UserCredentials() : UserCredentials(F::text(s));
}

TEST_P(UserCredentialsComparison, FollowsIdentityRules) {
    const CompareCase& c = GetParam();
    const UserCredentials left = make(c.left);
    const UserCredentials right = make(c.right);
    EXPECT_EQ(left == right, c.equal);
    EXPECT_EQ(left != right, !c.equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserCredentialsComparison,
    testing::Values(CompareCase{"SameIdentifier", "client-a", "client-a", true},
                    CompareCase{"DifferentIdentifier", "client-a", "client-b", false},
                    CompareCase{"PrefixDiffers", "client", "client-a", false},
                    CompareCase{"EmptyLeftDiffersFromItself", "", "", false},
                    CompareCase{"EmptyLeftDiffersFromAny", "", "client-a", false},
                    CompareCase{"EmptyRightDiffers", "client-a", "", false},
                    CompareCase{"WildcardLeftEqualsAny", kWildcard, "client-a", true},
                    CompareCase{"WildcardLeftEqualsEmpty", kWildcard, "", true},
                    CompareCase{"WildcardRightEqualsAny", "client-a", kWildcard, true},
                    CompareCase{"WildcardRightNotForEmptyLeft", "", kWildcard, false},
                    CompareCase{"WildcardPrefixIsNoWildcard", kWildcard + "x", "client-a", false}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

TEST_F(UserCredentialsTest, WildcardIsASettingWithTheHistoricDefault) {
    EXPECT_EQ(F::str(UserCredentials::wildcardIdentifier()), kWildcard);
    EXPECT_EQ(F::str(UserCredentials::defaultWildcardIdentifier()), kWildcard);

    UserCredentials::setWildcardIdentifier(F::text("admin-key"));
    EXPECT_TRUE(UserCredentials(F::text("admin-key")) == UserCredentials(F::text("other")));
    EXPECT_FALSE(UserCredentials(F::text(kWildcard)) == UserCredentials(F::text("other")));

    UserCredentials::setWildcardIdentifier(Array<char>());
    EXPECT_FALSE(UserCredentials(F::text(kWildcard)) == UserCredentials(F::text("other")));
    EXPECT_TRUE(UserCredentials(F::text("other")) == UserCredentials(F::text("other")));
}

TEST_F(UserCredentialsTest, ArchiveKeepsEvenAnEmptyIdentifier) {
    const UserCredentials empty;
    // tracked, version 0, object 0, then the identifier as an empty array of characters
    EXPECT_EQ(round_trip::bodyHex(round_trip::write(empty)), "01 01 00 00 00 00 00 00");
    UserCredentials back(F::text("x"));
    round_trip::read(round_trip::write(empty), back);
    EXPECT_FALSE(back.isValid());
    round_trip::read(round_trip::write(UserCredentials(F::text(kWildcard))), back);
    EXPECT_EQ(F::str(back.Identifier()), kWildcard);
}

TEST_F(UserCredentialsTest, UnknownVersionIsARuntimeError) {
    UserCredentials back;
    try {
        round_trip::read(round_trip::fromBodyHex("01 01 01 01 00 00 00 00"), back);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Error while serializing an object of class UserCredentialsSerializer, "
                     "unknown version 1");
    }
}

}  // namespace
