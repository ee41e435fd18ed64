#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One delivered beam of a CyberKnife export: collimator, leaf settings of the multileaf
// collimator, the isocentre 800 mm from the source towards the target and the angles of the
// equivalent C-arm beam. Read-only after construction.
class CKBeamComponents {
public:
    using Point = std::array<double, 3>;

    // Collimator codes of the export: the two circular collimators and the Incise2 MLC.
    enum CollimatorType : std::int32_t { FIXED_CIRCULAR = 0, IRIS_CIRCULAR = 1, INCISE2 = 2 };

    // Brings each angle into [-180, 180]: above 180 it goes down by turns of 360, below -180
    // up by turns of 360 (180 stays 180, 181 becomes -179).
    CKBeamComponents(std::int32_t beamID, std::int32_t collimatorType, double collimatorSize,
                     std::vector<double> leftLeafPositions, std::vector<double> rightLeafPositions,
                     double gantryAngle, double couchAngle, double collimatorAngle,
                     const Point& isocenter, double monitorUnits, double referenceDose);

    std::int32_t getBeamID() const { return beamID_; }
    std::int32_t getCollimatorType() const { return collimatorType_; }
    // Nominal circular collimator size in mm; 0 for the multileaf collimator.
    double getCollimatorSize() const { return collimatorSize_; }
    // Leaf banks 0 and 1 in mm, by leaf index; empty for circular collimators.
    const std::vector<double>& getLeftLeafPositions() const { return leftLeafPositions_; }
    const std::vector<double>& getRightLeafPositions() const { return rightLeafPositions_; }
    double getGantryAngle() const { return gantryAngle_; }
    double getCouchAngle() const { return couchAngle_; }
    double getCollimatorAngle() const { return collimatorAngle_; }
    // mm, DICOM patient frame of the planning CT.
    const Point& getIsocenter() const { return isocenter_; }
    double getMonitorUnits() const { return monitorUnits_; }
    double getReferenceDose() const { return referenceDose_; }

    // The angle brought into [-180, 180] as the constructor does.
    static double normalizedAngle(double degrees);

private:
    std::int32_t beamID_;
    std::int32_t collimatorType_;
    double collimatorSize_;
    std::vector<double> leftLeafPositions_;
    std::vector<double> rightLeafPositions_;
    double gantryAngle_;
    double couchAngle_;
    double collimatorAngle_;
    Point isocenter_;
    double monitorUnits_;
    double referenceDose_;
};
