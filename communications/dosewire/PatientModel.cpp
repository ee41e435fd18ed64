/*
 * Ties a density grid to a model ID that must not be empty. The constructor and serialize both end
 * in checkInvariant, so direct creation and archive reads obey the same rule. The grid is not
 * examined here.
 */
#include "dosewire/PatientModel.h"

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"
#include "dosewire/private/ArrayImpl.h"

namespace Tavri {

PatientModel::Error::~Error() = default;

const char* PatientModel::Error::what() const noexcept {
    switch (type_) {
        case MISSING_MODEL_ID:
            return "Patient model ID was missing in PatientModel constructor";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by PatientModel::serialize()";
    }
    return "Unknown error in PatientModel class";
}

// Skips the check, so the object is not valid until a read has supplied an ID.
PatientModel::PatientModel() = default;

PatientModel::PatientModel(const Array<char>& modelID, const DensityGrid& densityGrid)
    : modelID_(modelID), densityGrid_(densityGrid) {
    checkInvariant();
}

void PatientModel::checkInvariant() const {
    if (modelID_.empty()) {
        throw Error(Error::MISSING_MODEL_ID);
    }
}

template <class Archive>
void PatientModel::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& modelID_;
    ar& densityGrid_;
    // After a read this catches a missing ID, with both members already overwritten; when writing,
    // it runs after the data has gone out.
    checkInvariant();
}

template void PatientModel::serialize(portable_binary_oarchive&, const unsigned int);
template void PatientModel::serialize(portable_binary_iarchive&, const unsigned int);

}  // namespace Tavri
