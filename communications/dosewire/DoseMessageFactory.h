/*
 * Declares the source of numbered messages, with one maker for each kind of message it supports.
 * The makers share a single counter, so use one factory object for each sequence of serials.
 * Arguments are taken by value or const reference, and the result is a shared pointer the caller
 * can pass on.
 */
#pragma once

#include <boost/shared_ptr.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "dosewire/DoseMessage.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// Forward declarations suffice for these signatures, even inside std::vector, but a caller needs
// the full type to build the argument.
class BeamInfo;
class CalcQueueData;
class CalcRequest;
class CalcStatusData;
class DoseResult;
class MachineSpecification;
class RequestID;
class UserCredentials;

// Builds the numbered messages of one session; serials count from 1 under the
// factory's own lock. A payload that fails to copy consumes no serial.
class DOSEWIRE_API DoseMessageFactory {
public:
    DoseMessageFactory();
    // A copy would carry on from the same count and hand out serials already in use.
    DoseMessageFactory(const DoseMessageFactory&) = delete;
    DoseMessageFactory& operator=(const DoseMessageFactory&) = delete;
    ~DoseMessageFactory();

    boost::shared_ptr<DoseMessage> makeEmptyMsg();
    boost::shared_ptr<DoseMessage> makeErrorMsg(const std::string& text);
    boost::shared_ptr<DoseMessage> makeCalcStartedMsg();
    boost::shared_ptr<DoseMessage> makeCalcFinishedMsg(const DoseResult& result);
    boost::shared_ptr<DoseMessage> makeCalcQueueInfoRequestMsg();
    boost::shared_ptr<DoseMessage> makeCalcQueueInfoMsg(std::vector<CalcQueueData> queue);
    boost::shared_ptr<DoseMessage> makeCalcRequestMsg(const CalcRequest& request);
    boost::shared_ptr<DoseMessage> makeCalcStatusMsg(const CalcStatusData& status);
    boost::shared_ptr<DoseMessage> makeCancelAllMsg();
    boost::shared_ptr<DoseMessage> makeCancelCalcMsg();
    boost::shared_ptr<DoseMessage> makeClientNameMsg(const std::string& name);
    boost::shared_ptr<DoseMessage> makeUserCredentialMsg(const UserCredentials& credentials);
    boost::shared_ptr<DoseMessage> makeConnectedMsg(unsigned sessionID);
    boost::shared_ptr<DoseMessage> makeDeleteCaseMsg(const RequestID& id);
    boost::shared_ptr<DoseMessage> makeMachineRequestMsg();
    boost::shared_ptr<DoseMessage> makeMachineSpecificationMsg(
        const std::vector<MachineSpecification>& machines);
    boost::shared_ptr<DoseMessage> makeMessageMsg(const std::string& text);
    boost::shared_ptr<DoseMessage> makeRequestCancelledMsg(const RequestID& id);
    boost::shared_ptr<DoseMessage> makeRequestReceivedMsg(const RequestID& id);
    boost::shared_ptr<DoseMessage> makeBadMsg();
    boost::shared_ptr<DoseMessage> makeBeamModelReceivedMsg(const BeamInfo& info);

protected:
    // Protected so that a derived class can number messages it builds itself from the same
    // sequence.
    unsigned makeNextSerial();

private:
    void checkInvariant() const;
    boost::shared_ptr<DoseMessage> makePlain(DoseMessage::MessageType type);
    // Defined in the source file, so it can be instantiated only there.
    template <class Payload>
    boost::shared_ptr<DoseMessage> makeWith(DoseMessage::MessageType type,
                                            boost::shared_ptr<Payload> payload);

    // The last serial handed out, 0 before the first. After construction it is touched only while
    // the mutex is held.
    unsigned count;
    std::mutex mutex;
};

}  // namespace Tavri
