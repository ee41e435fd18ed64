#pragma once

#include <cstdint>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/caching_algorithm.h"
#include "DesktopClientResampler/contour_stack.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/range.h"

namespace resample3d {

// Draws the contours of one region as polylines of set pixels, each in the slice nearest to
// its z position, on a regular x-y pixel grid and the contour stack's z axis.
class contour_to_image_stack : public caching_algorithm<image_stack<bool>> {
public:
    using pixel = std::pair<std::uint32_t, std::uint32_t>;

    // A y_spacing of exactly -1 copies the x parameters for y.
    contour_to_image_stack(boost::shared_ptr<algorithm<contour_stack>> input, double x_origin,
                           double x_spacing, std::uint32_t x_intervals, double y_origin,
                           double y_spacing, std::uint32_t y_intervals);

    transformation_matrix transformation() const override { return input->transformation(); }

    // Sets the pixels of the digital line from `first` to `second`, both ends included; a
    // line drawn from either end sets the same pixels.
    static void draw_line(const boost::shared_ptr<Grid3D<bool>>& grid, pixel first, pixel second,
                          std::uint32_t slice);

    boost::shared_ptr<range> x_range() const { return x_axis; }
    boost::shared_ptr<range> y_range() const { return y_axis; }

protected:
    boost::shared_ptr<image_stack<bool>> structure_once() override;

private:
    boost::shared_ptr<range> x_axis;
    boost::shared_ptr<range> y_axis;
    boost::shared_ptr<algorithm<contour_stack>> input;
};

}  // namespace resample3d
