/*
 * Puts a session behind one pointer, so that this header itself includes neither Boost signals nor
 * asio nor the thread headers. A caller constructs the handle, connects its callbacks, calls
 * start(), passes its requests and ends with close(). A callback connected only after start() can
 * miss events that were already delivered.
 */
#pragma once

#include <functional>
#include <memory>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// Forward declarations are enough because these types appear here only as references or, for the
// session, as the target of a unique_ptr.
class CalcQueueContainer;
class CalcRequest;
class CalcStatusData;
class DoseCalcSession;
class DoseResult;
class MachineSpecificationContainer;
class RequestID;
class UserCredentials;

// Owning face of a session for callers that pass texts as Array<char> and callbacks as
// std::function. Callbacks run on the session's notifier thread; the handle may be
// closed and destroyed from inside one of them.
class DOSEWIRE_API DoseCalcSessionHandle {
public:
    DoseCalcSessionHandle(const Array<char>& clientName, const Array<char>& host,
                          const UserCredentials& credentials, bool compression);
    DoseCalcSessionHandle(const DoseCalcSessionHandle&) = delete;
    DoseCalcSessionHandle& operator=(const DoseCalcSessionHandle&) = delete;
    // Defined in the source file, where DoseCalcSession is complete; an inline destructor would
    // not compile for callers that see only this header.
    ~DoseCalcSessionHandle();

    void start();
    void close();
    void getMachineDescriptions();
    void getCalculationQueue();
    void cancelAll();
    void cancelCalculation();
    void submitCalcRequest(const CalcRequest& request);
    void deleteCase(const RequestID& id);
    void setClientName(const Array<char>& name);

    // Whatever a callback captures by reference or pointer must stay valid for as long as the
    // session may still call it.
    void connectToCalcStartedSignal(const std::function<void()>& callback);
    void connectToCalcStatusSignal(const std::function<void(const CalcStatusData&)>& callback);
    void connectToCommunicationErrorSignal(const std::function<void(const Array<char>&)>& callback);
    void connectToCompletionSignal(const std::function<void(const DoseResult&)>& callback);
    void connectToConnectedSignal(const std::function<void(const Array<char>&)>& callback);
    void connectToDisconnectedSignal(const std::function<void()>& callback);
    void connectToErrorSignal(const std::function<void(const Array<char>&)>& callback);
    void connectToMachineInfoSignal(
        const std::function<void(const MachineSpecificationContainer&)>& callback);
    void connectToMessageSignal(const std::function<void(const Array<char>&)>& callback);
    void connectToQueueInfoSignal(const std::function<void(const CalcQueueContainer&)>& callback);
    void connectToRequestCancelledSignal(const std::function<void(const RequestID&)>& callback);
    void connectToRequestReceivedSignal(const std::function<void(const RequestID&)>& callback);
    void connectToTimeoutSignal(const std::function<void()>& callback);

private:
    // Set in the constructor and never reset or replaced, so the methods use it without a null
    // test.
    std::unique_ptr<DoseCalcSession> session;
};

}  // namespace Tavri
