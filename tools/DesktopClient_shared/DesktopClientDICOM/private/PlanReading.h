#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include "DesktopClientDICOM/BeamComponents.h"
#include "DesktopClientDICOM/ControlPointComponents.h"
#include "DesktopClientDICOM/TomoBeamComponents.h"
#include "DesktopClientDICOM/TomoControlPoint.h"
#include "plancalc/frame/upperCased.h"

// The detail readers of PlanReader. Every failure throws PlanReader::Error; item numbers
// in messages are 0-based positions, entry positions 1-based.
namespace planreading {

// The referenced beam's data from its fraction group.
struct BeamMetersetEntry {
    double beamMeterset;  // -1 when the referenced beam gives none
    std::int32_t fractions;
    double beamDose;
    std::array<double, 3> beamDoseSpecificationPoint;
};

// Keyed by ReferencedBeamNumber.
using BeamMap = std::map<std::int32_t, BeamMetersetEntry>;

enum DeviceType { X = 0, Y = 1, ASYMX = 2, ASYMY = 3, MLCX = 4, MLCX1 = 5, MLCX2 = 6 };

// Private attributes of creator "TOMO_HA_01", read by their literal tags.
extern const DcmTagKey TOMO_GANTRY_PERIOD;
extern const DcmTagKey TOMO_PLAN_GEOMETRY;
extern const DcmTagKey TOMO_PROJECTION_SINOGRAM_DATA;

// Basics.
// Warning record "DICOM-RT-Plan input: : " + text when the read failed.
void warnIfNotGood(const OFCondition& condition, const std::string& text);
void warn(const std::string& text);
// Warning record of text alone.
void warningRecord(const std::string& text);
// The same without the leading tab.
void untabbedWarningRecord(const std::string& text);
void throwIfNull(const void* item, const std::string& text);
void throwIfNotGood(const OFCondition& condition, const std::string& text);
void readOptionalFloat64(DcmItem& item, const DcmTagKey& tag, double& target);
bool tryReadFloat64(DcmItem& item, const DcmTagKey& tag, double& target);
bool tryReadString(DcmItem& item, const DcmTagKey& tag, std::string& target);
bool tryReadInt32(DcmItem& item, const DcmTagKey& tag, std::int32_t& target);
// Number of values of the attribute; 0 when the item does not hold it.
unsigned long valueCount(DcmItem& item, const DcmTagKey& tag);
std::string fixed6(double value);
// "BeamSequence item '" + b, the start of every beam-level message.
std::string beamPrefix(std::size_t b);
// The beam prefix, then "': ControlPointSequence item '" + c + "' (ControlPointIndex: '" + k.
std::string controlPointPrefix(std::size_t b, std::size_t c, std::int32_t k);
// The beam prefix, then "' (BeamNumber: '" + n + "'): ", for the messages that name the beam
// by its number.
std::string numberedBeamPrefix(std::size_t b, std::int32_t beamNumber);
// The shortest decimal text that reads back as the value.
std::string decimalText(double value);
// Refuses a number that reaches the dose when the file spells it as NaN or infinity:
// where + what + " is not a finite number (" + "nan", "inf" or "-inf" + ")."
void requireFinite(double value, const std::string& where, const std::string& what);
// requireFinite for a value whose own check later refuses anything below 0: -inf is left to
// that check, so that it is refused in the check's words.
void requireFiniteUnlessMinusInfinity(double value, const std::string& where,
                                      const std::string& what);
// Every number of the control points that reaches the dose (angles, weights, isocentre, jaws
// and leaves) finite, else refused naming the beam by item and BeamNumber and the control
// point by item and ControlPointIndex.
void requireFiniteControlPoints(const std::vector<ControlPointComponents>& controlPoints,
                                std::size_t b, std::int32_t beamNumber);
void requireFiniteTomoControlPoints(const std::vector<TomoControlPoint>& controlPoints,
                                    std::size_t b, std::int32_t beamNumber);
// The last control point's CumulativeMetersetWeight is the beam's
// FinalCumulativeMetersetWeight, up to the rounding of their decimal texts (relative 1e-4);
// else the beam is refused naming both values.
void requireFinalWeightReached(double lastWeight, double finalWeight, std::size_t b,
                               std::int32_t beamNumber);

std::unique_ptr<DcmFileFormat> loadPlanFile(const std::string& path);
std::int32_t checkSOPClass(DcmItem& dataset, const std::string& path);
std::vector<DcmItem*> readFractionGroups(DcmItem& dataset);
DcmSequenceOfItems& getBeamSequence(DcmItem& dataset, std::size_t expectedBeams);
std::vector<DcmItem*> listDoseReferences(DcmItem& dataset);
DeviceType classifyBeamLimitingDeviceType(const std::string& upperCasedType, std::size_t b);

// The eight plan-level texts of both top-level readers.
struct PlanTexts {
    std::string patientName;
    std::string patientID;
    std::string studyInstanceUID;
    std::string rtPlanLabel;
    std::string rtPlanName;
    std::string operatorsName;
    std::string sopInstanceUID;
    std::string frameOfReferenceUID;
};
PlanTexts readPlanTexts(DcmItem& dataset, const std::string& path);
// Every fraction group into the map; returns the summed NumberOfFractionsPlanned.
std::int32_t readFractionGroupsIntoMap(DcmItem& dataset, BeamMap& beamMap, const std::string& path);

// Beam properties.
bool validateBeamProperties(DcmItem& item, std::int32_t beamNumber, std::size_t index);
void validateCompensatorSequence(DcmItem& item, std::int32_t beamNumber, std::size_t index);
bool validateTomoBeamProperties(DcmItem& item, std::int32_t beamNumber, std::size_t index);

// Fraction groups, beams and control points.
void readBeamToMetersetMapping(DcmItem& fractionGroup, BeamMap& beamMap, std::int32_t& fractions,
                               bool referencedBeamsMandatory);
void readNumberOfFractionsPlanned(DcmItem& fractionGroup, std::int32_t& fractions);
void readBeamDose(DcmItem& referencedBeam, double& beamDose, std::array<double, 3>& point,
                  std::int32_t referencedBeamNumber);
// The beam's entry of the map, with a meterset of at least 0 and at least one fraction.
const BeamMetersetEntry& metersetEntry(const BeamMap& beamMap, std::int32_t beamNumber,
                                       std::size_t b);
std::vector<std::unique_ptr<BeamComponents>> readBeams(DcmItem& dataset, const BeamMap& beamMap);
void readPrimaryFluenceMode(DcmItem& beam, std::string& fluenceModeID, std::size_t b);
void readControlPoints(DcmItem& beam, std::vector<ControlPointComponents>& controlPoints,
                       std::size_t leafPairs, bool wedgeDefined, std::size_t b);
// NumberOfControlPoints and the ControlPointSequence that holds exactly that many items.
DcmSequenceOfItems& readControlPointSequence(DcmItem& beam, std::size_t b);
// Item c of the sequence and its mandatory ControlPointIndex.
DcmItem& controlPointItem(DcmSequenceOfItems& sequence, std::size_t b, std::size_t c,
                          std::int32_t& controlPointIndex);
void readIsocenterPosition(DcmItem& controlPoint, std::array<double, 3>& position, std::size_t b,
                           std::size_t c);
void readPatientPosition(DcmItem& dataset, std::string& patientPosition);
void readReferencedStructureSet(DcmItem& dataset, std::string& referencedSOPInstanceUID);
void readPrescriptionDose(DcmItem& dataset, double& dose, std::string& description);
void readDoseReference(DcmItem& doseReference, double& dose, std::string& description);

// Beam limiting devices.
void readBeamLimitingDevices(DcmItem& beam, std::vector<double>& leafBoundaries,
                             double& sourceToMLCDistance, std::size_t b);
void readBeamLimitingDevicePositions(DcmItem& controlPointItem, ControlPointComponents& point,
                                     std::size_t leafPairs, std::size_t b, std::size_t c);
void readLeafJawPositions(DcmItem& positionItem, ControlPointComponents& point, DeviceType type,
                          std::size_t leafPairs, std::size_t b, std::size_t c, std::size_t i);

// Wedges: the reader-internal types of readWedges.
enum WedgeKind {
    NO_WEDGE_KIND = 0,
    STANDARD_WEDGE = 1,
    MOTORIZED_WEDGE_KIND = 2,
    DYNAMIC_WEDGE = 7
};
void readWedges(DcmItem& beam, std::int32_t& wedgeType, double& wedgeAngle, std::string& wedgeID,
                std::size_t b);
std::int32_t wedgeCode(std::int32_t wedgeType, const std::string& wedgeID,
                       double sourceToMLCDistance, std::size_t leafPairs);
bool readWedgePosition(DcmItem& controlPointItem, ControlPointComponents& point, std::size_t b,
                       std::size_t c);

// TomoTherapy beams.
std::vector<std::unique_ptr<TomoBeamComponents>> readTomoBeams(DcmItem& dataset,
                                                               const BeamMap& beamMap);
// A file forwarded by a system without the private dictionary may hold the private
// attributes as UN (explicit VR): each such attribute is replaced by one of its registered
// VR holding the same value, before anything is read.
void retypeUnknownTomoAttributes(DcmItem& dataset);
void readTomoPlanGeometry(DcmItem& dataset, std::int32_t& geometry);
void readTomoControlPoints(DcmItem& beam, std::vector<TomoControlPoint>& controlPoints,
                           std::size_t b);
void readTomoBeamLimitingDevicePositions(DcmItem& controlPointItem, TomoControlPoint& point,
                                         std::size_t b, std::size_t c);
void readTomoJawPositions(DcmItem& positionItem, TomoControlPoint& point, DeviceType type,
                          std::size_t b, std::size_t c, std::size_t i);
void readTomoSinogram(DcmItem& controlPointItem, TomoControlPoint& point, std::size_t b,
                      std::size_t c);

}  // namespace planreading
