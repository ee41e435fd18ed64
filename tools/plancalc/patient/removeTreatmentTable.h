#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/algorithm.h"
#include "DesktopClientResampler/image_stack.h"

// Finds the treatment couch's upper surface in the calibrated density image from the rows'
// uniformity and sets every voxel from 3 mm beyond that surface to the image edge behind it to
// vacuum, in every slice. `prone` puts the couch at the top of the image. Returns the input
// node when no couch is removed, else a new node over an edited copy; the input is never
// changed. Every outcome is told by Notification records.
boost::shared_ptr<resample3d::algorithm<resample3d::image_stack<float>>> removeTreatmentTable(
    const boost::shared_ptr<resample3d::algorithm<resample3d::image_stack<float>>>& image,
    bool prone);
