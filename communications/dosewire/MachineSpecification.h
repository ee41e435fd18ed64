/*
 * Declares the pairing of a beam model's identity with collimator limits as one archivable value.
 * The identity accessors forward to the beam part, so the pair keeps no second copy of those
 * fields that could drift apart. Construction without arguments is closed to ordinary callers and
 * open to Boost's access class and CalcRequest through friendship.
 */
#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/CollimatorLimits.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// The friend declaration below needs no more than the name, so the header that defines CalcRequest
// is not included.
class CalcRequest;

// A beam model's identity together with its machine's collimator limits.
class DOSEWIRE_API MachineSpecification {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int { UNSUPPORTED_VERSION = 0 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    // Both parts are valid already; nothing further is checked.
    MachineSpecification(const BeamInfo& beamInfo, const CollimatorLimits& collimatorLimits);
    MachineSpecification(const MachineSpecification& other);
    MachineSpecification& operator=(const MachineSpecification& other);
    ~MachineSpecification();

    const BeamInfo& beamInfo() const { return beamInfo_; }
    const CollimatorLimits& collimatorLimits() const { return collimatorLimits_; }
    // This and the next four accessors pass on a reference obtained from beamInfo_, so callers
    // should not keep the result beyond the life of this object.
    const Array<char>& beamModelID() const { return beamInfo_.beamModelID(); }
    const Array<char>& name() const { return beamInfo_.name(); }
    const Array<char>& energy() const { return beamInfo_.energy(); }
    const Array<char>& commissioningDate() const { return beamInfo_.commissioningDate(); }
    const unsigned int& receiptNmbr() const { return beamInfo_.receiptNmbr(); }

    // Changes the beam part in place and leaves the limits alone, so a receipt number can be
    // replaced without building a new specification.
    void updateReceiptNmbr(unsigned int receiptNmbr) { beamInfo_.updateReceiptNmbr(receiptNmbr); }

    bool operator==(const MachineSpecification& other) const;
    bool operator!=(const MachineSpecification& other) const { return !(*this == other); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;
    friend class CalcRequest;

    // MachineSpecification(BeamInfo(), CollimatorLimits()): the state an archive read starts
    // from.
    MachineSpecification();

    BeamInfo beamInfo_;
    CollimatorLimits collimatorLimits_;
};

}  // namespace Tavri

// Version 0 is the one that serialize accepts; a higher number needs a matching branch there, or
// writing throws.
BOOST_CLASS_VERSION(Tavri::MachineSpecification, 0)
BOOST_CLASS_TRACKING(Tavri::MachineSpecification, boost::serialization::track_always)
