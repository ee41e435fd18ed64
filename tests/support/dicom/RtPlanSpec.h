#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dosvara_test {

// Description of an RT Plan file for the tests: what RtPlanWriter puts into the dataset.
// Optional members and empty texts leave their attribute out.
struct RtPlanSpec {
    struct Position {
        std::string type;  // RTBeamLimitingDeviceType
        std::vector<double> values;
    };
    struct ControlPoint {
        std::int32_t index = 0;
        std::optional<double> energy;
        std::optional<double> gantryAngle;
        std::string rotationDirection;
        std::optional<double> collimatorAngle;
        std::optional<double> couchAngle;
        std::optional<double> cumulativeMetersetWeight;
        std::optional<std::array<double, 3>> isocenter;
        std::vector<Position> positions;
        std::string wedgePosition;
        std::vector<double> sinogram;  // TomoProjectionSinogramData
    };
    struct Device {
        std::string type;
        std::optional<double> sourceDistance;
        std::vector<double> boundaries;  // MLC items only
    };
    struct Wedge {
        std::string type;
        std::string id;
        std::int32_t angle = 0;
        double orientation = 0;
    };
    struct Beam {
        std::int32_t number = 1;
        std::string name;
        std::string description;
        std::string type = "DYNAMIC";
        std::string machine = "LINAC1";
        std::string radiationType = "PHOTON";
        std::string deliveryType = "TREATMENT";
        std::string dosimeterUnit = "MU";
        double meterset = 100;
        std::optional<double> dose;
        std::optional<std::array<double, 3>> specificationPoint;
        double finalWeight = 1;
        std::string fluenceMode;  // empty: no PrimaryFluenceModeSequence
        std::string fluenceModeID;
        std::vector<Device> devices;
        std::optional<Wedge> wedge;                 // NumberOfWedges 0 without
        std::vector<std::string> compensatorTypes;  // NumberOfCompensators is their count
        std::optional<double> gantryPeriod;         // TomoGantryPeriod
        std::vector<ControlPoint> controlPoints;
    };
    struct DoseReference {
        double dose = 0;
        std::string description;
    };

    std::string sopClassUID = "1.2.840.10008.5.1.4.1.1.481.5";
    std::string patientName = "Test^Plan";
    std::string patientID = "PID1";
    std::string studyInstanceUID = "1.2.826.0.1.3680043.10.511.1";
    std::string sopInstanceUID = "1.2.826.0.1.3680043.10.511.2";
    std::string rtPlanLabel = "Label";
    std::string rtPlanName = "Plan";
    std::string operatorsName = "Operator";
    std::string manufacturer;  // empty: no Manufacturer (the data-directory scan needs one)
    std::string frameOfReferenceUID = "1.2.826.0.1.3680043.10.511.3";
    std::string referencedStructureSetUID = "1.2.826.0.1.3680043.10.511.4";
    std::string patientPosition = "HFS";  // empty: no PatientSetupSequence
    std::string tomoPlanGeometry;         // TomoPlanGeometry; empty: none
    // The TomoTherapy private attributes in VR UN, as a system without their dictionary
    // forwards an explicit-VR file.
    bool privateAttributesAsUnknownVR = false;
    // The file ends with a private element of odd length, which the DICOM library reads
    // with a warning on the console.
    bool oddLengthTail = false;
    std::int32_t fractions = 20;
    std::vector<DoseReference> doseReferences;
    std::vector<Beam> beams;
};

}  // namespace dosvara_test
