#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <cstring>
#include <string>

#include "dosewire/BeamInfo.h"
#include "dosewire/ControlPoint.h"
#include "dosewire/DoseResult.h"
#include "dosewire/RequestID.h"
#include "dosewire/UserCredentials.h"
#include "dosewire/tests/ArchiveBytes.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using namespace Tavri;
using archive_bytes::bodyHex;
using archive_bytes::fromHex;
using archive_bytes::header;
using archive_bytes::toHex;
using F = TestValueFactory;

TEST(ValueWireLayout, RequestIDGoldenBytes) {
    const RequestID id = F::requestID("R1", "P", "PL", "B", "D", 300);
    EXPECT_EQ(bodyHex(id),
              "01 01 00 00 "
              "00 00 01 02 00 52 31 "
              "01 01 00 50 01 02 00 50 4c 01 01 00 42 01 01 00 44 "
              "02 2c 01");
}

TEST(ValueWireLayout, TrackedObjectsCarryIncreasingObjectIdentifiers) {
    const RequestID a = F::requestID("A", "P", "PL", "B", "D", 1);
    const RequestID b = F::requestID("B", "P", "PL", "B", "D", 2);
    const std::string one = bodyHex(a);
    const std::string both = bodyHex(a, b);
    // The second object: no preamble, object identifier 1, arrays without preambles.
    EXPECT_EQ(both, one +
                        " 01 01 01 01 00 42 01 01 00 50 01 02 00 50 4c 01 01 00 42 01 01 00 44 "
                        "01 02");
}

TEST(ValueWireLayout, EmptyUserCredentialsAreWrittenAndRead) {
    const UserCredentials empty;
    // Tracking flag 1 (01 01), version 0, object id 0, then the empty array.
    EXPECT_EQ(bodyHex(empty), "01 01 00 00 00 00 00 00");
    UserCredentials back(F::text("someone"));
    archive_bytes::read(fromHex("01 01 00 00 00 00 00 00"), back);
    EXPECT_FALSE(back.isValid());
}

TEST(ValueWireLayout, BeamInfoOfVersionZeroReadsWithReceiptNumberZero) {
    BeamInfo info(F::text("BM"), F::text("N"), F::text("6"), F::text("2020"),
                  UserCredentials(F::text("owner")));
    info.updateReceiptNmbr(7);
    const std::string v1 = archive_bytes::write(info).substr(header().size());
    // Version 1: tracking 1, version 1, object id 0, receipt 7, then the texts.
    ASSERT_EQ(toHex(v1.substr(0, 7)), "01 01 01 01 00 01 07");
    BeamInfo back = info;
    archive_bytes::read(fromHex("01 01 00 00") + v1.substr(7), back);
    EXPECT_EQ(back.receiptNmbr(), 0u);
    EXPECT_EQ(F::str(back.beamModelID()), "BM");
    try {
        archive_bytes::read(fromHex("01 01 01 02") + v1.substr(4), back);
        FAIL();
    } catch (const BeamInfo::Error& e) {
        EXPECT_STREQ(e.what(), "Specified version is not supported by BeamInfo::serialize()");
    }
}

class ControlPointVersions : public ::testing::Test {
protected:
    void SetUp() override {
        const CollimatorLimits limits = F::standardLimits();
        const ControlPoint open(limits);
        const double offset[] = {1, 2, 3};
        point_ = new ControlPoint(limits, open.leftLeafPositions(), open.rightLeafPositions(),
                                  open.leftXJawPosition(), open.rightXJawPosition(),
                                  open.upperYJawPosition(), open.lowerYJawPosition(),
                                  Array<double>(offset, offset + 3), 0, 0, 0, 10, true);
        v2_ = archive_bytes::write(*point_).substr(header().size());
    }
    void TearDown() override { delete point_; }

    // Version 2: preamble 00 01 02, offset array (preamble 00 00, count 01 03, item version
    // 00, three doubles), wedge 01 01, then the members of version 0.
    std::string membersOfVersionZero() const { return v2_.substr(3 + 2 + 3 + 24 + 2); }

    ControlPoint* point_ = nullptr;
    std::string v2_;
};

TEST_F(ControlPointVersions, CurrentVersionRoundTrips) {
    ASSERT_EQ(toHex(v2_.substr(0, 8)), "00 01 02 00 00 01 03 00");
    ASSERT_EQ(toHex(v2_.substr(32, 2)), "01 01");
    ControlPoint back = *point_;
    archive_bytes::read(v2_, back);
    EXPECT_TRUE(back == *point_);
    EXPECT_EQ(back.isoCenterOffset()[2], 3.0);
}

TEST_F(ControlPointVersions, VersionZeroReadsWithoutOffsetOrWedge) {
    ControlPoint back = *point_;
    archive_bytes::read(fromHex("00 00 00 00") + membersOfVersionZero(), back);
    EXPECT_FALSE(back.wedge());
    ASSERT_EQ(back.isoCenterOffset().size(), 3u);
    EXPECT_EQ(back.isoCenterOffset()[0], 0.0);
    EXPECT_EQ(back.isoCenterOffset()[2], 0.0);
    EXPECT_EQ(back.cumulativeMU(), 10.0);
}

TEST_F(ControlPointVersions, VersionOneReadsTheWedgeWithoutOffset) {
    ControlPoint back = *point_;
    archive_bytes::read(fromHex("00 01 01 01 01 00 00") + membersOfVersionZero(), back);
    EXPECT_TRUE(back.wedge());
    EXPECT_EQ(back.isoCenterOffset()[1], 0.0);
}

TEST_F(ControlPointVersions, VersionThreeIsRefused) {
    ControlPoint back = *point_;
    try {
        archive_bytes::read(fromHex("00 01 03") + v2_.substr(3), back);
        FAIL();
    } catch (const ControlPoint::Error& e) {
        EXPECT_STREQ(e.what(), "Specified version is not supported by ControlPoint::serialize().");
    }
}

TEST(ValueWireLayout, DoseResultRoundTripsWithItsGrid) {
    CubicArray<float> volume(5, 6, 3, 0.0f);
    for (std::size_t n = 0; n < volume.size(); ++n) {
        volume[n] = 0.25f * static_cast<float>(n);
    }
    const DoseResult result(F::requestID("R", "P", "PL", "B", "D", 9),
                            MCCalibrationMethod(MCCalibrationMethod::DOSE_TO_MEDIUM),
                            UncertaintyContainer(), DoseGrid(volume, GridSize(2, 2, 2)));
    const std::string body = archive_bytes::write(result).substr(header().size());
    // DoseResult: tracked, version 0, object id 0; then the request identity (tracked, id 1).
    EXPECT_EQ(toHex(body.substr(0, 9)), "01 01 00 00 01 01 00 01 01");
    DoseResult back = result;
    archive_bytes::read(body, back);
    EXPECT_EQ(back.requestID().myID(), 9u);
    EXPECT_EQ(back.calibrationMethod(), result.calibrationMethod());
    EXPECT_EQ(back.dose().gridSize(), GridSize(2, 2, 2));
    EXPECT_EQ(std::memcmp(back.dose().grid().begin(), volume.begin(), volume.size() * 4), 0);
}

}  // namespace
