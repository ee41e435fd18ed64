#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "dosewire/ClientID.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// A client identity wrapped for administrative messages; copies share the identity.
class DOSEWIRE_API AdministrativeRequest {
public:
    explicit AdministrativeRequest(const ClientID& clientID);
    AdministrativeRequest(const AdministrativeRequest& other);
    AdministrativeRequest& operator=(const AdministrativeRequest& other);
    ~AdministrativeRequest();

    // Null only for a request read from an archive that held none.
    boost::shared_ptr<const ClientID> getClientID() const { return clientID_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    AdministrativeRequest();

    boost::shared_ptr<ClientID> clientID_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::AdministrativeRequest, 0)
BOOST_CLASS_TRACKING(Tavri::AdministrativeRequest, boost::serialization::track_always)
