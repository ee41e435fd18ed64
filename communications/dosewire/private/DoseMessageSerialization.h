#pragma once

// Everything needed to write and read a DoseMessage with its payloads through the
// portable binary archives.

#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "AdministrativeRequest.h"
#include "BeamInfo.h"
#include "BeamModelData.h"
#include "CalcQueueContainer.h"
#include "CalcRequest.h"
#include "CalcStatusData.h"
#include "CommCalcRequest.h"
#include "DoseMessage.h"
#include "DoseResult.h"
#include "ErrorContainer.h"
#include "MachineSpecificationContainer.h"
#include "MessageContainer.h"
#include "RequestID.h"
#include "UserCredentials.h"
#include "portable_binary_iarchive.h"
#include "portable_binary_oarchive.h"

BOOST_CLASS_VERSION(Tavri::DoseMessage, Tavri::DoseMessage::CLASS_VERSION)
BOOST_CLASS_TRACKING(Tavri::DoseMessage, boost::serialization::track_never)
