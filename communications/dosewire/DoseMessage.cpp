/*
 * Builds, stamps and archives the envelope of one message: a type, a serial number, a text and a
 * set of payload pointers. A constructor fills at most the text or one payload, leaves the other
 * slots null and then stamps the date and library versions. save() writes every slot, filled or
 * not, and load() reads them back in the same order. The type is sent beside the payloads, not
 * derived from them.
 */
#include "dosewire/DoseMessage.h"

#include <ctime>

#include "dosewire/DosvaraVersion.h"
#include "dosewire/private/DoseMessageSerialization.h"

namespace Tavri {

DoseMessage::Error::Error(int type, MessageType messageType)
    : errorType(type), msgType(messageType) {}

int DoseMessage::Error::type() const {
    return errorType;
}

DoseMessage::MessageType DoseMessage::Error::messageType() const {
    return msgType;
}

const char* DoseMessage::Error::what() const noexcept {
    if (errorType == INCOMPATIBLE_VERSION) {
        return "Incompatible interface library version in call to DoseMessage::serialize()";
    }
    return "Unknown error in DoseMessage";
}

std::string DoseMessage::getDate() {
    const std::time_t now = std::time(nullptr);
    // ctime's text is 26 characters long with its newline and terminator, so 64 leave room. The
    // zeros make the result an empty string if the conversion writes nothing.
    char buffer[64] = {0};
    // ctime's own buffer is shared between threads; the reentrant form gives the same text.
#if defined(_WIN32)
    ctime_s(buffer, sizeof buffer, &now);
#else
    ctime_r(&now, buffer);
#endif
    std::string text(buffer);
    // back() is undefined on an empty string, hence the first test. Dropping the newline turns
    // ctime's 25 characters into 24.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Run by the constructors but not by copying, so a copy keeps the date of its source. load()
// overwrites both values, so a received message shows the sender's stamp.
void DoseMessage::stamp() {
    msgDate = getDate();
    msgComposingLibVersion =
        DosvaraVersionRaw() + ", " + buildTypeAndUDI() + ", " + libraryVersionString();
}

DoseMessage::DoseMessage() : msgId(EmptyMsg), msgSerial(0) {
    stamp();
}

DoseMessage::DoseMessage(const MessageType& type, const unsigned& serial)
    : msgId(type), msgSerial(serial) {
    stamp();
}

DoseMessage::DoseMessage(const MessageType& type, const unsigned& serial, const std::string& text)
    : msgId(type), msgSerial(serial), msgText(text) {
    stamp();
}

// The payload is shared with the caller, not copied: a later change through the caller's pointer
// shows in this message too. A null payload is stored as it is.
#define DOSEWIRE_PAYLOAD_CONSTRUCTOR(CLASS, MEMBER)                           \
    DoseMessage::DoseMessage(const MessageType& type, const unsigned& serial, \
                             boost::shared_ptr<CLASS> payload)                \
        : msgId(type), msgSerial(serial), MEMBER(payload) {                   \
        stamp();                                                              \
    }

DOSEWIRE_PAYLOAD_CONSTRUCTOR(AdministrativeRequest, msgAdministrativeRequest)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(BeamInfo, msgBeamInfo)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(BeamModelData, msgBeamModelData)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(CalcQueueContainer, msgCalcQueueContainer)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(CalcRequest, msgCalcRequest)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(CalcStatusData, msgCalcStatusData)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(CommCalcRequest, msgCommCalcRequest)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(DoseResult, msgDoseResult)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(ErrorContainer, msgErrorContainer)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(MachineSpecificationContainer, msgMachineSpecificationContainer)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(MessageContainer, msgMessageContainer)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(RequestID, msgRequestID)
DOSEWIRE_PAYLOAD_CONSTRUCTOR(UserCredentials, msgUserCredentials)

#undef DOSEWIRE_PAYLOAD_CONSTRUCTOR

DoseMessage::DoseMessage(const DoseMessage& other) = default;
DoseMessage& DoseMessage::operator=(const DoseMessage& other) = default;
DoseMessage::~DoseMessage() = default;

const DoseMessage::MessageType& DoseMessage::id() const {
    return msgId;
}
const unsigned& DoseMessage::serial() const {
    return msgSerial;
}
const std::string& DoseMessage::date() const {
    return msgDate;
}
const std::string& DoseMessage::composingLibVersion() const {
    return msgComposingLibVersion;
}
const std::string& DoseMessage::text() const {
    return msgText;
}

// Gives null when the message carries no payload of that class. The pointer is to const because
// copies of a message share the same payload object.
#define DOSEWIRE_SLOT_ACCESSOR(CLASS, NAME, MEMBER)            \
    boost::shared_ptr<const CLASS> DoseMessage::NAME() const { \
        return MEMBER;                                         \
    }

DOSEWIRE_SLOT_ACCESSOR(AdministrativeRequest, administrativeRequest, msgAdministrativeRequest)
DOSEWIRE_SLOT_ACCESSOR(BeamInfo, beamInfo, msgBeamInfo)
DOSEWIRE_SLOT_ACCESSOR(BeamModelData, beamModelData, msgBeamModelData)
DOSEWIRE_SLOT_ACCESSOR(CalcQueueContainer, calcQueueContainer, msgCalcQueueContainer)
DOSEWIRE_SLOT_ACCESSOR(CalcRequest, calcRequest, msgCalcRequest)
DOSEWIRE_SLOT_ACCESSOR(CalcStatusData, calcStatusData, msgCalcStatusData)
DOSEWIRE_SLOT_ACCESSOR(CommCalcRequest, commCalcRequest, msgCommCalcRequest)
DOSEWIRE_SLOT_ACCESSOR(DoseResult, doseResult, msgDoseResult)
DOSEWIRE_SLOT_ACCESSOR(ErrorContainer, errorContainer, msgErrorContainer)
DOSEWIRE_SLOT_ACCESSOR(MachineSpecificationContainer, machineSpecificationContainer,
                       msgMachineSpecificationContainer)
DOSEWIRE_SLOT_ACCESSOR(MessageContainer, messageContainer, msgMessageContainer)
DOSEWIRE_SLOT_ACCESSOR(RequestID, requestID, msgRequestID)
DOSEWIRE_SLOT_ACCESSOR(UserCredentials, userCredentials, msgUserCredentials)

#undef DOSEWIRE_SLOT_ACCESSOR

template <class Archive>
void DoseMessage::save(Archive& ar, const unsigned int version) const {
    // Tested before the first write, so a refused version leaves no partial message fields in the
    // archive.
    if (version > CLASS_VERSION) {
        throw Error(Error::INCOMPATIBLE_VERSION, msgId);
    }
    // Wire order: beamInfo first although it was added last.
    ar << msgBeamInfo;
    // From here on the order must match load() line by line: fields are told apart only by
    // position, so a swapped pair would be read into the wrong members.
    ar << msgText;
    ar << msgBeamModelData;
    ar << msgCalcQueueContainer;
    ar << msgCalcRequest;
    ar << msgAdministrativeRequest;
    ar << msgCalcStatusData;
    ar << msgCommCalcRequest;
    ar << msgErrorContainer;
    ar << msgDoseResult;
    ar << msgMachineSpecificationContainer;
    ar << msgMessageContainer;
    ar << msgRequestID;
    ar << msgUserCredentials;
    // Sent as an int, so the enumerators' numbers are part of the wire format and renumbering them
    // would change what a peer reads.
    const int type = msgId;
    ar << type;
    ar << msgDate;
    ar << msgComposingLibVersion;
    ar << msgSerial;
}

template <class Archive>
void DoseMessage::load(Archive& ar, const unsigned int version) {
    if (version > CLASS_VERSION) {
        // The type is read near the end, so this error carries the id held before loading,
        // EmptyMsg for a default-constructed message.
        throw Error(Error::INCOMPATIBLE_VERSION, msgId);
    }
    // A version 0 archive begins with the text, a version 1 archive with the beam info. Reading
    // beam info from version 0 would shift every later field, so the member keeps its former
    // value, null in a new message.
    if (version >= 1) {
        ar >> msgBeamInfo;
    }
    ar >> msgText;
    ar >> msgBeamModelData;
    ar >> msgCalcQueueContainer;
    ar >> msgCalcRequest;
    ar >> msgAdministrativeRequest;
    ar >> msgCalcStatusData;
    ar >> msgCommCalcRequest;
    ar >> msgErrorContainer;
    ar >> msgDoseResult;
    ar >> msgMachineSpecificationContainer;
    ar >> msgMessageContainer;
    ar >> msgRequestID;
    ar >> msgUserCredentials;
    int type = 0;
    ar >> type;
    msgId = static_cast<MessageType>(type);
    ar >> msgDate;
    ar >> msgComposingLibVersion;
    ar >> msgSerial;
}

// split_member calls save() for a writing archive and load() for a reading one.
template <class Archive>
void DoseMessage::serialize(Archive& ar, const unsigned int version) {
    boost::serialization::split_member(ar, *this, version);
}

template void DoseMessage::serialize(portable_binary_oarchive&, const unsigned int);
template void DoseMessage::serialize(portable_binary_iarchive&, const unsigned int);

}  // namespace Tavri
