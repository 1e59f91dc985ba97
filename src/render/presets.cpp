/*
 * Keeps the built-in output presets, a process-wide list of registered ones, and the writers that
 * turn presets and progress into JSON objects. The built-in table is built anew on each call and
 * needs no lock. The registered list is shared, so adding to it and searching it take the same
 * mutex.
 */
#include "render/presets.hpp"

#include <mutex>

namespace vorn::render {

void write_json(json::Writer& w, const RenderPreset& p) {
    w.begin_object();
    w.key("id"), w.string(p.id);
    w.key("label"), w.string(p.label);
    w.key("container"), w.string(p.container);
    w.key("video_codec"), w.string(p.video_codec);
    w.key("video_bitrate_kbps"), json::write_value(w, p.video_bitrate_kbps);
    w.key("audio_codec"), w.string(p.audio_codec);
    w.key("audio_bitrate_kbps"), w.u64(p.audio_bitrate_kbps);
    w.key("width"), w.u64(p.width);
    w.key("height"), w.u64(p.height);
    w.key("fps"), w.u64(p.fps);
    w.key("allows_hwaccel"), w.boolean(p.allows_hwaccel);
    w.end_object();
}

void write_json(json::Writer& w, const RenderProgress& p) {
    w.begin_object();
    w.key("render_id"), w.string(p.render_id);
    w.key("out_time_ms"), w.u64(p.out_time_ms);
    w.key("total_ms"), w.u64(p.total_ms);
    w.key("done"), w.boolean(p.done);
    w.key("error"), json::write_value(w, p.error);
    if (p.step) w.key("step"), w.string(*p.step);
    w.end_object();
}

std::vector<RenderPreset> render_presets() {
    // Debian's ffmpeg has no platform H.264 encoder of the kind the mp4 presets were made for;
    // libx264 is its H.264 encoder.
    return {
        {"youtube_1080p", "YouTube 1080p", "mp4", "libx264", 8000, "aac", 192, 1920, 1080, 30, true},
        {"youtube_4k", "YouTube 4K", "mp4", "libx264", 35000, "aac", 192, 3840, 2160, 30, true},
        {"reels_1080p", "Instagram / Reels 9:16", "mp4", "libx264", 8000, "aac", 192, 1080, 1920, 30, true},
        {"prores_422_1080p", "ProRes 422 1080p (mastering)", "mov", "prores_ks", std::nullopt, "pcm_s16le", 1536, 1920,
         1080, 30, false},
    };
}

namespace {
std::mutex private_mu;
// Callers hold private_mu for as long as they use the returned reference. The list is built on the
// first call, so it is ready even for a preset registered during static initialisation.
std::vector<RenderPreset>& private_presets() {
    static std::vector<RenderPreset> v;
    return v;
}
}  // namespace

void add_private_preset(RenderPreset p) {
    std::lock_guard lk(private_mu);
    private_presets().push_back(std::move(p));
}

// A registered preset that reuses a built-in id is never found, and of two registered under one id
// the earlier wins.
std::optional<RenderPreset> find_preset(const std::string& id) {
    for (auto& p : render_presets())
        if (p.id == id) return p;
    // The match is copied out before the lock is released, since a later push_back may move the
    // elements.
    std::lock_guard lk(private_mu);
    for (auto& p : private_presets())
        if (p.id == id) return p;
    return std::nullopt;
}

}  // namespace vorn::render
