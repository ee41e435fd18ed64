#pragma once

#include "dosewire/DoseCalcSession.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace Tavri {

class BeamModelData;
class DoseMessage;
class UserCredentials;

// A session that can also upload a complete beam model (message type 2), numbered by a
// message factory of its own.
class CommissioningSession : public DoseCalcSession {
public:
    // Throws DoseCalcSessionError types 0 to 3 for empty or invalid arguments.
    CommissioningSession(const std::string& clientName, const std::string& host,
                         const UserCredentials& credentials, bool compress);
    ~CommissioningSession() override;

    // Queues one beam-model message; throws DoseCalcSessionError type 5 on any failure.
    void submit(const BeamModelData& beamModel);

private:
    class MessageFactory;

    static boost::shared_ptr<const DoseMessage> buildBeamModelMessage(
        MessageFactory& factory, const BeamModelData& beamModel);

    // Numbers the beam-model messages from 1, apart from the base session's own serials.
    std::unique_ptr<MessageFactory> messageFactory;
};

}  // namespace Tavri
