/*
 * Checks that ImageSet turns an orientation code into its direction cosines and patient position
 * name, and that it hands back its constructor arguments unchanged. The first test calls the
 * static lookups without an object. The second builds one fully filled object, copies it and reads
 * both through the same expectations, so a member lost in copying shows up as a mismatch.
 */
#include "DesktopClientDICOM/ImageSet.h"

#include <gtest/gtest.h>

TEST(ImageSetTest, NamesTheCodesAndAnswersInvalidOutsideThem) {
    // Codes 0 to 3 are the valid ones. 4 and -1 lie just outside on either side, and both lookups
    // must answer them with "INVALID" instead of failing.
    const struct {
        int code;
        const char* orientation;
        const char* position;
    } cases[] = {{0, "1/0/0/0/1/0", "HFS"},  {1, "-1/0/0/0/-1/0", "HFP"},
                 {2, "-1/0/0/0/1/0", "FFS"}, {3, "1/0/0/0/-1/0", "FFP"},
                 {4, "INVALID", "INVALID"},  {-1, "INVALID", "INVALID"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ImageSet::orientationText(c.code), c.orientation) << c.code;
        EXPECT_EQ(ImageSet::patientPositionName(c.code), c.position) << c.code;
    }
}

TEST(ImageSetTest, KeepsEveryFieldAndCopiesIndependently) {
    // The orientation text holds the cosines of code 0 while the code passed is 3, so the object
    // has to keep both as given and not derive one from the other.
    const ImageSet s("Name^P", "PID", "19700101", "F", "1.2.3", "20260101", "101010", "S7", "1.2.4",
                     "20260102", "111111", "ACC", "-1\\-2\\-3", "1\\0\\0\\0\\1\\0", "FFP", "1.2.5",
                     "Model", "Station", "Description", "Kernel", {"u1", "u2"}, 3, 3, -1.0, -2.0,
                     -3.0, 0.5, 0.75, {-3.0, -1.0});
    const ImageSet copy(s);
    for (const ImageSet* r : {&s, &copy}) {
        EXPECT_EQ(r->getPatientName(), "Name^P");
        EXPECT_EQ(r->getPatientID(), "PID");
        EXPECT_EQ(r->getPatientBirthDate(), "19700101");
        EXPECT_EQ(r->getPatientSex(), "F");
        EXPECT_EQ(r->getStudyInstanceUID(), "1.2.3");
        EXPECT_EQ(r->getStudyDate(), "20260101");
        EXPECT_EQ(r->getStudyTime(), "101010");
        EXPECT_EQ(r->getStudyID(), "S7");
        EXPECT_EQ(r->getSeriesInstanceUID(), "1.2.4");
        EXPECT_EQ(r->getSeriesDate(), "20260102");
        EXPECT_EQ(r->getSeriesTime(), "111111");
        EXPECT_EQ(r->getAccessionNumber(), "ACC");
        EXPECT_EQ(r->getImagePositionPatientText(), "-1\\-2\\-3");
        EXPECT_EQ(r->getImageOrientationPatientText(), "1\\0\\0\\0\\1\\0");
        EXPECT_EQ(r->getPatientPositionText(), "FFP");
        EXPECT_EQ(r->getFrameOfReferenceUID(), "1.2.5");
        EXPECT_EQ(r->getManufacturerModelName(), "Model");
        EXPECT_EQ(r->getStationName(), "Station");
        EXPECT_EQ(r->getStudyDescription(), "Description");
        EXPECT_EQ(r->getConvolutionKernel(), "Kernel");
        EXPECT_EQ(r->getSOPInstanceUIDs(), (std::vector<std::string>{"u1", "u2"}));
        EXPECT_EQ(r->getOrientation(), 3);
        EXPECT_EQ(r->getPatientPosition(), 3);
        EXPECT_EQ(r->getImagePosition(), (std::array<double, 3>{-1.0, -2.0, -3.0}));
        EXPECT_EQ(r->getPixelSpacing(), (std::array<double, 2>{0.5, 0.75}));
        EXPECT_EQ(r->getSlicePositions(), (std::vector<double>{-3.0, -1.0}));
    }
    // The getter returns a reference, so differing addresses show that the copy owns its own
    // string.
    EXPECT_NE(&s.getPatientName(), &copy.getPatientName());
}
