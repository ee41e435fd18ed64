/*
 * Takes the extent of the untransformed contours and maps it through the node's matrix, because
 * raw_result() hands the stack out before that matrix is applied.
 */
#include "DesktopClientResampler/contour_bounding_box.h"

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/bounding_box_transformer.h"

namespace resample3d {

boost::shared_ptr<bounding_box> contour_bounding_box(
    const boost::shared_ptr<algorithm<contour_stack>>& node) {
    const auto box = node->raw_result()->box();
    return boost::make_shared<bounding_box>(
        bounding_box_transformer(node->transformation()).transform(*box));
}

}  // namespace resample3d
