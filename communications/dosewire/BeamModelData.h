#pragma once

#include <exception>
#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "dosewire/CollimatorTransmission.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/PhotonSourceModel.h"

namespace Tavri {

class CommCalcRequest;

// A complete beam model: machine specification, collimator transmission and photon source
// model. Each part is a private copy; two objects never share one.
class DOSEWIRE_API BeamModelData {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int {
            NO_MACHINE_SPECIFICATION = 0,
            NO_PHOTON_SOURCE_MODEL = 1,
            NO_COLLIMATOR_TRANSMISSION = 2,
            MLC_TYPE_MISMATCH = 3,
            UNSUPPORTED_VERSION = 4
        };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    BeamModelData(const MachineSpecification& machineSpecification,
                  const CollimatorTransmission& collimatorTransmission,
                  const PhotonSourceModel& photonSourceModel);
    // Copies the three parts, then validates.
    BeamModelData(const BeamModelData& other);
    // Copies the three parts without validation.
    BeamModelData& operator=(const BeamModelData& other);
    ~BeamModelData();

    const MachineSpecification& machineSpecification() const { return *machineSpecification_; }
    const CollimatorTransmission& collimatorTransmission() const {
        return *collimatorTransmission_;
    }
    const PhotonSourceModel& photonSourceModel() const { return *photonSourceModel_; }

    std::string modelID() const;
    unsigned int receiptNmbr() const { return machineSpecification_->receiptNmbr(); }
    void updateReceiptNmbr(unsigned int receiptNmbr);

    // False when a part is missing on either side.
    bool operator==(const BeamModelData& other) const;
    bool operator!=(const BeamModelData& other) const { return !(*this == other); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;
    friend class CommCalcRequest;

    // Three empty parts; the state an archive read starts from.
    BeamModelData();

    void checkInvariant() const;

    boost::shared_ptr<MachineSpecification> machineSpecification_;
    boost::shared_ptr<CollimatorTransmission> collimatorTransmission_;
    boost::shared_ptr<PhotonSourceModel> photonSourceModel_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::BeamModelData, 0)
BOOST_CLASS_TRACKING(Tavri::BeamModelData, boost::serialization::track_always)
