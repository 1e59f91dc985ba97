#pragma once
// The built-in output presets and the progress report of a render.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.hpp"

namespace vorn::render {

struct RenderPreset {
    std::string id;
    std::string label;
    std::string container;
    std::string video_codec;
    std::optional<std::uint32_t> video_bitrate_kbps;
    std::string audio_codec;
    std::uint32_t audio_bitrate_kbps = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    bool allows_hwaccel = false;
};

struct RenderProgress {
    std::string render_id;
    std::uint64_t out_time_ms = 0;
    std::uint64_t total_ms = 0;
    bool done = false;
    std::optional<std::string> error;
    // The step the render is at before its runs move (left out of the event when none).
    std::optional<std::string> step = std::nullopt;
};

void write_json(json::Writer& w, const RenderPreset& p);
void write_json(json::Writer& w, const RenderProgress& p);

// The four built-in presets in their fixed order (a fresh list on each call).
std::vector<RenderPreset> render_presets();

// The first preset whose id equals `id` byte for byte: the built-in ones, then any registered
// through add_private_preset.
std::optional<RenderPreset> find_preset(const std::string& id);

// A preset that render_start accepts but render_presets never lists (small test renders).
void add_private_preset(RenderPreset p);

}  // namespace vorn::render
