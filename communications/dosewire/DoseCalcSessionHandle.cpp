/*
 * Forwards calls to one owned DoseCalcSession, converting at the border: Array<char> texts become
 * std::string and std::function callbacks become Boost slots. Nothing is caught here, so an
 * exception from the session reaches the handle's caller. The connect methods come from one macro
 * because they differ only in name, signature and slot type.
 */
#include "dosewire/DoseCalcSessionHandle.h"

#include <boost/function.hpp>
#include <string>

#include "dosewire/ArrayText.h"
#include "dosewire/DoseCalcSession.h"

namespace Tavri {

// If the session's constructor throws, the handle never comes into being and its destructor does
// not run.
DoseCalcSessionHandle::DoseCalcSessionHandle(const Array<char>& clientName, const Array<char>& host,
                                             const UserCredentials& credentials, bool compression)
    : session(new DoseCalcSession(toStdString(clientName), toStdString(host), credentials,
                                  compression)) {}

// Does not call close() itself; ending the session is left to DoseCalcSession's own destructor.
DoseCalcSessionHandle::~DoseCalcSessionHandle() = default;

void DoseCalcSessionHandle::start() {
    session->start();
}
void DoseCalcSessionHandle::close() {
    session->close();
}
void DoseCalcSessionHandle::getMachineDescriptions() {
    session->getMachineDescriptions();
}
void DoseCalcSessionHandle::getCalculationQueue() {
    session->getCalculationQueue();
}
void DoseCalcSessionHandle::cancelAll() {
    session->cancelAll();
}
void DoseCalcSessionHandle::cancelCalculation() {
    session->cancelCalculation();
}
void DoseCalcSessionHandle::submitCalcRequest(const CalcRequest& request) {
    session->submitCalcRequest(request);
}
void DoseCalcSessionHandle::deleteCase(const RequestID& id) {
    session->deleteCase(id);
}
void DoseCalcSessionHandle::setClientName(const Array<char>& name) {
    session->setClientName(toStdString(name));
}

// The slot holds a copy of the callback, so the caller's std::function may go away after the call.
// The connection that the session returns is dropped, which in signals2 leaves the callback
// connected; the handle offers no way to disconnect it alone.
#define DOSEWIRE_HANDLE_CONNECT(NAME, SIGNATURE, SLOT)                 \
    void DoseCalcSessionHandle::connectTo##NAME##Signal(               \
        const std::function<SIGNATURE>& callback) {                    \
        const boost::function<SIGNATURE> copy(callback);               \
        session->connectTo##NAME##Signal(DoseCalcSession::SLOT(copy)); \
    }

DOSEWIRE_HANDLE_CONNECT(CalcStarted, void(), VoidSlot)
DOSEWIRE_HANDLE_CONNECT(CalcStatus, void(const CalcStatusData&), CalcStatusSlot)
DOSEWIRE_HANDLE_CONNECT(CommunicationError, void(const Array<char>&), TextSlot)
DOSEWIRE_HANDLE_CONNECT(Completion, void(const DoseResult&), CompletionSlot)
DOSEWIRE_HANDLE_CONNECT(Connected, void(const Array<char>&), TextSlot)
DOSEWIRE_HANDLE_CONNECT(Disconnected, void(), VoidSlot)
DOSEWIRE_HANDLE_CONNECT(Error, void(const Array<char>&), TextSlot)
DOSEWIRE_HANDLE_CONNECT(MachineInfo, void(const MachineSpecificationContainer&), MachineInfoSlot)
DOSEWIRE_HANDLE_CONNECT(Message, void(const Array<char>&), TextSlot)
DOSEWIRE_HANDLE_CONNECT(QueueInfo, void(const CalcQueueContainer&), QueueInfoSlot)
DOSEWIRE_HANDLE_CONNECT(RequestCancelled, void(const RequestID&), RequestIDSlot)
DOSEWIRE_HANDLE_CONNECT(RequestReceived, void(const RequestID&), RequestIDSlot)
DOSEWIRE_HANDLE_CONNECT(Timeout, void(), VoidSlot)

#undef DOSEWIRE_HANDLE_CONNECT

}  // namespace Tavri
