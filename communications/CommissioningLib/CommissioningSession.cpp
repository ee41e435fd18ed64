/*
 * Turns a beam model into a numbered message and hands it to the base session for sending. The
 * message holds its own copy of the model, so the caller may change or destroy the original once
 * submit() returns.
 */
#include "CommissioningLib/CommissioningSession.h"

#include <exception>

#include "dosewire/BeamModelData.h"
#include "dosewire/DoseCalcSessionError.h"
#include "dosewire/DoseMessage.h"
#include "dosewire/DoseMessageFactory.h"

#include <boost/make_shared.hpp>

namespace Tavri {

// Opens the factory's serial counter to the commissioning session.
class CommissioningSession::MessageFactory : public DoseMessageFactory {
public:
    using DoseMessageFactory::makeNextSerial;
};

CommissioningSession::CommissioningSession(const std::string& clientName, const std::string& host,
                                           const UserCredentials& credentials, bool compress)
    : DoseCalcSession(clientName, host, credentials, compress),
      messageFactory(std::make_unique<MessageFactory>()) {}

// Defined here because the unique_ptr needs the complete MessageFactory to delete it.
CommissioningSession::~CommissioningSession() = default;

void CommissioningSession::submit(const BeamModelData& beamModel) {
    try {
        sendDoseMessage(buildBeamModelMessage(*messageFactory, beamModel));
    } catch (...) {
        // The original exception stays nested inside, so std::rethrow_if_nested can still reach
        // the cause.
        std::throw_with_nested(DoseCalcSessionError(DoseCalcSessionError::REQUEST_FAILED));
    }
}

boost::shared_ptr<const DoseMessage> CommissioningSession::buildBeamModelMessage(
    MessageFactory& factory, const BeamModelData& beamModel) {
    // Copied before the serial is drawn: if the copy fails its validation and throws, no number is
    // used up.
    const boost::shared_ptr<BeamModelData> payload = boost::make_shared<BeamModelData>(beamModel);
    const unsigned serial = factory.makeNextSerial();
    return boost::make_shared<const DoseMessage>(DoseMessage::BeamModelMsg, serial, payload);
}

}  // namespace Tavri
