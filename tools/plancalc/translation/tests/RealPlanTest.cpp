// The IMRT plan of the example data set, read by the RT Plan reader and translated against
// machines built like the calculation server's; every resulting plan data goes through the
// archive and back, and through the independent Python decoder, which also derives the
// expected control points from the DICOM file itself.

#include <boost/make_shared.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "dosewire/ArrayText.h"
#include "dosewire/ControlPointSequence.h"
#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"
#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/translation/PlanDataFactory.h"
#include "plancalc/translation/tests/PlanFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TempDir.h"

namespace {

// The numbers stay text because the same characters go into the dictionary XML, the machine, the
// expected description and the arguments of the Python check.
struct Model {
    std::string energy;  // whole MV, the machine's energy text
    std::string beamModelID;
    std::string doseCalibration;
};

// One calibration is 1 and the other is not, which covers both the empty and the filled
// corrections description.
const Model MODELS[] = {{"6", "TX_6X", "1"}, {"10", "TX_10X", "1.02"}};
// The factory and the Python check both get this corner; if they differed, the expected positions
// would be shifted against the translated ones.
const std::array<double, 3> GRID_CORNER = {-250.5, -480.25, -120};

std::string number(double v) {
    char text[32];
    // Seventeen significant digits bring any finite double back unchanged: 0.1 is written as
    // 0.10000000000000001. The longest result, with sign, point and a three-digit exponent, takes
    // 24 characters and fits the buffer.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string numbers(const Tavri::Array<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? "," : "") + number(values[i]);
    return out + "]";
}

// The values of the plan data as JSON, doubles in full precision.
std::string json(const Tavri::PlanData& plan) {
    // Jaws and angles are plain arrays, so position alone carries the meaning: left X, right X,
    // upper Y, lower Y, and then gantry, collimator, couch. A reader of this text has to keep to
    // that order.
    std::ostringstream out;
    out << "{\"planID\":\"" << Tavri::toStdString(plan.planID())
        << "\",\"scaleFactor\":" << number(plan.scaleFactor())
        << ",\"leafEdgesFromFile\":" << numbers(plan.leafEdgesFromFile()) << ",\"sequences\":[";
    for (std::size_t s = 0; s < plan.sequences().size(); ++s) {
        const Tavri::ControlPointSequence& sequence = plan.sequences()[s];
        const Tavri::IsoCenter& iso = sequence.isoCenter();
        out << (s ? "," : "") << "{\"isoCenter\":[" << number(iso.xLocation()) << ","
            << number(iso.yLocation()) << "," << number(iso.zLocation()) << "],\"sequence\":[";
        for (std::size_t i = 0; i < sequence.sequence().size(); ++i) {
            const Tavri::ControlPoint& p = sequence.sequence()[i];
            out << (i ? "," : "") << "{\"isoCenterOffset\":" << numbers(p.isoCenterOffset())
                << ",\"wedge\":" << (p.wedge() ? "true" : "false")
                << ",\"left\":" << numbers(p.leftLeafPositions())
                << ",\"right\":" << numbers(p.rightLeafPositions()) << ",\"jaws\":["
                << number(p.leftXJawPosition()) << "," << number(p.rightXJawPosition()) << ","
                << number(p.upperYJawPosition()) << "," << number(p.lowerYJawPosition())
                << "],\"angles\":[" << number(p.gantryAngle().degrees()) << ","
                << number(p.collimatorAngle().degrees()) << "," << number(p.couchAngle().degrees())
                << "],\"cumulativeMU\":" << number(p.cumulativeMU()) << "}";
        }
        out << "]}";
    }
    out << "]}";
    return out.str();
}

// The entries are generated from MODELS, so the dictionary cannot drift from the IDs and
// corrections that the test expects later.
std::string beamModelDictionary() {
    std::string entries;
    for (const Model& m : MODELS)
        entries += "<Entry TreatmentMachineName=\"txmachine\" NominalBeamEnergy=\"" + m.energy +
                   "\" BeamModelID=\"" + m.beamModelID + "\" DoseCalibrationCorrection=\"" +
                   m.doseCalibration + "\"/>\n";
    return "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n" + entries +
           "</BeamModelMatch></BeamModelDictionary>\n";
}

TEST(RealPlanTest, TranslatesTheExampleIMRTPlanAndTheIndependentDecoderAgrees) {
    TempDir dir;
    LogCapture log;
    boost::shared_ptr<PlanComponents> plan =
        PlanReader::getPlanComponents(std::string(DOSVARA_RT_EXAMPLE_DIR) + "/rtplan.dcm");
    // The model IDs and calibrations have to be on the beams before the factory is built from the
    // plan, since the machines below are told apart by those IDs.
    plan->setBeamModelID(*DictionaryReader::readBeamModelMatch(
        dir.write("BeamModelDictionary.xml", beamModelDictionary())));
    // Drops what reading the file and the dictionary logged, so that the warning check at the end
    // covers the translation alone.
    log.clear();
    PlanDataFactory factory(plan, IsoCenterTrafo(GRID_CORNER, IsoCenterTrafo::HFS), 1.0, true,
                            true);

    std::vector<std::string> argv = {
        "/usr/bin/python3",
        DOSVARA_TRANSLATED_PLAN_CHECK,
        DOSVARA_WIRE_DECODER_DIR,
        dir.str(),
        std::string(DOSVARA_RT_EXAMPLE_DIR) + "/rtplan.dcm",
        number(GRID_CORNER[0]) + "," + number(GRID_CORNER[1]) + "," + number(GRID_CORNER[2])};
    std::size_t sequences = 0;
    for (const Model& m : MODELS) {
        const Tavri::MachineSpecification machine =
            fixtures::machine(m.beamModelID, m.energy, fixtures::millenniumLimits());
        const Tavri::PlanData& data = *factory.getPlanData(machine);
        sequences += data.sequences().size();
        // A correction of 1 leaves the description empty. Otherwise it is printed with six
        // decimals, so 1.02 is expected as "DoseCalib: 1.020000".
        EXPECT_EQ(factory.getCorrectionsDescription(machine),
                  m.doseCalibration == "1" ? "" : "DoseCalib: " + m.doseCalibration + "0000");

        std::stringstream archive;
        {
            // The inner block destroys the writing archive before the reading one opens on the
            // same stream, so whatever it writes on closing is already there.
            portable_binary_oarchive ar(archive);
            ar << data;
        }
        // Starts out as a different plan, so that a load which left the ID untouched would show in
        // the comparison.
        Tavri::PlanData back = fixtures::F::plan("other");
        {
            portable_binary_iarchive ar(archive);
            ar >> back;
        }
        EXPECT_EQ(Tavri::toStdString(back.planID()), Tavri::toStdString(data.planID()));
        EXPECT_EQ(back.scaleFactor(), data.scaleFactor());
        // This one is an ASSERT because the loop below indexes both lists with the same s.
        ASSERT_EQ(back.sequences().size(), data.sequences().size());
        for (std::size_t s = 0; s < data.sequences().size(); ++s)
            EXPECT_TRUE(back.sequences()[s] == data.sequences()[s]) << m.beamModelID << " " << s;

        // str() returns the whole buffer even though the archive has just been read from it. The
        // temporary streams close at the end of their statements, so both files are complete
        // before the check starts.
        std::ofstream(dir.file(m.beamModelID + ".bin"), std::ios::binary) << archive.str();
        std::ofstream(dir.file(m.beamModelID + ".json")) << json(data);
        // Gives for example "6:TX_6X:1"; the middle part is also the base name of the two files
        // just written.
        argv.push_back(m.energy + ":" + m.beamModelID + ":" + m.doseCalibration);
    }
    EXPECT_EQ(sequences, 4u);  // one per beam: every beam keeps its isocentre
    // Nothing had to be corrected to fit the machine.
    EXPECT_EQ(log.text().find("<Warning>"), std::string::npos) << log.text();

    // Runs once, after the loop, because the argument list grows by one entry per model and the
    // files of both must exist. The script's own output is shown when its exit status is not 0.
    const dosvara_test::ProcessResult check = dosvara_test::runProcess(argv);
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
}

}  // namespace
