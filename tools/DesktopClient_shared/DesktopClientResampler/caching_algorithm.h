#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/algorithm.h"

namespace resample3d {

// A node that computes its container once and then hands out the same object. A failed
// computation stores nothing, so the next request computes again.
template <class T>
class caching_algorithm : public algorithm<T> {
public:
    boost::shared_ptr<T> raw_result() override {
        if (!cache_) {
            cache_ = structure_once();
        }
        return cache_;
    }

protected:
    virtual boost::shared_ptr<T> structure_once() = 0;

private:
    boost::shared_ptr<T> cache_;
};

}  // namespace resample3d
