#pragma once

#include <string>

#include "plancalc/frame/ClientLog.h"

// "\t<Notification>Erased ROI <escaped name> from structure set</Notification>", written by the
// reader for an ROI without contours and by the density settings for an erased ROI.
inline void logErasedRoi(const std::string& roiName) {
    logNotification(RECORD_SOURCE(__func__), "Erased ROI ", roiName, " from structure set");
}
