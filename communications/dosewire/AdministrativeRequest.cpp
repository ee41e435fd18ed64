/*
 * Builds, copies and archives a request that holds a client identity through a shared pointer. The
 * public constructor copies the caller's identity, so later changes to the original do not reach
 * the request.
 */
#include "dosewire/AdministrativeRequest.h"

#include <stdexcept>
#include <string>

#include <boost/serialization/shared_ptr.hpp>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

AdministrativeRequest::AdministrativeRequest() = default;

AdministrativeRequest::AdministrativeRequest(const ClientID& clientID)
    : clientID_(new ClientID(clientID)) {}

AdministrativeRequest::AdministrativeRequest(const AdministrativeRequest& other) = default;
AdministrativeRequest& AdministrativeRequest::operator=(const AdministrativeRequest& other) =
    default;
AdministrativeRequest::~AdministrativeRequest() = default;

template <class Archive>
void AdministrativeRequest::serialize(Archive& ar, const unsigned int version) {
    // Tested before the archive is touched, so a refused version leaves clientID_ as it was.
    if (version != 0) {
        throw std::runtime_error(
            "Error while serializing an object of class AdministrativeRequest, unknown version " +
            std::to_string(version));
    }
    ar& clientID_;
}

TAVRI_INSTANTIATE_SERIALIZE(AdministrativeRequest)

}  // namespace Tavri
