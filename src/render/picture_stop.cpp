#include "render/picture_stop.hpp"

#include <cstdio>

#include "render/plan.hpp"
#include "render/render.hpp"
#include "render/timing.hpp"

namespace vorn::render {

std::vector<ClipInFilm> clips_in_film(const project::Project& p) {
    std::vector<ClipInFilm> out;
    auto spans = film_clips(p);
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
    const ClipInFilm* at = &clips.front();
    // Lengths are measured to about a frame: a clip that gave nothing leaves the picture ending
    // where it should have started, or a frame before.
    constexpr std::uint64_t kSlackMs = 40;
    for (const auto& c : clips)
        if (c.start_ms <= at_ms + kSlackMs) at = &c;
    const std::string name = "\xE2\x80\x9C" + at->name + "\xE2\x80\x9D";
    if (at->photo) return "The picture stops at the photo " + name + ".";
    char in[32];
    std::snprintf(in, sizeof in, "%.3f", static_cast<double>(at->in_ms) / 1000.0);
    return "The picture stops at the clip of " + name + " from " + in + " s.";
}

}  // namespace vorn::render
