#pragma once
// How long the joined picture of a timeline lasts. The plan and anything that estimates a render
// (the automatic builder, progress) share these so that their lengths never disagree.
#include <cstdint>
#include <vector>

#include "project/records.hpp"

namespace vorn::render {

// The overlap of a timed transition between two clips: 0.6 s, less when either clip is shorter.
float join_length(float a_s, float b_s);

// One clip of the picture track as far as its length is concerned.
struct TrackPiece {
    float duration_s = 0;
    bool timed_join = false;  // joined to the piece before it by a timed transition
};

// Length in seconds of the pieces joined one after another (timed joins overlap).
float video_track_length_s(const std::vector<TrackPiece>& pieces);

// Seconds to the whole milliseconds a render reports as its `total_ms`.
std::uint64_t length_to_total_ms(float length_s);

// Where one clip of the video track lies in the film, by the same sums as the track's length: a clip
// joined by a timed transition starts the join's overlap before the clip it follows ends. A clip
// whose media item is not in the pool is not in the film; it sits, of no length, where the film
// has got to. The editor places clips by the same rule.
struct FilmClip {
    bool in_film = false;
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
};
std::vector<FilmClip> film_clips(const project::Project& p);

// The planned length of a project's picture track, in milliseconds: the `total_ms` of its render.
std::uint64_t video_track_total_ms(const project::Project& p);

}  // namespace vorn::render
