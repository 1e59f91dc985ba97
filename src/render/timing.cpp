/*
 * Computes how long the video track runs once timed joins overlap their pieces, first in seconds
 * and then in whole milliseconds.
 */
#include "render/timing.hpp"

#include <algorithm>

#include "render/plan.hpp"

namespace vorn::render {

float join_length(float a_s, float b_s) { return std::min({0.6f, a_s, b_s}); }

float video_track_length_s(const std::vector<TrackPiece>& pieces) {
    if (pieces.empty()) return 0.0f;
    float L = pieces[0].duration_s;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        // Pieces of 5 s and 3 s run 5 + 3 - 0.6 = 7.4 s with a timed join, 8 s without.
        float d = pieces[k].timed_join ? join_length(pieces[k - 1].duration_s, pieces[k].duration_s) : 0.0f;
        L += pieces[k].duration_s - d;
    }
    return L;
}

std::uint64_t length_to_total_ms(float length_s) {
    float ms = length_s * 1000.0f;
    // Written as a negation so that NaN gives 0 too.
    if (!(ms > 0)) return 0;
    return static_cast<std::uint64_t>(ms);
}

std::uint64_t video_track_total_ms(const project::Project& p) {
    return length_to_total_ms(video_track_length_s(track_pieces(build_segments(p))));
}

}  // namespace vorn::render
