// Where each segment's frames land in the film, and the pieces of single segments and blends.
#include <algorithm>
#include <cmath>

#include "render/plan/parts.hpp"
#include "render/vocabulary.hpp"

namespace vorn::render {

using namespace detail;

FrameLayout frame_layout(const std::vector<RenderSegment>& segs, std::uint32_t fps) {
    FrameLayout l;
    const std::size_t n = segs.size();
    l.start.resize(n);
    l.end.resize(n);
    auto at = [&](float s) { return static_cast<std::int64_t>(std::llround(static_cast<double>(s) * fps)); };
    // The same sums as the track length, so that the last frame ends where the plan's length does.
    float track_s = 0;
    std::vector<bool> timed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        float d = 0;
        if (i > 0 && transition_filter_name(segs[i].transition_in))
            d = join_length(segs[i - 1], segs[i]), timed[i] = true;
        l.start[i] = i == 0 ? 0 : at(track_s - d);
        track_s = i == 0 ? segs[0].duration_s : track_s + (segs[i].duration_s - d);
        l.end[i] = std::max(at(track_s), l.start[i]);
        if (i > 0) l.start[i] = std::max(l.start[i], l.start[i - 1]), l.end[i] = std::max(l.end[i], l.end[i - 1]);
    }
    // A film shorter than half a frame still shows its last clip's first frame.
    if (n && l.end[n - 1] == 0) l.end[n - 1] = 1;
    l.frames = n ? l.end[n - 1] : 0;
    // A join blends only when its clips share frames.
    std::vector<bool> blend(n, false);
    for (std::size_t k = 1; k < n; ++k) blend[k] = timed[k] && l.end[k - 1] > l.start[k] && l.end[k] > l.start[k];
    // Joins whose overlaps share frames (a clip shorter than its two transitions) blend as one group.
    std::vector<std::size_t> group_last(n, 0);
    for (std::size_t k = n; k-- > 1;) {
        if (!blend[k]) continue;
        group_last[k] = k + 1 < n && blend[k + 1] && l.start[k + 1] < l.end[k - 1] ? group_last[k + 1] : k;
    }
    std::size_t group_first = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (blend[i] && (i == 1 || !blend[i - 1] || group_last[i - 1] != group_last[i])) group_first = i;
        if (blend[i] && group_last[i] == i)
            l.pieces.push_back({group_first - 1, i, l.start[group_first], l.end[i - 1]});
        std::int64_t a = blend[i] ? l.end[i - 1] : l.start[i];
        std::int64_t b = i + 1 < n && blend[i + 1] ? l.start[i + 1] : l.end[i];
        if (blend[i] && group_last[i] != i) continue;  // inside a group: no frames of its own
        if (b > a) l.pieces.push_back({i, i, a, b});
    }
    return l;
}

}  // namespace vorn::render
