#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "DesktopClientResampler/caching_algorithm.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {

// The State and the half-open range [from, to) of target z indices that prepare() yields.
template <class State>
struct prepared_work {
    State state;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

// A caching node whose heavy work is split into contiguous z slabs, one worker thread each.
// Workers write disjoint slabs of one shared output, so no lock guards the output.
template <class T, class State>
class threaded_algorithm : public caching_algorithm<T> {
protected:
    boost::shared_ptr<T> structure_once() override {
        prepared_work<State> work = prepare();
        if (work.from > work.to) {
            std::ostringstream text;
            text << "threaded_algorithm::structure_once Cannot parallelize from " << work.from
                 << " to " << work.to << " - second must be larger";
            throw std::logic_error(text.str());
        }
        // thread_split joins every worker and raises the first worker's exception here, so
        // a failure leaves the cache empty.
        const State& state = work.state;
        thread_split::run(work.from, work.to, [this, &state](unsigned first, unsigned end) {
            structure_in_parallel(first, end, state);
        });
        return assemble(work.state);
    }

    virtual prepared_work<State> prepare() = 0;
    virtual void structure_in_parallel(std::uint32_t from, std::uint32_t to, State state) const = 0;
    virtual boost::shared_ptr<T> assemble(State state) const = 0;
};

}  // namespace resample3d
