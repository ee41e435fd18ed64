#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace resample3d {
namespace detail {

// The regions' weights as the queues use them: the order in which regions start (descending
// weight, ties by index) and each region's share of the whole weight (equal shares when the
// weights add up to 0).
class region_weights {
public:
    explicit region_weights(const std::vector<double>& weights)
        : weights_(weights),
          order_(weights.size()),
          total_(std::accumulate(weights.begin(), weights.end(), 0.0)) {
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(), [&weights](std::size_t a, std::size_t b) {
            return weights[a] > weights[b];
        });
    }

    const std::vector<std::size_t>& order() const { return order_; }

    double part(std::size_t index) const {
        return total_ > 0 ? weights_[index] / total_ : 1.0 / static_cast<double>(weights_.size());
    }

private:
    const std::vector<double>& weights_;
    std::vector<std::size_t> order_;
    double total_;
};

}  // namespace detail
}  // namespace resample3d
