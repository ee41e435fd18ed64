/*
 * Brings together the serialization support, payload types and archives that code archiving a
 * DoseMessage needs, and sets two archive traits of that class.
 */
#pragma once

// Everything needed to write and read a DoseMessage with its payloads through the
// portable binary archives.

#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/AdministrativeRequest.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/BeamModelData.h"
#include "dosewire/CalcQueueContainer.h"
#include "dosewire/CalcRequest.h"
#include "dosewire/CalcStatusData.h"
#include "dosewire/CommCalcRequest.h"
#include "dosewire/DoseMessage.h"
#include "dosewire/DoseResult.h"
#include "dosewire/ErrorContainer.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/MessageContainer.h"
#include "dosewire/RequestID.h"
#include "dosewire/UserCredentials.h"
#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

// Both macros specialize templates, so they must be seen before code that archives a DoseMessage
// is instantiated. Without tracking, a message is written in full each time, even from an address
// archived before.
BOOST_CLASS_VERSION(Tavri::DoseMessage, Tavri::DoseMessage::CLASS_VERSION)
BOOST_CLASS_TRACKING(Tavri::DoseMessage, boost::serialization::track_never)
