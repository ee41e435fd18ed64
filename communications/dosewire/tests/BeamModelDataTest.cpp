/*
 * Checks the value object that bundles a machine specification, a collimator transmission and a
 * source model. Valid parts come from the test value factory, and the tests then alter single
 * parts or numbers to see whether construction, copying, comparison and archiving notice. Failures
 * in construction are expected as typed errors with fixed texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosewire/BeamModelData.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::BeamModelData;
using F = Tavri::TestValueFactory;
using E = BeamModelData::Error;

TEST(BeamModelData, RefusesPartsOfDifferentCollimatorTypes) {
    try {
        // Both parts are valid on their own; what clashes is the type "MLC" against "MLC2".
        BeamModelData(F::machine("Linac_6MV", "MLC"), F::transmission("MLC2"), F::source());
        FAIL() << "accepted";
    } catch (const E& e) {
        EXPECT_EQ(e.type(), E::MLC_TYPE_MISMATCH);
        EXPECT_STREQ(e.what(),
                     "Internal inconsistency of MachineSpecification- and "
                     "CollimatorTransmission-objects passed to BeamModelData constructor");
    }
}

TEST(BeamModelData, PartsArePrivateCopies) {
    BeamModelData a = F::beamModel();
    const BeamModelData copy(a);
    BeamModelData assigned = F::beamModel("Other");
    assigned = a;
    // The update comes after both copies were made, so a receipt number of 0 in them shows that
    // they do not share parts with the source. In the source itself the update also reaches the
    // machine specification.
    a.updateReceiptNmbr(7);
    EXPECT_EQ(a.receiptNmbr(), 7u);
    EXPECT_EQ(a.machineSpecification().receiptNmbr(), 7u);
    EXPECT_EQ(copy.receiptNmbr(), 0u);
    EXPECT_EQ(assigned.receiptNmbr(), 0u);
    EXPECT_NE(&copy.machineSpecification(), &a.machineSpecification());
    EXPECT_EQ(assigned.modelID(), "Linac_6MV");
    // An assignment that released its own parts before copying would lose the model ID here.
    assigned = assigned;
    EXPECT_EQ(assigned.modelID(), "Linac_6MV");
}

TEST(BeamModelData, EqualWhenAllPartsAre) {
    const BeamModelData a = F::beamModel();
    EXPECT_TRUE(a == F::beamModel());
    EXPECT_FALSE(a == F::beamModel("Other"));
    EXPECT_FALSE(a == BeamModelData(F::machine(), F::transmission(), F::source("elekta")));
    F::TransmissionNumbers n = F::transmissionNumbers();
    // 999 is still an accepted value for number 0, so construction succeeds and the comparison has
    // to find the difference.
    n[0] = 999;
    EXPECT_FALSE(a == BeamModelData(F::machine(), F::transmission("MLC", n), F::source()));
}

TEST(BeamModelData, ErrorTexts) {
    const std::vector<std::string> texts = {
        "No valid MachineSpecification could be created based on the MachineSpecification "
        "object passed to BeamModelData constructor",
        "No valid PhotonSourceModel could be created based on the PhotonSourceModel object "
        "passed to BeamModelData constructor",
        "No valid CollimatorTransmission could be created based on the CollimatorTransmission "
        "object passed to BeamModelData constructor",
        "Internal inconsistency of MachineSpecification- and CollimatorTransmission-objects "
        "passed to BeamModelData constructor",
        "Specified version is not supported by BeamModelData::serialize()",
        "Unknown error in BeamModelData"};
    // The position in the list is the error number: i = 3 must give the type mismatch text.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(E(static_cast<E::ErrorType>(i)).what(), texts[i]) << i;
    }
}

TEST(BeamModelData, ArchiveRoundTripThroughSharedPointer) {
    boost::shared_ptr<BeamModelData> model(new BeamModelData(F::beamModel()));
    // A new model has receipt number 0, so reading back 9 proves that the number travelled through
    // the archive.
    model->updateReceiptNmbr(9);
    const auto back = round_trip::readPointer<BeamModelData>(round_trip::writePointer(model));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *model);
    EXPECT_EQ(back->receiptNmbr(), 9u);
}

}  // namespace
