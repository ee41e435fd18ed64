#include <gtest/gtest.h>

#include "AdministrativeRequest.h"
#include "ClientID.h"
#include "support/TestValueFactory.h"

namespace {

using Tavri::AdministrativeRequest;
using Tavri::Array;
using Tavri::ClientID;
using Tavri::UserCredentials;
using F = Tavri::TestValueFactory;

TEST(ClientID, RefusesEmptyAddressButKeepsInvalidCredentials) {
    try {
        ClientID(Array<char>(), 1, UserCredentials(F::text("u")), F::text("n"));
        FAIL() << "accepted";
    } catch (const ClientID::Error& e) {
        EXPECT_EQ(e.type(), ClientID::Error::NO_IP_ADDRESS);
        EXPECT_STREQ(e.what(), "No IP address provided to ClientID constructor");
    }
    const ClientID c(F::text("10.0.0.1"), 7, UserCredentials());
    EXPECT_FALSE(c.userCredentials().isValid());
    EXPECT_TRUE(c.clientName().empty());
    EXPECT_STREQ(ClientID::Error(ClientID::Error::UNSUPPORTED_VERSION).what(),
                 "Specified version is not supported by ClientID::serialize()");
    EXPECT_STREQ(ClientID::Error(static_cast<ClientID::Error::ErrorType>(2)).what(),
                 "Unknown error in class ClientID");
}

TEST(ClientID, AddressAndSessionIdentifyAClient) {
    const ClientID a(F::text("10.0.0.1"), 7, UserCredentials(F::text("u")), F::text("one"));
    ClientID renamed(F::text("10.0.0.1"), 7, UserCredentials(F::text("v")), F::text("two"));
    EXPECT_TRUE(a == renamed);
    renamed.updateClientName(F::text("three"));
    EXPECT_EQ(F::str(renamed.clientName()), "three");
    EXPECT_TRUE(a != ClientID(F::text("10.0.0.2"), 7, UserCredentials(F::text("u"))));
    EXPECT_TRUE(a != ClientID(F::text("10.0.0.1"), 8, UserCredentials(F::text("u"))));
}

TEST(AdministrativeRequest, CopiesShareTheClient) {
    const AdministrativeRequest a(ClientID(F::text("10.0.0.1"), 7, UserCredentials()));
    const AdministrativeRequest b(a);
    EXPECT_EQ(a.getClientID().get(), b.getClientID().get());
    EXPECT_EQ(b.getClientID()->sessionID(), 7u);
}

}  // namespace
