#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

class CalcStatusData;

// State of a calculation on the server.
class DOSEWIRE_API CalcStatusState {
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

    enum State : int { Waiting = 0, Processing = 1, Failed = 2, Finished = 3 };

    // Any value is taken, as the server may know states this client does not.
    CalcStatusState(const State& state);

    const State& state() const { return state_; }
    // "Unknown" for a value without a name.
    Array<char> stateAsString() const;

    bool operator==(const CalcStatusState& other) const { return state_ == other.state_; }
    bool operator!=(const CalcStatusState& other) const { return state_ != other.state_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;
    friend class CalcStatusData;

    CalcStatusState();

    State state_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::CalcStatusState, 0)
BOOST_CLASS_TRACKING(Tavri::CalcStatusState, boost::serialization::track_never)
