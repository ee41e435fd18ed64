/*
 * Keeps a calibration in two forms with the same rows in the same order, so an index means the
 * same CT number in both. The accessors return references into the Body, which end when the table
 * is assigned to or destroyed.
 */
#include "plancalc/frame/HUToDensityTable.h"

#include "plancalc/frame/relativeElectronToMassDensity.h"

struct HUToDensityTable::Body {
    Rows massDensity;
    Rows asRead;
    bool electron = false;
};

HUToDensityTable::HUToDensityTable() : body_(new Body) {}

HUToDensityTable::HUToDensityTable(const Rows& rows, bool electronDensity) : body_(new Body) {
    body_->asRead = rows;
    body_->massDensity = rows;
    body_->electron = electronDensity;
    if (electronDensity) {
        // The CT number in first stays as read.
        for (auto& row : body_->massDensity)
            row.second = static_cast<float>(relativeElectronToMassDensity(row.second));
    }
}

HUToDensityTable::HUToDensityTable(const HUToDensityTable& other) : body_(new Body(*other.body_)) {}

HUToDensityTable& HUToDensityTable::operator=(const HUToDensityTable& other) {
    // The new Body is complete before the old one is dropped, so a failed allocation leaves the
    // table unchanged.
    if (this != &other)
        body_.reset(new Body(*other.body_));
    return *this;
}

HUToDensityTable::~HUToDensityTable() = default;

const HUToDensityTable::Rows& HUToDensityTable::massDensityTable() const {
    return body_->massDensity;
}

const HUToDensityTable::Rows& HUToDensityTable::tableAsRead() const {
    return body_->asRead;
}

bool HUToDensityTable::isElectronDensity() const {
    return body_->electron;
}
