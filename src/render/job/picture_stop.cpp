/*
 * Turns a frame count into the clip to name in an error. A count too short for the expected length
 * becomes a stop time, and that time is looked up in a list of film clips to build the sentence.
 * The functions share no state; times are film milliseconds.
 */
#include "render/job/picture_stop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/plan/plan.hpp"
#include "render/render.hpp"
#include "render/plan/timing.hpp"

namespace vorn::render {

std::vector<ClipInFilm> clips_in_film(const project::Project& p) {
    std::vector<ClipInFilm> out;
    auto spans = film_clips(p);
    // Spans and track entries pair by index, so clips outside the film are skipped, not removed
    // beforehand.
    for (std::size_t i = 0; i < spans.size() && i < p.timeline.video_track.size(); ++i) {
        if (!spans[i].in_film) continue;
        const auto& clip = p.timeline.video_track[i];
        const auto* item = find_pool_item(p, clip.media_id);
        if (!item) continue;
        out.push_back({user_file_name(*item), clip.in_ms, item->kind == "photo", spans[i].start_ms, spans[i].end_ms});
    }
    return out;
}

std::string picture_stop_sentence(const std::vector<ClipInFilm>& clips, std::uint64_t at_ms) {
    if (clips.empty()) return {};
    // Lengths are measured to about a frame: a clip that gave nothing leaves the picture ending
    // where it should have started, or a frame before.
    constexpr std::uint64_t kSlackMs = 40;
    const ClipInFilm* at = &clips.front();
    // The last match wins, so clips must be in start order; the first stays as fallback. With a
    // clip starting at 5000, a stop at 4967 picks it and counts as no picture.
    for (const auto& c : clips)
        if (c.start_ms <= at_ms + kSlackMs) at = &c;
    const bool none = at_ms <= at->start_ms + kSlackMs;
    const std::string name = "\xE2\x80\x9C" + at->name + "\xE2\x80\x9D";
    if (at->photo)
        return none ? "The photo " + name + " gave no picture." : "The picture stops in the photo " + name + ".";
    char in[32];
    std::snprintf(in, sizeof in, "%.3f", static_cast<double>(at->in_ms) / 1000.0);
    const std::string clip = "the clip of " + name + " from " + in + " s";
    return none ? "The " + clip.substr(4) + " gave no picture." : "The picture stops in " + clip + ".";
}

std::optional<std::uint64_t> picture_stops_at_ms(std::uint64_t frames, std::uint64_t expected_ms, std::uint32_t fps) {
    fps = std::max<std::uint32_t>(fps, 1);
    const double got_ms = static_cast<double>(frames) * 1000.0 / fps;
    const double two_frames_ms = 2000.0 / fps;
    // At 30 fps and 10000 ms expected, 298 frames pass; 297 give 9900. The extra 1 ms absorbs
    // rounding.
    if (got_ms + two_frames_ms + 1.0 >= static_cast<double>(expected_ms)) return std::nullopt;
    return static_cast<std::uint64_t>(got_ms);
}

}  // namespace vorn::render
