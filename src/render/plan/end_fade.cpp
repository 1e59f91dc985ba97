// The fade to black at the film's end.
#include <algorithm>

#include "render/plan/parts.hpp"

namespace vorn::render {

using namespace detail;

// Returns the fade filter reading `label` and moves `label` on to its output; when no fade
// applies, `label` stays untouched.
std::optional<std::string> build_end_fade(std::optional<std::uint64_t> end_fade_ms, float length_s,
                                          std::string& label) {
    if (!end_fade_ms || *end_fade_ms == 0 || !(length_s > 0.2f)) return std::nullopt;
    float E = ms_to_s(*end_fade_ms);
    // At most half the film: 3000 ms on a 4 s film gives a 2 s fade starting at 2 s.
    float d = std::min(E, length_s * 0.5f);
    float start = std::max(length_s - d, 0.0f);
    std::string part = "[" + label + "]fade=t=out:st=" + three_decimals(start) + ":d=" + three_decimals(d) +
                       ":color=black[v_out]";
    label = "v_out";
    return part;
}

}  // namespace vorn::render
