#pragma once

#include <stdexcept>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/transformation_matrix.h"

namespace resample3d {

// A lazily evaluated node of the resampling graph. raw_result() yields the node's container
// with the pending transformation not applied; result() hands it out only once nothing is
// pending any more.
template <class T>
class algorithm : private boost::noncopyable {
public:
    virtual ~algorithm() = default;

    virtual boost::shared_ptr<T> raw_result() = 0;
    virtual transformation_matrix transformation() const = 0;

    boost::shared_ptr<T> result() {
        if (!transformation().is_identity()) {
            throw std::runtime_error(
                "algorithm::result There are still pending transformations, hence no result "
                "available at this point");
        }
        return raw_result();
    }
};

}  // namespace resample3d
