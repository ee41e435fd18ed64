#pragma once

#include <string>

#include "plancalc/import/AllDataManager.h"

// Reads one data directory into what a run needs: the effective settings, the patient model
// and the plan data per beam model. Every failure is an AllDataManager::Error (its record is
// in the client log) or passes from the settings and dictionary readers unchanged.
AllDataManager::ImportResult importDataDirectory(const std::string& dataDirectory,
                                                 const std::string& outputDirectory);
