/*
 * Checks the identity of a client, made of address, session, credentials and name, and the
 * administrative request that refers to one. Equality looks only at address and session, so the
 * tests compare name and credentials separately. Archives are checked against literal bytes, which
 * fixes the order of the members, and edited bytes show how an empty address, a null client and an
 * unknown version are handled.
 */
#include <gtest/gtest.h>

#include "dosewire/AdministrativeRequest.h"
#include "dosewire/ClientID.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::AdministrativeRequest;
using Tavri::Array;
using Tavri::ClientID;
using Tavri::UserCredentials;
using F = Tavri::TestValueFactory;

TEST(ClientID, RefusesEmptyAddressButKeepsInvalidCredentials) {
    try {
        // The address is the only empty argument, so it alone can cause the refusal.
        ClientID(Array<char>(), 1, UserCredentials(F::text("u")), F::text("n"));
        FAIL() << "accepted";
    } catch (const ClientID::Error& e) {
        EXPECT_EQ(e.type(), ClientID::Error::NO_IP_ADDRESS);
        EXPECT_STREQ(e.what(), "No IP address provided to ClientID constructor");
    }
    // Default credentials are not valid, yet the client is accepted and keeps them; whoever needs
    // valid ones has to ask isValid(). Leaving out the name gives an empty one.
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
    // Differs from the first client in credentials and name, but has the same address and session,
    // and must therefore still compare equal.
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
    // Compares the pointers, not the clients: copying a request hands on the same client object.
    EXPECT_EQ(a.getClientID().get(), b.getClientID().get());
    EXPECT_EQ(b.getClientID()->sessionID(), 7u);
}

TEST(ClientID, ArchiveWritesNameBeforeSessionAndCredentialsLast) {
    const ClientID c(F::text("ip"), 5, UserCredentials(F::text("u")), F::text("nm"));
    // tracked, version 0, object 0; address "ip" (array preamble 00 00); name "nm"; session
    // 5; credentials tracked, version 0, object 1, identifier "u"
    const char* body =
        "01 01 00 00 00 00 01 02 00 69 70 01 02 00 6e 6d 01 05 01 01 00 01 01 01 01 00 75";
    // The class preamble 00 00 of the array appears before the address only. The name uses the
    // same array type and starts directly with its count, 01 02 for two characters.
    EXPECT_EQ(round_trip::bodyHex(round_trip::write(c)), body);
    // Starts with another address and session, so equality afterwards shows that both were
    // replaced.
    ClientID back(F::text("x"), 1, UserCredentials());
    round_trip::read(round_trip::fromBodyHex(body), back);
    EXPECT_TRUE(back == c);
    EXPECT_EQ(F::str(back.clientName()), "nm");
    EXPECT_TRUE(back.userCredentials() == c.userCredentials());

    try {
        // Same layout with count 0 for address and name, while session 5 and the credentials stay
        // intact. The rule of the constructor must also hold for a client that was read.
        round_trip::read(round_trip::fromBodyHex(
                             "01 01 00 00 00 00 00 00 00 00 01 05 01 01 00 01 01 01 01 00 75"),
                         back);
        FAIL() << "empty address accepted";
    } catch (const ClientID::Error& e) {
        EXPECT_EQ(e.type(), ClientID::Error::NO_IP_ADDRESS);
    }
}

TEST(AdministrativeRequest, ArchiveRoundTripAndNullClient) {
    const boost::shared_ptr<AdministrativeRequest> a(
        new AdministrativeRequest(ClientID(F::text("10.0.0.1"), 7, UserCredentials(F::text("u")))));
    const auto back = round_trip::readPointer<AdministrativeRequest>(round_trip::writePointer(a));
    // Checks the request first and then the client within it, because the next line dereferences
    // both.
    ASSERT_TRUE(back && back->getClientID());
    EXPECT_TRUE(*back->getClientID() == *a->getClientID());

    // tracked, version 0, object 0; the shared pointer's class (version 1), then a null
    // pointer (class id -1)
    AdministrativeRequest nullClient(*a);
    // The target held a client before, so a null pointer afterwards shows that reading cleared it.
    // A null client is accepted here without an error.
    round_trip::read(round_trip::fromBodyHex("01 01 00 00 00 01 01 ff 01"), nullClient);
    EXPECT_FALSE(nullClient.getClientID());
    try {
        // The version changes from 00 to 01 01, which makes the data one byte longer; the rest is
        // the same as above.
        round_trip::read(round_trip::fromBodyHex("01 01 01 01 00 00 01 01 ff 01"), nullClient);
        FAIL() << "version 1 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Error while serializing an object of class AdministrativeRequest, unknown "
                     "version 1");
    }
}

}  // namespace
