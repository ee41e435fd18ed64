/*
 * Holds a list of queue entries that is read by index and changed only by assignment or by an
 * archive. Callers take count() first and then ask queueData() for indexes below it. An archive
 * load starts from the private default state and fills it through serialize().
 */
#pragma once

#include <cstddef>
#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/CalcQueueData.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// The server's calculation queue, in the server's order.
class DOSEWIRE_API CalcQueueContainer {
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

    explicit CalcQueueContainer(const Array<CalcQueueData>& queue);
    CalcQueueContainer(const CalcQueueContainer& other);
    // The argument comes by value, so the copy is complete before the body starts, and a copy that
    // throws leaves the target as it was.
    CalcQueueContainer& operator=(CalcQueueContainer other);
    ~CalcQueueContainer();

    std::size_t count() const { return queue_.size(); }
    // No bounds check: callers keep i below count().
    const CalcQueueData& queueData(std::size_t i) const { return queue_[i]; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    CalcQueueContainer();

    Array<CalcQueueData> queue_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::CalcQueueContainer, 0)
BOOST_CLASS_TRACKING(Tavri::CalcQueueContainer, boost::serialization::track_always)
