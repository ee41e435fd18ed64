#pragma once

#include "dosewire/ArrayText.h"

// plancalc spells dosewire's text conversions without the namespace.
using Tavri::toCharArray;
using Tavri::toStdString;
