/*
 * Pairs the ticks of one axis with the equal ticks of another. match_ticks builds a map from
 * source index to target index, and matched_span reduces such a map to the stretch that has
 * partners.
 */
#include "DesktopClientResampler/match_ticks.h"

#include <sstream>
#include <stdexcept>

#include "DesktopClientResampler/core_access.h"

namespace resample3d {

std::vector<std::uint32_t> match_ticks(const boost::shared_ptr<range>& source,
                                       const boost::shared_ptr<range>& target,
                                       const tick_matching& matching) {
    const auto equal = [&](double a, double b) {
        return detail::close_enough(matching.relative, matching.absolute, a, b);
    };
    const std::uint32_t n = source->number_of_ticks();
    std::vector<std::uint32_t> map(n, no_matching_tick);
    const double origin = target->origin();
    const double end = target->end();
    for (std::uint32_t i = 0; i < n; ++i) {
        double t = source->tick(i);
        // A tick slightly beyond an end of the target is pulled onto that end if the tolerances
        // allow it; a tick further out gets no partner, which is not an error.
        if (!(origin <= t && t <= end)) {
            if (equal(t, origin)) {
                t = origin;
            } else if (equal(t, end)) {
                t = end;
            } else {
                map[i] = no_matching_tick;
                continue;
            }
        }
        const std::uint32_t k = target->nearest_tickndx(t);
        const double closest = target->tick(k);
        // With target ticks 0, 1 and 2, a source tick at 0.5 ends here with an exception, as the
        // grids do not line up.
        if (!equal(closest, t)) {
            std::ostringstream text;
            text << "elementwise_modify_if: found a tick inside the " << matching.source_words
                 << " that does not exist in " << matching.target_words << ". (" << t
                 << " - closest in " << matching.target_words << " " << closest << ")";
            throw std::out_of_range(text.str());
        }
        map[i] = k;
    }
    return map;
}

// For a map of none, none, 0, 1, none the result is {2, 4}; an empty map gives {0, 0}.
std::pair<std::uint32_t, std::uint32_t> matched_span(const std::vector<std::uint32_t>& map) {
    std::uint32_t first = 0;
    while (first < map.size() && map[first] == no_matching_tick) {
        ++first;
    }
    if (first == map.size()) {
        return {0, 0};
    }
    std::uint32_t end = static_cast<std::uint32_t>(map.size());
    // This loop needs no lower bound, because the entry at first is known to have a match.
    while (map[end - 1] == no_matching_tick) {
        --end;
    }
    return {first, end};
}

}  // namespace resample3d
