/*
 * Turns plain arguments into numbered messages ready to send. Each maker chooses the message type
 * and takes one of three routes: no content, a heap copy of its argument as payload, or text
 * handed straight to the message. Content is prepared first, then a serial is drawn under the
 * lock, then the message is built. The counter is the only state shared between calls, so makers
 * can run on several threads at once.
 */
#include "dosewire/DoseMessageFactory.h"

#include <boost/make_shared.hpp>

#include "dosewire/Array.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/CalcQueueContainer.h"
#include "dosewire/CalcQueueData.h"
#include "dosewire/CalcRequest.h"
#include "dosewire/CalcStatusData.h"
#include "dosewire/DoseResult.h"
#include "dosewire/ErrorContainer.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/MessageContainer.h"
#include "dosewire/RequestID.h"
#include "dosewire/UserCredentials.h"

namespace Tavri {

// The counter is raised before it is returned, so starting at 0 makes the first serial 1.
DoseMessageFactory::DoseMessageFactory() : count(0) {}

DoseMessageFactory::~DoseMessageFactory() = default;

void DoseMessageFactory::checkInvariant() const {}

// The lock covers just the increment, which makes serials unique but doesn't order the messages: a
// thread holding 6 may finish building before the one holding 5. Being unsigned, the counter wraps
// to 0 after its largest value.
unsigned DoseMessageFactory::makeNextSerial() {
    std::lock_guard<std::mutex> lock(mutex);
    return ++count;
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makePlain(DoseMessage::MessageType type) {
    const unsigned serial = makeNextSerial();
    return boost::make_shared<DoseMessage>(type, serial);
}

// Callers build the payload in the argument list, so a copy that throws does so before this body
// runs. If creating the message itself fails, the serial is already used and the sequence has a
// gap.
template <class Payload>
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeWith(DoseMessage::MessageType type,
                                                            boost::shared_ptr<Payload> payload) {
    // The payload is complete before a serial is drawn.
    const unsigned serial = makeNextSerial();
    // The type of payload selects the DoseMessage constructor. A new payload class therefore needs
    // its own constructor there before this template compiles for it.
    return boost::make_shared<DoseMessage>(type, serial, payload);
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeEmptyMsg() {
    return makePlain(DoseMessage::EmptyMsg);
}

// The text travels inside an ErrorContainer payload, not as the plain message text that
// makeClientNameMsg uses.
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeErrorMsg(const std::string& text) {
    return makeWith(DoseMessage::ErrorMsg, boost::make_shared<ErrorContainer>(text));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeCalcStartedMsg() {
    return makePlain(DoseMessage::CalcStartedMsg);
}

// Copies the whole result, dose grid included, outside the lock, so a large grid doesn't hold up
// other threads that need a serial.
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeCalcFinishedMsg(const DoseResult& result) {
    return makeWith(DoseMessage::CalcFinishedMsg, boost::make_shared<DoseResult>(result));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeCalcQueueInfoRequestMsg() {
    return makePlain(DoseMessage::CalcQueueInfoRequestMsg);
}

// Copies the entries into the library's own Array before wrapping them. An empty queue has no
// special case: it passes an empty range and still produces a message.
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeCalcQueueInfoMsg(
    std::vector<CalcQueueData> queue) {
    const Array<CalcQueueData> entries(queue.begin(), queue.end());
    return makeWith(DoseMessage::CalcQueueInfoMsg, boost::make_shared<CalcQueueContainer>(entries));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeCalcRequestMsg(const CalcRequest& request) {
    return makeWith(DoseMessage::CalcRequestMsg, boost::make_shared<CalcRequest>(request));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeCalcStatusMsg(const CalcStatusData& status) {
    return makeWith(DoseMessage::CalcStatusMsg, boost::make_shared<CalcStatusData>(status));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeCancelAllMsg() {
    return makePlain(DoseMessage::CancelAllMsg);
}

// Carries no request identifier, unlike the delete, cancelled and received messages.
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeCancelCalcMsg() {
    return makePlain(DoseMessage::CancelCalcMsg);
}

// Draws the serial itself because makeWith accepts only shared pointers, and the name goes in as
// message text.
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeClientNameMsg(const std::string& name) {
    const unsigned serial = makeNextSerial();
    return boost::make_shared<DoseMessage>(DoseMessage::ClientNameMsg, serial, name);
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeUserCredentialMsg(
    const UserCredentials& credentials) {
    return makeWith(DoseMessage::UserCredentialMsg,
                    boost::make_shared<UserCredentials>(credentials));
}

// The session number travels as decimal text, so 42 becomes "42". The string is made before the
// serial is drawn, so a failure there uses up no number.
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeConnectedMsg(unsigned sessionID) {
    const std::string text = std::to_string(sessionID);
    const unsigned serial = makeNextSerial();
    return boost::make_shared<DoseMessage>(DoseMessage::ConnectedMsg, serial, text);
}

// Shares the RequestID payload with makeRequestCancelledMsg and makeRequestReceivedMsg; a receiver
// can tell the three apart only by message type.
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeDeleteCaseMsg(const RequestID& id) {
    return makeWith(DoseMessage::DeleteCaseMsg, boost::make_shared<RequestID>(id));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeMachineRequestMsg() {
    return makePlain(DoseMessage::MachineRequestMsg);
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeMachineSpecificationMsg(
    const std::vector<MachineSpecification>& machines) {
    const Array<MachineSpecification> entries(machines.begin(), machines.end());
    return makeWith(DoseMessage::MachineSpecificationMsg,
                    boost::make_shared<MachineSpecificationContainer>(entries));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeMessageMsg(const std::string& text) {
    return makeWith(DoseMessage::MessageMsg, boost::make_shared<MessageContainer>(text));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeRequestCancelledMsg(const RequestID& id) {
    return makeWith(DoseMessage::RequestCancelledMsg, boost::make_shared<RequestID>(id));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeRequestReceivedMsg(const RequestID& id) {
    return makeWith(DoseMessage::RequestReceivedMsg, boost::make_shared<RequestID>(id));
}

boost::shared_ptr<DoseMessage> DoseMessageFactory::makeBadMsg() {
    return makePlain(DoseMessage::BadMsg);
}

// Acknowledges with the BeamInfo alone, not with the beam model data.
boost::shared_ptr<DoseMessage> DoseMessageFactory::makeBeamModelReceivedMsg(const BeamInfo& info) {
    return makeWith(DoseMessage::BeamModelReceivedMsg, boost::make_shared<BeamInfo>(info));
}

}  // namespace Tavri
