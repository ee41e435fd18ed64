#pragma once

#include <string>

#include "plancalc/frame/ClientLog.h"

// "\t<Notification>Erased ROI <escaped name> from structure set</Notification>", written by the
// reader for an ROI without contours and by the density settings for an erased ROI.
inline void logErasedRoi(const std::string& roiName) {
    logRecord("\t<Notification>Erased ROI " + escapeRecordText(roiName) +
                  " from structure set</Notification>",
              __LINE__, __FILE__, __func__);
}
