/*
 * Declares the message object that passes between the message factory, the zipper and their
 * callers. A sender picks a constructor by the kind of content it has: none, text, or one typed
 * payload. A receiver gets its object from the zipper, which starts from the private default
 * constructor and fills it from an archive. Reading goes through const accessors, and the payload
 * accessors return pointers to const objects. The header needs no payload definitions, because it
 * handles payloads only through shared pointers.
 */
#pragma once

#include <boost/shared_ptr.hpp>
#include <exception>
#include <string>

#include "dosewire/DosewireExport.h"

namespace boost {
namespace serialization {
// Enough for the friend declaration in DoseMessage, so users of this header don't pull in the
// Boost.Serialization headers.
class access;
}
}  // namespace boost

namespace Tavri {

// A boost::shared_ptr may be declared and returned for an incomplete type. Code that creates a
// payload or looks inside one has to include the header of that payload itself.
class AdministrativeRequest;
class BeamInfo;
class BeamModelData;
class CalcQueueContainer;
class CalcRequest;
class CalcStatusData;
class CommCalcRequest;
class DoseResult;
class ErrorContainer;
class MachineSpecificationContainer;
class MessageContainer;
class RequestID;
class UserCredentials;

// One unit of the protocol: type, serial, creation time, composing library version,
// optional text and at most one payload. Immutable once built; shared between threads
// as a pointer to a constant message.
class DOSEWIRE_API DoseMessage {
public:
    // Wire values; 12 and 22 are reserved.
    enum MessageType : int {
        // Each number is written out because both ends must agree on it. Give a new type an unused
        // number and leave the others alone: renumbering CalcRequestMsg from 7, for instance,
        // would make a peer take requests for something else.
        EmptyMsg = 0,
        ErrorMsg = 1,
        BeamModelMsg = 2,
        CalcStartedMsg = 3,
        CalcFinishedMsg = 4,
        CalcQueueInfoRequestMsg = 5,
        CalcQueueInfoMsg = 6,
        CalcRequestMsg = 7,
        CalcStatusMsg = 8,
        CancelAllMsg = 9,
        CancelCalcMsg = 10,
        ClientNameMsg = 11,
        UserCredentialMsg = 13,
        ConnectedMsg = 14,
        DeleteCaseMsg = 15,
        MachineRequestMsg = 16,
        MachineSpecificationMsg = 17,
        MessageMsg = 18,
        HeartbeatMsg = 19,
        RequestCancelledMsg = 20,
        RequestReceivedMsg = 21,
        BadMsg = 23,
        BeamModelReceivedMsg = 24
    };

    // Usable here as a compile-time constant. Taking its address or binding a reference to it also
    // needs a definition in one source file.
    static const unsigned int CLASS_VERSION = 1;

    // Names the message type along with the failure. When it is thrown during encoding or
    // decoding, DoseMessageZipper turns it into SEND_CONTENT or RECEIVE_CONTENT and keeps the
    // what() text as detail.
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType { INCOMPATIBLE_VERSION = 0 };

        Error(int type, MessageType messageType);
        int type() const;
        MessageType messageType() const;
        const char* what() const noexcept override;

    private:
        int errorType;
        MessageType msgType;
    };

    DoseMessage(const MessageType& type, const unsigned& serial);
    // The factory uses this form for client names and for session numbers written as decimal text.
    DoseMessage(const MessageType& type, const unsigned& serial, const std::string& text);
    // From here on, the static pointer type of the third argument selects the overload. This is
    // how one template in the factory serves different payload types. A bare nullptr fits several
    // overloads and doesn't compile, so an empty payload needs a typed pointer.
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<AdministrativeRequest> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<BeamInfo> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<BeamModelData> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<CalcQueueContainer> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<CalcRequest> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<CalcStatusData> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<CommCalcRequest> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<DoseResult> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<ErrorContainer> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<MachineSpecificationContainer> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<MessageContainer> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<RequestID> payload);
    DoseMessage(const MessageType& type, const unsigned& serial,
                boost::shared_ptr<UserCredentials> payload);
    DoseMessage(const DoseMessage& other);
    DoseMessage& operator=(const DoseMessage& other);
    ~DoseMessage();

    // These return references, so keep the message alive while using a result, or copy it.
    const MessageType& id() const;
    const unsigned& serial() const;
    const std::string& date() const;
    const std::string& composingLibVersion() const;
    const std::string& text() const;

    // The returned pointer holds its own share of ownership, so a payload stays valid after the
    // message is gone. As a message has at most one payload, check id() or test the pointer before
    // dereferencing it.
    boost::shared_ptr<const AdministrativeRequest> administrativeRequest() const;
    boost::shared_ptr<const BeamInfo> beamInfo() const;
    boost::shared_ptr<const BeamModelData> beamModelData() const;
    boost::shared_ptr<const CalcQueueContainer> calcQueueContainer() const;
    boost::shared_ptr<const CalcRequest> calcRequest() const;
    boost::shared_ptr<const CalcStatusData> calcStatusData() const;
    boost::shared_ptr<const CommCalcRequest> commCalcRequest() const;
    boost::shared_ptr<const DoseResult> doseResult() const;
    boost::shared_ptr<const ErrorContainer> errorContainer() const;
    boost::shared_ptr<const MachineSpecificationContainer> machineSpecificationContainer() const;
    boost::shared_ptr<const MessageContainer> messageContainer() const;
    boost::shared_ptr<const RequestID> requestID() const;
    boost::shared_ptr<const UserCredentials> userCredentials() const;

private:
    friend class boost::serialization::access;
    // DoseMessageZipper::decode needs the private default constructor to have an object to read
    // into.
    friend class DoseMessageZipper;

    // Private so that ordinary callers have to supply a type and a serial; only decoding begins
    // with a blank message.
    DoseMessage();
    static std::string getDate();
    void stamp();

    // Saving is const and so works on a shared constant message, while loading overwrites the
    // members.
    template <class Archive>
    void save(Archive& ar, const unsigned int version) const;
    template <class Archive>
    void load(Archive& ar, const unsigned int version);
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

    MessageType msgId;
    std::string msgDate;
    std::string msgComposingLibVersion;
    unsigned msgSerial;
    std::string msgText;
    // One slot per payload type. A default-constructed boost::shared_ptr is null, so a slot that
    // is not set stays null. Members are initialised in the order declared here, whatever order a
    // constructor's initialiser list uses.
    boost::shared_ptr<BeamModelData> msgBeamModelData;
    boost::shared_ptr<CalcQueueContainer> msgCalcQueueContainer;
    boost::shared_ptr<CalcRequest> msgCalcRequest;
    boost::shared_ptr<AdministrativeRequest> msgAdministrativeRequest;
    boost::shared_ptr<CalcStatusData> msgCalcStatusData;
    boost::shared_ptr<CommCalcRequest> msgCommCalcRequest;
    boost::shared_ptr<ErrorContainer> msgErrorContainer;
    boost::shared_ptr<DoseResult> msgDoseResult;
    boost::shared_ptr<MachineSpecificationContainer> msgMachineSpecificationContainer;
    boost::shared_ptr<MessageContainer> msgMessageContainer;
    boost::shared_ptr<RequestID> msgRequestID;
    boost::shared_ptr<UserCredentials> msgUserCredentials;
    boost::shared_ptr<BeamInfo> msgBeamInfo;
};

}  // namespace Tavri
