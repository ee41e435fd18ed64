/*
 * Nests two captures to show that a message lands in the innermost live one alone, that the outer
 * one takes over again when the inner ends, and that std::cerr finally gets its own buffer back.
 */
#include "DesktopClientDICOM/DcmtkLogCapture.h"

#include <dcmtk/dcmdata/dctypes.h>
#include <gtest/gtest.h>

#include <iostream>

TEST(DcmtkLogCaptureTest, KeepsTheLibrarysMessagesOffTheErrorStreamUntilItEnds) {
    std::streambuf* const before = std::cerr.rdbuf();
    {
        const DcmtkLogCapture outer;
        {
            const DcmtkLogCapture inner;
            DCMDATA_WARN("inner message");
            EXPECT_NE(inner.text().find("inner message"), std::string::npos);
        }
        DCMDATA_ERROR("outer message");
        EXPECT_NE(outer.text().find("outer message"), std::string::npos);
        EXPECT_EQ(outer.text().find("inner message"), std::string::npos);
        EXPECT_NE(std::cerr.rdbuf(), before);
    }
    EXPECT_EQ(std::cerr.rdbuf(), before);
}
