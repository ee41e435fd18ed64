#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/RoiContour.h"

// One region of interest of a structure set: name, number, contours and an optional
// mass-density override (g/cm³; negative means none) with its priority flag.
class StructureSetRoi {
public:
    StructureSetRoi(const std::string& name, int number, const std::vector<RoiContour>& contours,
                    float density);
    ~StructureSetRoi();

    StructureSetRoi(const StructureSetRoi&) = delete;
    StructureSetRoi& operator=(const StructureSetRoi&) = delete;

    const std::string& getName() const;
    int getNumber() const;
    std::vector<RoiContour>& getContours();
    const std::vector<RoiContour>& getContours() const;
    void addContour(const RoiContour& contour);
    float getDensity() const;
    void setDensity(float density);
    // Set only by the structure set's density settings.
    bool hasPriority() const;

private:
    friend class StructureSet;
    void setPriority(bool priority);

    struct Body;
    std::unique_ptr<Body> body_;
};
