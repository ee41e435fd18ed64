/*
 * Declares a list of machines that is built from an array or filled by an archive. Callers walk it
 * by index with count() as the bound, and apart from assignment and serialize the public calls
 * leave it unchanged.
 */
#pragma once

#include <cstddef>
#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/MachineSpecification.h"

namespace Tavri {

// The server's answer to a request for its machines.
class DOSEWIRE_API MachineSpecificationContainer {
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

    explicit MachineSpecificationContainer(const Array<MachineSpecification>& machines);
    MachineSpecificationContainer(const MachineSpecificationContainer& other);
    MachineSpecificationContainer& operator=(const MachineSpecificationContainer& other);
    ~MachineSpecificationContainer();

    // Zero is a possible result, so callers have to test it before they ask for machine(0).
    std::size_t count() const { return machines_.size(); }
    // No bounds check: callers keep i below count().
    const MachineSpecification& machine(std::size_t i) const { return machines_[i]; }

    bool operator==(const MachineSpecificationContainer& other) const;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    // Boost reaches this through the friend declaration when it has to create the object itself
    // during a read.
    MachineSpecificationContainer();

    Array<MachineSpecification> machines_;
};

}  // namespace Tavri

// Tracking is part of the archived form. With track_always, an object saved again from the same
// address in one archive is written as a reference to the first copy.
BOOST_CLASS_VERSION(Tavri::MachineSpecificationContainer, 0)
BOOST_CLASS_TRACKING(Tavri::MachineSpecificationContainer, boost::serialization::track_always)
