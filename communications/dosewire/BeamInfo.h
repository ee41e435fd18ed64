/*
 * Declares the identity record of a beam model and the error its checks throw. A publicly
 * constructed object has passed the checks; after that, the receipt number is the one field with a
 * public setter, while assignment and an archive read replace all of them.
 */
#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/UserCredentials.h"

namespace Tavri {

class MachineSpecification;

// Identity of a beam model on the server.
class DOSEWIRE_API BeamInfo {
public:
    // Carries just the enumerator. what() maps it to a string literal, so the returned pointer
    // stays usable after the exception is gone.
    class DOSEWIRE_API Error : public std::exception {
    public:
        // The numbers do not give the order of testing: INVALID_OWNER (6) is tested before
        // BEAM_MODEL_ID_WITH_SPACE (4).
        enum ErrorType : int {
            NO_BEAM_MODEL_ID = 0,
            NO_NAME = 1,
            NO_ENERGY = 2,
            NO_COMMISSIONING_DATE = 3,
            BEAM_MODEL_ID_WITH_SPACE = 4,
            UNSUPPORTED_VERSION = 5,
            INVALID_OWNER = 6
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

    // The receipt number starts at 0; the server assigns it (updateReceiptNmbr).
    BeamInfo(const Array<char>& beamModelID, const Array<char>& name, const Array<char>& energy,
             const Array<char>& commissioningDate, const UserCredentials& owner);
    BeamInfo(const BeamInfo& other);
    BeamInfo& operator=(const BeamInfo& other);
    ~BeamInfo();

    // The accessors return references into this object, so they must not be used after it is
    // destroyed, and they show later changes to it.
    const Array<char>& beamModelID() const { return beamModelID_; }
    const Array<char>& name() const { return name_; }
    const Array<char>& energy() const { return energy_; }
    const Array<char>& commissioningDate() const { return commissioningDate_; }
    const UserCredentials& owner() const { return owner_; }
    const unsigned int& receiptNmbr() const { return receiptNmbr_; }

    // Takes any number, 0 included, without a check.
    void updateReceiptNmbr(unsigned int receiptNmbr) { receiptNmbr_ = receiptNmbr; }

    // All six fields, the owner by UserCredentials' comparison.
    bool operator==(const BeamInfo& other) const;
    bool operator!=(const BeamInfo& other) const { return !(*this == other); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;
    friend class MachineSpecification;

    // Empty texts and owner; the state an archive read starts from.
    BeamInfo();

    // Throws Error for the first rule broken. The default constructor does not call it, since its
    // empty texts would fail at once.
    void checkInvariant() const;

    Array<char> beamModelID_;
    Array<char> name_;
    Array<char> energy_;
    Array<char> commissioningDate_;
    UserCredentials owner_;
    unsigned int receiptNmbr_;
};

}  // namespace Tavri

// Raise this together with the limit in serialize(): Boost stores this number with the object, and
// serialize() refuses anything above 1.
BOOST_CLASS_VERSION(Tavri::BeamInfo, 1)
BOOST_CLASS_TRACKING(Tavri::BeamInfo, boost::serialization::track_always)
