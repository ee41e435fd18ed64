#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "dosewire/UncertaintyContainer.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::UncertaintyContainer;
using F = Tavri::TestValueFactory;
using U = UncertaintyContainer::CalculationUncertainty;

TEST(UncertaintyContainer, RefusesValuesOutsideOneToSix) {
    for (int value : {0, 7, -1, 100}) {
        try {
            UncertaintyContainer u(static_cast<U>(value));
            FAIL() << value << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Unknown uncertainty value: " + std::to_string(value));
        }
    }
}

TEST(UncertaintyContainer, NamesEveryLevel) {
    const char* names[] = {"FAST", "EXTRA_FINE", "EXTRA_FAST", "FINE", "COMMISSIONING", "ULTIMATE"};
    for (int value = 1; value <= 6; ++value) {
        EXPECT_EQ(F::str(UncertaintyContainer(static_cast<U>(value)).toString()), names[value - 1]);
    }
    EXPECT_EQ(UncertaintyContainer().get(), UncertaintyContainer::EXTRA_FAST);
}

TEST(UncertaintyContainer, StringizingAnAssignedUnknownValueIsALogicError) {
    // Assignment copies without a check; only the string conversion notices.
    struct Raw {
        U value;
    } raw{static_cast<U>(9)};
    UncertaintyContainer u;
    static_assert(sizeof(u) == sizeof(raw), "one enumerator member");
    std::memcpy(static_cast<void*>(&u), &raw, sizeof raw);
    try {
        u.toString();
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Cannot stringize unknown uncertainty value: 9");
    }
}

TEST(UncertaintyContainer, OrdersInThreeRanks) {
    using C = UncertaintyContainer;
    const struct {
        U a;
        U b;
        bool less;
    } cases[] = {{C::FAST, C::FINE, true},           {C::EXTRA_FAST, C::FAST, true},
                 {C::EXTRA_FAST, C::ULTIMATE, true}, {C::FAST, C::COMMISSIONING, true},
                 {C::FINE, C::EXTRA_FINE, false},    {C::FINE, C::FAST, false},
                 {C::FAST, C::FAST, false},          {C::EXTRA_FAST, C::EXTRA_FAST, false},
                 {C::ULTIMATE, C::EXTRA_FAST, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(C(c.a) < C(c.b), c.less) << c.a << " < " << c.b;
    }
}

TEST(UncertaintyContainer, ArchiveReadUsesTheValidatingConstructor) {
    UncertaintyContainer back;
    // not tracked, version 0, value 4
    EXPECT_EQ(
        round_trip::bodyHex(round_trip::write(UncertaintyContainer(UncertaintyContainer::FINE))),
        "00 00 01 04");
    round_trip::read(round_trip::fromBodyHex("00 00 01 06"), back);
    EXPECT_EQ(back.get(), UncertaintyContainer::ULTIMATE);
    EXPECT_THROW(round_trip::read(round_trip::fromBodyHex("00 00 00"), back),
                 std::invalid_argument);
    EXPECT_THROW(round_trip::read(round_trip::fromBodyHex("00 00 01 07"), back),
                 std::invalid_argument);
}

}  // namespace
