/*
 * Defines the axis interface's virtual destructor out of line, as the default.
 */
#include "DesktopClientResampler/range.h"

namespace resample3d {

range::~range() = default;

}  // namespace resample3d
