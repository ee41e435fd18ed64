/*
 * Owns the three parts of a beam model, keeps them consistent and moves them through an archive.
 * The public constructors and serialize() end in checkInvariant(), which wants every part present
 * and the same MLC type in the machine's limits and in the transmission data. Assignment and
 * comparison do without that check and cope with missing parts themselves.
 */
#include "dosewire/BeamModelData.h"

#include <boost/serialization/shared_ptr.hpp>

#include "dosewire/ArrayText.h"
#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

BeamModelData::Error::Error(ErrorType type) : type_(type) {}
BeamModelData::Error::Error(const Error& other) = default;
BeamModelData::Error& BeamModelData::Error::operator=(const Error& other) = default;
BeamModelData::Error::~Error() = default;

const char* BeamModelData::Error::what() const noexcept {
    switch (type_) {
        case NO_MACHINE_SPECIFICATION:
            return "No valid MachineSpecification could be created based on the "
                   "MachineSpecification object passed to BeamModelData constructor";
        case NO_PHOTON_SOURCE_MODEL:
            return "No valid PhotonSourceModel could be created based on the PhotonSourceModel "
                   "object passed to BeamModelData constructor";
        case NO_COLLIMATOR_TRANSMISSION:
            return "No valid CollimatorTransmission could be created based on the "
                   "CollimatorTransmission object passed to BeamModelData constructor";
        case MLC_TYPE_MISMATCH:
            return "Internal inconsistency of MachineSpecification- and "
                   "CollimatorTransmission-objects passed to BeamModelData constructor";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by BeamModelData::serialize()";
    }
    return "Unknown error in BeamModelData";
}

namespace {

// A null part gives a null copy instead of being dereferenced, so the copy constructor gets as far
// as checkInvariant(), which then names the missing part.
template <class T>
boost::shared_ptr<T> copyOf(const boost::shared_ptr<T>& part) {
    return part ? boost::shared_ptr<T>(new T(*part)) : boost::shared_ptr<T>();
}

}  // namespace

BeamModelData::BeamModelData() = default;

BeamModelData::BeamModelData(const MachineSpecification& machineSpecification,
                             const CollimatorTransmission& collimatorTransmission,
                             const PhotonSourceModel& photonSourceModel)
    : machineSpecification_(new MachineSpecification(machineSpecification)),
      collimatorTransmission_(new CollimatorTransmission(collimatorTransmission)),
      photonSourceModel_(new PhotonSourceModel(photonSourceModel)) {
    // Parts just made with new cannot be null, so the check comes down to the MLC types here:
    // limits for "A" with a transmission for "B" throw MLC_TYPE_MISMATCH.
    checkInvariant();
}

BeamModelData::BeamModelData(const BeamModelData& other)
    : machineSpecification_(copyOf(other.machineSpecification_)),
      collimatorTransmission_(copyOf(other.collimatorTransmission_)),
      photonSourceModel_(copyOf(other.photonSourceModel_)) {
    checkInvariant();
}

BeamModelData& BeamModelData::operator=(const BeamModelData& other) {
    if (this != &other) {
        // All three copies are made before the first swap, so a copy that throws leaves this
        // object unchanged. The swaps cannot throw, and the old parts are released with the local
        // pointers.
        auto machine = copyOf(other.machineSpecification_);
        auto transmission = copyOf(other.collimatorTransmission_);
        auto source = copyOf(other.photonSourceModel_);
        machineSpecification_.swap(machine);
        collimatorTransmission_.swap(transmission);
        photonSourceModel_.swap(source);
    }
    return *this;
}

BeamModelData::~BeamModelData() = default;

// Needs the machine part to be present, as it is in any object that has passed checkInvariant().
std::string BeamModelData::modelID() const {
    return toStdString(machineSpecification_->beamModelID());
}

// The number lives in the machine specification. Since that part is a private copy, other
// BeamModelData objects keep their own number.
void BeamModelData::updateReceiptNmbr(unsigned int receiptNmbr) {
    machineSpecification_->updateReceiptNmbr(receiptNmbr);
}

bool BeamModelData::operator==(const BeamModelData& other) const {
    // Tested first because the comparison below dereferences all six pointers. An object with a
    // missing part is therefore not even equal to itself.
    if (!machineSpecification_ || !collimatorTransmission_ || !photonSourceModel_ ||
        !other.machineSpecification_ || !other.collimatorTransmission_ ||
        !other.photonSourceModel_) {
        return false;
    }
    return *machineSpecification_ == *other.machineSpecification_ &&
           *collimatorTransmission_ == *other.collimatorTransmission_ &&
           *photonSourceModel_ == *other.photonSourceModel_;
}

// The null tests must stay ahead of the type comparison, which dereferences the machine and
// transmission parts. With several parts missing, the machine is reported first, then the photon
// source, then the transmission.
void BeamModelData::checkInvariant() const {
    if (!machineSpecification_) {
        throw Error(Error::NO_MACHINE_SPECIFICATION);
    }
    if (!photonSourceModel_) {
        throw Error(Error::NO_PHOTON_SOURCE_MODEL);
    }
    if (!collimatorTransmission_) {
        throw Error(Error::NO_COLLIMATOR_TRANSMISSION);
    }
    const Array<char>& limitsType = machineSpecification_->collimatorLimits().mlcType();
    // The limits hold the type as a counted character array, so it is made a string first. The
    // match is exact: "M1" and "m1" are a mismatch.
    if (toStdString(limitsType) != collimatorTransmission_->mlcType()) {
        throw Error(Error::MLC_TYPE_MISMATCH);
    }
}

template <class Archive>
void BeamModelData::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // Readers and writers share this order, so changing it needs a new class version.
    ar& machineSpecification_;
    ar& collimatorTransmission_;
    ar& photonSourceModel_;
    // When reading, this catches an archive that held a null part or mismatched types; the object
    // keeps the rejected parts if it throws.
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(BeamModelData)

}  // namespace Tavri
