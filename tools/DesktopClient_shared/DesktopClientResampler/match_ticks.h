#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/range.h"

namespace resample3d {

// Tolerances and message wording of one use of match_ticks.
struct tick_matching {
    double absolute;
    double relative;
    const char* source_words;
    const char* target_words;
};

// Pairing an image with its mask in element-wise masking.
inline constexpr tick_matching masking_tick_matching{1e-9, 1e-6, "predecessor range",
                                                     "condition range"};
// The region-of-interest containment test.
inline constexpr tick_matching containment_tick_matching{0.01, 0.001, "source range",
                                                         "target range"};

inline constexpr std::uint32_t no_matching_tick = 0xFFFFFFFFu;

// Per source tick the index of the equal target tick, or no_matching_tick when the source tick
// lies outside the target range. A source tick inside the target range without an equal
// target tick is an error.
std::vector<std::uint32_t> match_ticks(const boost::shared_ptr<range>& source,
                                       const boost::shared_ptr<range>& target,
                                       const tick_matching& matching = masking_tick_matching);

// The half-open span [first, end) of the indices of a match_ticks map that have a matching
// tick ({0, 0} when none has): the matched ticks are contiguous.
std::pair<std::uint32_t, std::uint32_t> matched_span(const std::vector<std::uint32_t>& map);

}  // namespace resample3d
