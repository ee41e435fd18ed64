/*
 * Turns an RtPlanSpec into a DICOM RT Plan dataset and, on request, into a file. build fills the
 * dataset from the plan attributes down through the fraction group and the beams to their control
 * points. The put helpers format values and pass DCMTK's status to check, so a failed call ends in
 * std::runtime_error. Whether the plan counts as tomo is settled once at the start and steers
 * where private creators go. write chains build and save and then shortens the tail on disk, an
 * edit that needs the finished bytes.
 */
#include "tests/support/dicom/RtPlanWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrobow.h>
#include <boost/filesystem.hpp>

namespace dosvara_test {

namespace {

// Element 0010 reserves elements 1000 to 10FF of its group for the named creator. The three tags
// below lie in that block, so an item that holds one of them needs this element too.
const DcmTagKey TOMO_CREATOR(0x300D, 0x0010);
const DcmTag TOMO_GANTRY_PERIOD(0x300D, 0x1040, DcmVR(EVR_DS));
const DcmTag TOMO_PLAN_GEOMETRY(0x300D, 0x10A4, DcmVR(EVR_CS));
const DcmTag TOMO_SINOGRAM(0x300D, 0x10A7, DcmVR(EVR_DS));
// Odd group: private; written last, with an odd length once the file is saved.
const DcmTag ODD_TAIL(0x7FE1, 0x0010, DcmVR(EVR_LO));
// Saved, the three characters are padded to "ODD ", the four bytes cutTailToOddLength looks for;
// that function also writes the length 3 as a constant, so the two must change together.
const char* const ODD_TAIL_VALUE = "ODD";

void check(const OFCondition& status, const char* what) {
    if (status.bad())
        throw std::runtime_error(std::string("RtPlanWriter: ") + what + ": " + status.text());
}

// The shortest text of at most 16 characters (the DS limit) that reads back as value.
std::string decimal(double value) {
    char text[32];
    // Precision rises until the text reads back as the same double: 12.5 fails at 1 and 2 digits
    // and returns as "12.5" at 3. 100 returns at once as "1e+02", a form DS allows.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value && std::string(text).size() <= 16)
            return text;
    }
    // Reached when no exact text fits: 1.0 / 3 needs 16 digits, 18 characters with the "0.", so it
    // becomes 0.3333333333 and reads back slightly off.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A backslash separates the values of one DICOM attribute, so {-12.5, 12.5} becomes -12.5\12.5. An
// empty vector gives an empty text.
std::string decimals(const std::vector<double>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += '\\';
        text += decimal(values[i]);
    }
    return text;
}

// Skipping empty texts means that a present attribute without a value cannot be written through
// this helper.
void putText(DcmItem& item, const DcmTag& tag, const std::string& value) {
    if (!value.empty())
        check(item.putAndInsertString(tag, value.c_str()), "put text");
}

// A private text, in VR UN where the RtPlanSpec asks for it: the bytes of the text, padded as its
// own VR pads them.
void putPrivate(DcmItem& item, const DcmTag& tag, const std::string& value, bool unknownVR) {
    if (!unknownVR) {
        check(item.putAndInsertString(tag, value.c_str()), "put private text");
        return;
    }
    // To DCMTK a UN value is plain bytes, so the text padding is added by hand: "15.5" stays at 4
    // bytes, "15.25" grows from 5 to 6.
    std::string bytes = value;
    if (bytes.size() % 2 == 1)
        bytes += ' ';
    auto* element = new DcmOtherByteOtherWord(DcmTag(tag.getGroup(), tag.getElement(), EVR_UN));
    check(element->putUint8Array(reinterpret_cast<const Uint8*>(bytes.data()),
                                 static_cast<unsigned long>(bytes.size())),
          "put UN bytes");
    // The item takes ownership of the element and replaces an earlier one with the same tag.
    check(item.insert(element, true), "insert UN element");
}

void putNumber(DcmItem& item, const DcmTag& tag, double value) {
    check(item.putAndInsertString(tag, decimal(value).c_str()), "put number");
}

// An unset value leaves the attribute out, while a set 0 is written, so a gantry angle of 0
// differs from none.
void putOptional(DcmItem& item, const DcmTag& tag, const std::optional<double>& value) {
    if (value)
        putNumber(item, tag, *value);
}

void putInteger(DcmItem& item, const DcmTag& tag, long value) {
    check(item.putAndInsertString(tag, std::to_string(value).c_str()), "put integer");
}

// The index -2 makes DCMTK append a new item, creating the sequence if it is missing. Two calls
// give two items, so keep the reference while filling one. The parent owns the item.
DcmItem& appendItem(DcmItem& parent, const DcmTagKey& sequence) {
    DcmItem* item = nullptr;
    check(parent.findOrCreateSequenceItem(sequence, item, -2), "append item");
    return *item;
}

// Nothing is carried over from the previous control point: an unset member stays out of this item.
// The order of the puts is free, because DCMTK keeps the elements of an item sorted by tag.
void writeControlPoint(DcmItem& item, const RtPlanSpec::ControlPoint& point, bool unknownVR) {
    putInteger(item, DCM_ControlPointIndex, point.index);
    putOptional(item, DCM_NominalBeamEnergy, point.energy);
    if (!point.positions.empty()) {
        for (const RtPlanSpec::Position& position : point.positions) {
            DcmItem& p = appendItem(item, DCM_BeamLimitingDevicePositionSequence);
            putText(p, DCM_RTBeamLimitingDeviceType, position.type);
            check(p.putAndInsertString(DCM_LeafJawPositions, decimals(position.values).c_str()),
                  "put positions");
        }
    }
    if (!point.wedgePosition.empty())
        putText(appendItem(item, DCM_WedgePositionSequence), DCM_WedgePosition,
                point.wedgePosition);
    putOptional(item, DCM_GantryAngle, point.gantryAngle);
    putText(item, DCM_GantryRotationDirection, point.rotationDirection);
    putOptional(item, DCM_BeamLimitingDeviceAngle, point.collimatorAngle);
    putOptional(item, DCM_PatientSupportAngle, point.couchAngle);
    if (point.isocenter)
        check(item.putAndInsertString(
                  DCM_IsocenterPosition,
                  decimals({(*point.isocenter)[0], (*point.isocenter)[1], (*point.isocenter)[2]})
                      .c_str()),
              "put isocentre");
    putOptional(item, DCM_CumulativeMetersetWeight, point.cumulativeMetersetWeight);
    if (!point.sinogram.empty()) {
        // A private creator holds for the item it stands in.
        putText(item, TOMO_CREATOR, "TOMO_HA_01");
        putPrivate(item, TOMO_SINOGRAM, decimals(point.sinogram), unknownVR);
    }
}

// The wedge, compensator and control point counts are derived from the spec's members and so agree
// with the items written. finalWeight is written as given, without a comparison with the last
// control point.
void writeBeam(DcmItem& item, const RtPlanSpec::Beam& beam, bool tomo, bool unknownVR) {
    putText(item, DCM_TreatmentMachineName, beam.machine);
    putText(item, DCM_PrimaryDosimeterUnit, beam.dosimeterUnit);
    for (const RtPlanSpec::Device& device : beam.devices) {
        DcmItem& d = appendItem(item, DCM_BeamLimitingDeviceSequence);
        putText(d, DCM_RTBeamLimitingDeviceType, device.type);
        putOptional(d, DCM_SourceToBeamLimitingDeviceDistance, device.sourceDistance);
        // Leaf pairs lie between neighbouring boundaries, so 61 boundaries give 60 pairs. A device
        // without boundaries is written as a single pair, as for a jaw.
        if (device.boundaries.empty()) {
            putInteger(d, DCM_NumberOfLeafJawPairs, 1);
        } else {
            putInteger(d, DCM_NumberOfLeafJawPairs,
                       static_cast<long>(device.boundaries.size()) - 1);
            check(d.putAndInsertString(DCM_LeafPositionBoundaries,
                                       decimals(device.boundaries).c_str()),
                  "put boundaries");
        }
    }
    putInteger(item, DCM_BeamNumber, beam.number);
    putText(item, DCM_BeamName, beam.name);
    putText(item, DCM_BeamDescription, beam.description);
    putText(item, DCM_BeamType, beam.type);
    putText(item, DCM_RadiationType, beam.radiationType);
    putText(item, DCM_TreatmentDeliveryType, beam.deliveryType);
    putInteger(item, DCM_NumberOfWedges, beam.wedge ? 1 : 0);
    if (beam.wedge) {
        DcmItem& w = appendItem(item, DCM_WedgeSequence);
        putInteger(w, DCM_WedgeNumber, 1);
        putText(w, DCM_WedgeType, beam.wedge->type);
        putText(w, DCM_WedgeID, beam.wedge->id);
        putInteger(w, DCM_WedgeAngle, beam.wedge->angle);
        putNumber(w, DCM_WedgeFactor, 1);
        putNumber(w, DCM_WedgeOrientation, beam.wedge->orientation);
    }
    putInteger(item, DCM_NumberOfCompensators, static_cast<long>(beam.compensatorTypes.size()));
    for (const std::string& type : beam.compensatorTypes) {
        DcmItem& c = appendItem(item, DCM_CompensatorSequence);
        putText(c, DCM_CompensatorType, type);
        putNumber(c, DCM_SourceToCompensatorTrayDistance, 0);
    }
    putInteger(item, DCM_NumberOfBoli, 0);
    putInteger(item, DCM_NumberOfBlocks, 0);
    putNumber(item, DCM_FinalCumulativeMetersetWeight, beam.finalWeight);
    putInteger(item, DCM_NumberOfControlPoints, static_cast<long>(beam.controlPoints.size()));
    // Items follow the order of the vector; point.index is written as given and does not sort
    // them.
    for (const RtPlanSpec::ControlPoint& point : beam.controlPoints)
        writeControlPoint(appendItem(item, DCM_ControlPointSequence), point, unknownVR);
    // Without a fluence mode the whole item stays out, and a fluenceModeID set on its own is
    // dropped.
    if (!beam.fluenceMode.empty()) {
        DcmItem& f = appendItem(item, DCM_PrimaryFluenceModeSequence);
        putText(f, DCM_FluenceMode, beam.fluenceMode);
        putText(f, DCM_FluenceModeID, beam.fluenceModeID);
    }
    // A tomo plan gets the creator in its beams even where no private attribute follows. The
    // second condition covers a gantry period in a plan that isTomo does not count as tomo, since
    // that element needs its creator as well.
    if (tomo || beam.gantryPeriod) {
        putText(item, TOMO_CREATOR, "TOMO_HA_01");
        if (beam.gantryPeriod)
            putPrivate(item, TOMO_GANTRY_PERIOD, decimal(*beam.gantryPeriod), unknownVR);
    }
}

// The saved file ends with the odd tail element, its value padded to four bytes: its length
// becomes 3 and the pad byte goes, in either little-endian encoding.
void cutTailToOddLength(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // The element takes 12 bytes in both encodings: tag 4, VR 2, length 2 and value 4 in explicit
    // VR; tag 4, length 4 and value 4 in implicit VR. Checking for "ODD " stops the cut if
    // something else ends the file.
    file.seekg(-12, std::ios::end);
    char tail[12];
    if (!file.read(tail, sizeof tail) || std::string(tail + 8, 4) != "ODD ")
        throw std::runtime_error("RtPlanWriter: the file does not end with the odd tail");
    // In implicit VR these two bytes belong to the length and hold 4 and 0, so they cannot be
    // mistaken for the letters.
    const bool explicitVR = tail[4] == 'L' && tail[5] == 'O';
    const char length[4] = {3, 0, 0, 0};
    // The length starts at byte 6 of the 12 in explicit VR, 6 from the end, and at byte 4 in
    // implicit VR, 8 from the end. With the low byte first, the same array serves as a 16-bit and
    // a 32-bit 3.
    file.seekp(-(explicitVR ? 6 : 8), std::ios::end);
    file.write(length, explicitVR ? 2 : 4);
    // Closing flushes the new length before the file is resized through its path.
    file.close();
    boost::filesystem::resize_file(path, boost::filesystem::file_size(path) - 1);
}

// A plan geometry or one non-empty sinogram is enough. A gantry period does not count here;
// writeBeam handles that case itself.
bool isTomo(const RtPlanSpec& spec) {
    if (!spec.tomoPlanGeometry.empty())
        return true;
    for (const RtPlanSpec::Beam& beam : spec.beams) {
        for (const RtPlanSpec::ControlPoint& point : beam.controlPoints) {
            if (!point.sinogram.empty())
                return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<DcmFileFormat> RtPlanWriter::build(const RtPlanSpec& spec) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& data = *file->getDataset();
    const bool tomo = isTomo(spec);
    putText(data, DCM_SpecificCharacterSet, "ISO_IR 100");
    putText(data, DCM_SOPClassUID, spec.sopClassUID);
    putText(data, DCM_SOPInstanceUID, spec.sopInstanceUID);
    putText(data, DCM_Modality, "RTPLAN");
    putText(data, DCM_OperatorsName, spec.operatorsName);
    putText(data, DCM_PatientName, spec.patientName);
    putText(data, DCM_PatientID, spec.patientID);
    putText(data, DCM_StudyInstanceUID, spec.studyInstanceUID);
    // Derived, so building one spec twice gives the same series UID: the default ending .511.2
    // becomes .511.2.1. The suffix takes 2 of the 64 characters a UID may have.
    putText(data, DCM_SeriesInstanceUID, spec.sopInstanceUID + ".1");
    putText(data, DCM_FrameOfReferenceUID, spec.frameOfReferenceUID);
    putText(data, DCM_RTPlanLabel, spec.rtPlanLabel);
    putText(data, DCM_RTPlanName, spec.rtPlanName);
    putText(data, DCM_Manufacturer, spec.manufacturer);
    putText(data, DCM_RTPlanGeometry, "PATIENT");
    for (const RtPlanSpec::DoseReference& reference : spec.doseReferences) {
        DcmItem& r = appendItem(data, DCM_DoseReferenceSequence);
        putText(r, DCM_DoseReferenceDescription, reference.description);
        putNumber(r, DCM_TargetPrescriptionDose, reference.dose);
    }

    DcmItem& group = appendItem(data, DCM_FractionGroupSequence);
    putInteger(group, DCM_FractionGroupNumber, 1);
    putInteger(group, DCM_NumberOfFractionsPlanned, spec.fractions);
    putInteger(group, DCM_NumberOfBeams, static_cast<long>(spec.beams.size()));
    // Dose and meterset stand in these references, not in the beam items. The beam number joins
    // the two, so this loop and writeBeam must both write beam.number.
    for (const RtPlanSpec::Beam& beam : spec.beams) {
        DcmItem& r = appendItem(group, DCM_ReferencedBeamSequence);
        putOptional(r, DCM_BeamDose, beam.dose);
        if (beam.specificationPoint)
            check(r.putAndInsertString(
                      DCM_RETIRED_BeamDoseSpecificationPoint,
                      decimals({(*beam.specificationPoint)[0], (*beam.specificationPoint)[1],
                                (*beam.specificationPoint)[2]})
                          .c_str()),
                  "put specification point");
        putNumber(r, DCM_BeamMeterset, beam.meterset);
        putInteger(r, DCM_ReferencedBeamNumber, beam.number);
    }
    for (const RtPlanSpec::Beam& beam : spec.beams)
        writeBeam(appendItem(data, DCM_BeamSequence), beam, tomo,
                  spec.privateAttributesAsUnknownVR);

    if (!spec.patientPosition.empty()) {
        DcmItem& setup = appendItem(data, DCM_PatientSetupSequence);
        putText(setup, DCM_PatientPosition, spec.patientPosition);
        putInteger(setup, DCM_PatientSetupNumber, 1);
    }
    if (!spec.referencedStructureSetUID.empty()) {
        DcmItem& reference = appendItem(data, DCM_ReferencedStructureSetSequence);
        putText(reference, DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.481.3");
        putText(reference, DCM_ReferencedSOPInstanceUID, spec.referencedStructureSetUID);
    }
    // Creators inside beams and control points do not cover the dataset level, so it gets its own,
    // also when the plan is tomo by its sinograms alone.
    if (tomo) {
        putText(data, TOMO_CREATOR, "TOMO_HA_01");
        if (!spec.tomoPlanGeometry.empty())
            putPrivate(data, TOMO_PLAN_GEOMETRY, spec.tomoPlanGeometry,
                       spec.privateAttributesAsUnknownVR);
    }
    // Group 7FE1 sorts after the other groups written here, which puts this element at the end of
    // the file. A caller of build and save without write gets it with its padding.
    if (spec.oddLengthTail)
        putText(data, ODD_TAIL, ODD_TAIL_VALUE);
    return file;
}

void RtPlanWriter::save(DcmFileFormat& file, const std::string& path,
                        E_TransferSyntax transferSyntax) {
    const boost::filesystem::path parent = boost::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path and needs no directory.
    if (!parent.empty())
        boost::filesystem::create_directories(parent);
    check(file.saveFile(path.c_str(), transferSyntax), "save");
}

std::string RtPlanWriter::write(const RtPlanSpec& spec, const std::string& path,
                                E_TransferSyntax transferSyntax) {
    // The cut has to follow the save, because DCMTK pads values to an even length as it writes.
    save(*build(spec), path, transferSyntax);
    if (spec.oddLengthTail)
        cutTailToOddLength(path);
    return path;
}

}  // namespace dosvara_test
