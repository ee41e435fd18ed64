/*
 * Keeps a region's data in a heap-allocated Body that the constructor fills by copying its
 * arguments. Name and number are fixed from then on, while contours, density and priority can
 * still change.
 */
#include "DesktopClientDICOM/StructureSetRoi.h"

struct StructureSetRoi::Body {
    std::string name;
    int number;
    std::vector<RoiContour> contours;
    float density;
    bool priority;
};

// The priority flag starts false even when a density is given, and setDensity leaves it alone.
StructureSetRoi::StructureSetRoi(const std::string& name, int number,
                                 const std::vector<RoiContour>& contours, float density)
    : body_(new Body{name, number, contours, density, false}) {}

StructureSetRoi::~StructureSetRoi() = default;

const std::string& StructureSetRoi::getName() const {
    return body_->name;
}
int StructureSetRoi::getNumber() const {
    return body_->number;
}
std::vector<RoiContour>& StructureSetRoi::getContours() {
    return body_->contours;
}
const std::vector<RoiContour>& StructureSetRoi::getContours() const {
    return body_->contours;
}
// Growing the vector can invalidate references and iterators callers hold from getContours.
void StructureSetRoi::addContour(const RoiContour& contour) {
    body_->contours.push_back(contour);
}
float StructureSetRoi::getDensity() const {
    return body_->density;
}
void StructureSetRoi::setDensity(float density) {
    body_->density = density;
}
bool StructureSetRoi::hasPriority() const {
    return body_->priority;
}
void StructureSetRoi::setPriority(bool priority) {
    body_->priority = priority;
}
