/*
 * Gives the three collimator words their single definition, shared by name.
 */
#include "plancalc/translation/cyberknife/CKCollimatorType.h"

namespace CKCollimatorType {
const char* const FIXED = "FC";
const char* const IRIS = "RS";
const char* const INCISE2 = "I2";
}  // namespace CKCollimatorType
