#include "CommissioningSession.h"

#include "BeamModelData.h"
#include "DoseCalcSessionError.h"
#include "DoseMessage.h"
#include "DoseMessageFactory.h"

#include <boost/make_shared.hpp>

namespace Tavri {

namespace {
constexpr unsigned BEAM_MODEL_MESSAGE = 2;
}

CommissioningSession::CommissioningSession(const std::string& clientName, const std::string& host,
                                           const UserCredentials& credentials, bool compress)
    : DoseCalcSession(clientName, host, credentials, compress),
      messageFactory(std::make_unique<DoseMessageFactory>()) {}

CommissioningSession::~CommissioningSession() = default;

void CommissioningSession::submit(const BeamModelData& beamModel) {
    try {
        sendDoseMessage(buildBeamModelMessage(*messageFactory, beamModel));
    } catch (...) {
        throw DoseCalcSessionError(5);
    }
}

boost::shared_ptr<const DoseMessage> CommissioningSession::buildBeamModelMessage(
    DoseMessageFactory& factory, const BeamModelData& beamModel) {
    const boost::shared_ptr<BeamModelData> payload = boost::make_shared<BeamModelData>(beamModel);
    const unsigned serial = factory.makeNextSerial();
    return boost::make_shared<const DoseMessage>(BEAM_MODEL_MESSAGE, serial, payload);
}

}  // namespace Tavri
