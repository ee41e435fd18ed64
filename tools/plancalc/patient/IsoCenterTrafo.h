#pragma once

#include <array>

// Maps a position in the plan's patient coordinates (mm) into the frame of the density grid
// sent to the server: the axes that the patient position reverses are negated (HFP: x and y,
// FFS: x and z, FFP: y and z), then the grid's outer corner in that frame is subtracted.
class IsoCenterTrafo {
public:
    // Patient-position codes of the image series.
    enum PatientPosition : int { HFS = 0, HFP = 1, FFS = 2, FFP = 3 };

    IsoCenterTrafo(const std::array<double, 3>& offset, int patientPosition);

    // Codes outside 0 to 3 only subtract the offset.
    std::array<double, 3> transform(double x, double y, double z) const;

    int patientPosition() const { return patientPosition_; }
    const std::array<double, 3>& offset() const { return offset_; }

private:
    int patientPosition_;
    std::array<double, 3> offset_;
};
