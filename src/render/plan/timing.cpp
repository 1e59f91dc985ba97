/*
 * Computes how long the joined clips last and where each one lies, by adding durations and
 * subtracting the overlap of timed joins. Both paths sum in float seconds and convert to
 * milliseconds only at the end.
 */
#include "render/plan/timing.hpp"

#include <algorithm>

#include "render/plan/plan.hpp"

namespace vorn::render {

float join_length(float a_s, float b_s) { return std::min({0.6f, a_s, b_s}); }

float video_track_length_s(const std::vector<TrackPiece>& pieces) {
    if (pieces.empty()) return 0.0f;
    float L = pieces[0].duration_s;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        // Clips of 5 s and 4 s with a timed join give 5 + (4 - 0.6) = 8.4 s.
        float d = pieces[k].timed_join ? join_length(pieces[k - 1].duration_s, pieces[k].duration_s) : 0.0f;
        L += pieces[k].duration_s - d;
    }
    return L;
}

std::uint64_t length_to_total_ms(float length_s) {
    float ms = length_s * 1000.0f;
    // Written as a negation so that NaN also gives 0; casting it to an integer would be undefined.
    if (!(ms > 0)) return 0;
    return static_cast<std::uint64_t>(ms);
}

std::vector<FilmClip> film_clips(const project::Project& p) {
    std::vector<FilmClip> out;
    out.reserve(p.timeline.video_track.size());
    float L = 0, prev = 0;
    bool first = true;
    for (const auto& clip : p.timeline.video_track) {
        FilmClip f;
        const auto* item = find_pool_item(p, clip.media_id);
        if (!item) {
            f.start_ms = f.end_ms = length_to_total_ms(L);
            out.push_back(f);
            continue;
        }
        const float dur = static_cast<float>(segment_length_ms(clip, *item, p.settings)) / 1000.0f;
        // prev is the last clip found in the pool, so a missing clip between two others doesn't
        // break their join.
        float d = !first && transition_filter_name(clip.transition_in) ? join_length(prev, dur) : 0.0f;
        f.in_film = true;
        f.start_ms = first ? 0 : length_to_total_ms(L - d);
        // Grouped as in video_track_length_s, so float rounding agrees and the last end_ms equals
        // the track's total.
        L = first ? dur : L + (dur - d);
        f.end_ms = length_to_total_ms(L);
        out.push_back(f);
        prev = dur;
        first = false;
    }
    return out;
}

std::uint64_t video_track_total_ms(const project::Project& p) {
    return length_to_total_ms(video_track_length_s(track_pieces(build_segments(p))));
}

}  // namespace vorn::render
