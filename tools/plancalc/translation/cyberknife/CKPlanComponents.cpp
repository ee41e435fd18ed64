/*
 * Moves the plan's values and beams into members that stay constant.
 */
#include "plancalc/translation/cyberknife/CKPlanComponents.h"

#include <utility>

CKPlanComponents::CKPlanComponents(Values values, BeamList beams)
    : values_(std::move(values)), beams_(std::move(beams)) {}
