/*
 * Reads RT plan files into plan objects and converts TomoTherapy plans into the general form. Both
 * readers share one path: load the file, check its SOP class, read the plan texts, collect the
 * fraction groups into a BeamMap, read the beams with that map, then read prescription, structure
 * set and patient position. The Tomo reader also registers private tags before loading and adjusts
 * the dataset before reading. Its result can go through getPlanComponentsFromTomoPlan, which
 * yields the same PlanComponents type that the general reader returns.
 */
#include "DesktopClientDICOM/PlanReader.h"

#include <exception>

#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>

#include "DesktopClientDICOM/DcmtkLogCapture.h"
#include "DesktopClientDICOM/private/PlanReading.h"

using namespace planreading;

namespace {

const char* const TOMO_PRIVATE_CREATOR = "TOMO_HA_01";
const double PRESCRIPTION_PERCENTAGE = 100.0;

// Converted TomoTherapy beams: the X jaws stand open, two banks of one leaf pair each
// between the two boundaries.
const double TOMO_OPEN_X_JAW = 200.0;
const std::size_t TOMO_LEAF_PAIRS = 2;
// Together with the mode below, this fixes the middle and end of the beam-model key:
// PlanComponents::setBeamModelID looks for the machine name followed by "_6_FFF".
const double TOMO_NOMINAL_BEAM_ENERGY = 6.0;
const char* const TOMO_FLUENCE_MODE = "FFF";

// The loaded file; any failure of loading or of taking its dataset carries the path.
std::unique_ptr<DcmFileFormat> loadWithDataset(const std::string& path, bool registerTomoTags) {
    std::unique_ptr<DcmFileFormat> file;
    try {
        // Must precede the load, because the parser consults the data dictionary while it reads,
        // for instance to find the value type of an element that does not state its own.
        if (registerTomoTags)
            PlanReader::registerTomoPrivateTags();
        file = loadPlanFile(path);
        file->getDataset();
    } catch (const std::exception& e) {
        // The original exception stays nested inside the new one, so a caller can still unwrap the
        // cause.
        std::throw_with_nested(PlanReader::Error("Error reading file '" + path + "': " + e.what()));
    }
    if (file->getDataset() == nullptr)
        throw PlanReader::Error("Error interpreting file '" + path + "'.");
    return file;
}

struct PlanSetup {
    double prescriptionDose = 0;
    std::string prescriptionAnnotation;
    std::string referencedStructureSetUID;
    std::string patientPosition;
};

// Both readers call this after the beams, so when several parts of a plan are faulty, a beam error
// is the one reported.
PlanSetup readPlanSetup(DcmItem& dataset) {
    PlanSetup setup;
    readPrescriptionDose(dataset, setup.prescriptionDose, setup.prescriptionAnnotation);
    readReferencedStructureSet(dataset, setup.referencedStructureSetUID);
    readPatientPosition(dataset, setup.patientPosition);
    return setup;
}

}  // namespace

PlanReader::Error::Error(const std::string& text) : DicomError("DICOM-RT-Plan input: : " + text) {}

void PlanReader::registerTomoPrivateTags() {
    struct Entry {
        DcmTagKey tag;
        DcmEVR vr;
        const char* name;
    };
    const Entry entries[] = {
        {TOMO_GANTRY_PERIOD, EVR_DS, "TomoGantryPeriod"},
        {TOMO_PLAN_GEOMETRY, EVR_CS, "TomoPlanGeometry"},
        {TOMO_PROJECTION_SINOGRAM_DATA, EVR_DS, "TomoProjectionSinogramData"},
    };
    // The dictionary takes the entries over and replaces an equal earlier one.
    DcmDataDictionary& dictionary = dcmDataDict.wrlock();
    // The arguments 1, 1 are the lowest and highest value multiplicity. OFTrue makes each entry
    // copy its strings, and the private creator limits the entry to elements in a block reserved
    // under that name.
    for (const Entry& entry : entries)
        dictionary.addEntry(new DcmDictEntry(entry.tag.getGroup(), entry.tag.getElement(),
                                             DcmVR(entry.vr), entry.name, 1, 1, "private", OFTrue,
                                             TOMO_PRIVATE_CREATOR));
    // The dictionary is shared by the whole process, and the write lock keeps other threads from
    // looking up tags until it is released here.
    dcmDataDict.wrunlock();
}

std::unique_ptr<PlanComponents> PlanReader::getPlanComponents(const std::string& path) {
    if (path.empty())
        throw Error("File name not available.");
    // The library's complaints about the file stay off the console; the reader's own
    // messages say what is wrong.
    const DcmtkLogCapture capture;
    const std::unique_ptr<DcmFileFormat> file = loadWithDataset(path, false);
    // The dataset belongs to file, so file has to outlive every use of this reference.
    DcmDataset& dataset = *file->getDataset();

    const std::int32_t dataSourceType = checkSOPClass(dataset, path);
    const PlanTexts texts = readPlanTexts(dataset, path);
    BeamMap beamMap;
    // Fills beamMap as well as returning the fraction count, so it must run before readBeams,
    // which takes the map as input.
    const std::int32_t fractions = readFractionGroupsIntoMap(dataset, beamMap, path);
    // Stops here because a PlanComponents without beams cannot be built; this message names the
    // file and the sequence at fault, which the constructor's NoBeams error could not do.
    if (beamMap.empty())
        throw Error("Error when reading FractionGroupSequence from file '" + path +
                    "': no beam meterset weights found.");
    PlanComponents::BeamList beams;
    try {
        beams = readBeams(dataset, beamMap);
    } catch (const std::exception& e) {
        std::throw_with_nested(
            Error("Error when reading BeamSequence from file '" + path + "': " + e.what()));
    }
    const PlanSetup setup = readPlanSetup(dataset);
    return std::make_unique<PlanComponents>(
        dataSourceType, texts.patientName, texts.patientID, texts.rtPlanLabel, texts.rtPlanName,
        texts.operatorsName, texts.studyInstanceUID, texts.sopInstanceUID,
        setup.referencedStructureSetUID, texts.frameOfReferenceUID, setup.patientPosition,
        fractions, setup.prescriptionDose, PRESCRIPTION_PERCENTAGE, setup.prescriptionAnnotation,
        std::move(beams));
}

std::unique_ptr<TomoPlanComponents> PlanReader::getTomoPlanComponents(const std::string& path) {
    if (path.empty())
        throw Error("File name not available.");
    const DcmtkLogCapture capture;
    const std::unique_ptr<DcmFileFormat> file = loadWithDataset(path, true);
    DcmDataset& dataset = *file->getDataset();
    // Has to come before the attributes are read, since the calls below work on this same dataset.
    retypeUnknownTomoAttributes(dataset);

    // The returned source type is not needed: TomoPlanComponents takes none, and the conversion
    // below sets Tomotherapy itself. The call remains for its check.
    checkSOPClass(dataset, path);
    const PlanTexts texts = readPlanTexts(dataset, path);
    BeamMap beamMap;
    const std::int32_t fractions = readFractionGroupsIntoMap(dataset, beamMap, path);
    TomoPlanComponents::BeamList beams;
    // Unlike getPlanComponents, this reader goes on with an empty map and passes an empty beam
    // list along. Converting a plan without beams fails later, with NoBeams from the
    // PlanComponents constructor.
    if (!beamMap.empty()) {
        try {
            beams = readTomoBeams(dataset, beamMap);
        } catch (const std::exception& e) {
            std::throw_with_nested(
                Error("Error when reading BeamSequence from file '" + path + "': " + e.what()));
        }
    }
    const PlanSetup setup = readPlanSetup(dataset);
    return std::make_unique<TomoPlanComponents>(
        texts.patientName, texts.patientID, texts.rtPlanLabel, texts.rtPlanName,
        texts.operatorsName, texts.studyInstanceUID, texts.sopInstanceUID,
        setup.referencedStructureSetUID, texts.frameOfReferenceUID, setup.patientPosition,
        fractions, setup.prescriptionDose, PRESCRIPTION_PERCENTAGE, setup.prescriptionAnnotation,
        std::move(beams));
}

// Builds new beams and leaves tomoPlan untouched. Gantry angle, jaws, meterset weight and
// isocenter are taken over point by point; energy, collimator and couch angles, X jaws and fluence
// mode get fixed values.
std::unique_ptr<PlanComponents> PlanReader::getPlanComponentsFromTomoPlan(
    const TomoPlanComponents& tomoPlan) {
    PlanComponents::BeamList beams;
    beams.reserve(tomoPlan.getBeams().size());
    for (const auto& tomoBeam : tomoPlan.getBeams()) {
        const std::vector<TomoControlPoint>& tomoPoints = tomoBeam->getControlPoints();
        std::vector<ControlPointComponents> points;
        points.reserve(tomoPoints.size());
        for (std::size_t i = 0; i < tomoPoints.size(); ++i) {
            const TomoControlPoint& tomo = tomoPoints[i];
            // Points are numbered anew from 0 by their place in the list. No leaf positions are
            // set here, so they stay as the constructor leaves them.
            ControlPointComponents point(static_cast<std::int32_t>(i), TOMO_LEAF_PAIRS);
            point.nominalBeamEnergy = TOMO_NOMINAL_BEAM_ENERGY;
            point.beamLimitingDeviceAngle = 0;
            point.patientSupportAngle = 0;
            point.gantryAngle = tomo.gantryAngle;
            point.jawX1 = -TOMO_OPEN_X_JAW;
            point.jawX2 = TOMO_OPEN_X_JAW;
            // The two Tomo jaws become the Y pair, while the X pair stays fixed at -200 and 200,
            // the same values that serve as leaf boundaries below.
            point.jawY1 = tomo.jaw1;
            point.jawY2 = tomo.jaw2;
            point.cumulativeMetersetWeight = tomo.cumulativeMetersetWeight;
            point.isocenterPosition = tomo.isocenterPosition;
            points.push_back(std::move(point));
        }
        beams.push_back(std::make_unique<BeamComponents>(
            tomoBeam->getBeamNumber(), tomoBeam->getBeamDescription(),
            tomoBeam->getPlanGeometryText(), tomoBeam->getTreatmentMachineName(), TOMO_FLUENCE_MODE,
            1.0, tomoBeam->getBeamMeterset(), tomoBeam->getNumberOfFractions(),
            BeamComponents::NO_WEDGE, 0.0, std::vector<double>{-TOMO_OPEN_X_JAW, TOMO_OPEN_X_JAW},
            points, 0.0, BeamComponents::Point{0, 0, 0}));
    }
    return std::make_unique<PlanComponents>(
        PlanComponents::Tomotherapy, tomoPlan.getPatientName(), tomoPlan.getPatientID(),
        tomoPlan.getRTPlanLabel(), tomoPlan.getRTPlanName(), tomoPlan.getOperatorsName(),
        tomoPlan.getStudyInstanceUID(), tomoPlan.getSOPInstanceUID(),
        tomoPlan.getReferencedStructureSetUID(), tomoPlan.getFrameOfReferenceUID(),
        tomoPlan.getPatientPosition(), tomoPlan.getNumberOfFractions(),
        tomoPlan.getPrescriptionDose(), tomoPlan.getPrescriptionPercentage(),
        tomoPlan.getPrescriptionAnnotation(), std::move(beams));
}
