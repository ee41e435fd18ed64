/*
 * The out-of-line destructor gives the interface's vtable a single home.
 */
#include "sysprobe/ProbePlatform.h"

namespace Tavri {

ProbePlatform::~ProbePlatform() = default;

}  // namespace Tavri
