#pragma once

#include <string>
#include <utility>
#include <vector>

#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientDICOM/TomoPlanComponents.h"

// A plan as "key=value" lines in the form of the independent Python reader
// (tests/support/dicom/read_rtplan.py), so that the two can be compared value by value.
using PlanDump = std::vector<std::pair<std::string, std::string>>;

PlanDump dumpPlan(const PlanComponents& plan);
PlanDump dumpTomoPlan(const TomoPlanComponents& plan);

// The Python reader's dump of the file; "linac" or "tomo" mode. Fails the test when the
// script fails.
PlanDump pythonDump(const std::string& mode, const std::string& path);

// Empty when both agree: every key in the same order, numbers exactly equal.
std::string compareDumps(const PlanDump& expected, const PlanDump& actual);
