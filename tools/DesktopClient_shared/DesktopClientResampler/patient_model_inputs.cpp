/*
 * Brings the image and the region contours onto grids that fit together. reorientImage collects
 * the outline boxes and grows the image axes until the union of the boxes fits; createROImasks
 * cuts a small grid per contour out of the image axes, then rasterises and fills the outline
 * there. Both work on the image's coordinate system after its pending transformation.
 * createROImasks should get the image that reorientImage returned, since that one covers every
 * contour.
 */
#include "DesktopClientResampler/patient_model_inputs.h"

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/bounded_coordinate_system_transformer.h"
#include "DesktopClientResampler/contour_bounding_box.h"
#include "DesktopClientResampler/contour_to_image_stack.h"
#include "DesktopClientResampler/floodfill.h"
#include "DesktopClientResampler/preserving_resampler.h"
#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/released_input.h"

namespace resample3d {

namespace {

constexpr int fill_depth = 1000;

boost::shared_ptr<bounded_coordinate_system> image_system(const density_node& image) {
    return bounded_coordinate_system_transformer(image->transformation())
        .transform(image->raw_result()->coordinate_system());
}

}  // namespace

density_node reorientImage(density_node image, const std::vector<contour_node>& contours,
                           std::vector<boost::shared_ptr<bounding_box>>& boxes) {
    boxes.clear();
    for (const contour_node& c : contours) {
        boxes.push_back(boost::make_shared<bounding_box>(*outline_box(c)));
    }
    if (boxes.empty()) {
        return image;
    }
    // A separate copy, so uniting the boxes leaves the first entry of `boxes` at its own contour's
    // size.
    bounding_box all = *boxes.front();
    for (const auto& b : boxes) {
        all.unite(*b);
    }
    const auto cs = image_system(image);
    boost::shared_ptr<range> axes[3] = {cs->x(), cs->y(), cs->z()};
    bool extended = false;
    for (unsigned d = 0; d < 3; ++d) {
        for (const double limit : {all.min(d), all.max(d)}) {
            // A limit exactly on an axis end counts as covered. The upper limit is tested against
            // the axis that the lower one may already have grown, so one axis can grow at both
            // ends.
            if (limit < axes[d]->origin() || limit > axes[d]->end()) {
                axes[d] = extend_range(limit, axes[d]);
                extended = true;
            }
        }
    }
    if (!extended) {
        return image;
    }
    const auto target = boost::make_shared<bounded_coordinate_system>(axes[0], axes[1], axes[2]);
    return boost::make_shared<released_input<image_stack<float>>>(
        boost::make_shared<preserving_resampler<float>>(image, 0.0f, target));
}

std::vector<mask_node> createROImasks(const std::vector<contour_node>& contours,
                                      const density_node& image) {
    const auto cs = image_system(image);
    std::vector<mask_node> masks;
    masks.reserve(contours.size());
    for (const contour_node& c : contours) {
        bounding_box b = *outline_box(c);
        b.snap_to(cs);
        const auto part = boost::make_shared<bounded_coordinate_system>(
            cut_range(b.min(0), b.max(0), cs->x()), cut_range(b.min(1), b.max(1), cs->y()),
            cut_range(b.min(2), b.max(2), cs->z()));
        // The outline is rasterised in the contour's own coordinates, so the cut grid goes back
        // through the inverse of the contour's transformation. Only its x and y axes are handed
        // on.
        const auto own =
            bounded_coordinate_system_transformer(inverse(c->transformation())).transform(part);
        const auto x = own->x();
        const auto y = own->y();
        const auto outline = boost::make_shared<contour_to_image_stack>(
            c, x->origin(), x->spacing(), x->number_of_intervals(), y->origin(), y->spacing(),
            y->number_of_intervals());
        masks.push_back(boost::make_shared<released_input<image_stack<bool>>>(
            boost::make_shared<floodfill>(outline, fill_depth)));
    }
    return masks;
}

}  // namespace resample3d
