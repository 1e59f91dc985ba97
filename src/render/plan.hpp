#pragma once
// The render plan: the whole ffmpeg argument list and filter graph for one project and preset.
// A pure function of its arguments: it starts nothing, writes nothing and reads no clock.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "project/records.hpp"
#include "render/presets.hpp"
#include "render/timing.hpp"

namespace vorn::render {

struct RenderSegment {
    std::string path;
    std::string look;
    float start_s = 0;
    float duration_s = 0;
    bool is_still = false;
    bool mute = false;
    std::optional<std::string> transition_in;
    // What the pool item's probe tells about the file; unknown counts as present.
    bool has_video = true;
    bool has_audio = true;
    // The source may end before the planned length: pad picture and sound to it.
    bool pad = false;
};

struct RenderPlan {
    std::vector<std::string> args;
    std::uint64_t total_ms = 0;
};

// The small environment the plan reads: the fontfile option of a font slug (the real font
// search unless replaced).
struct PlanEnv {
    std::function<std::string(std::string_view slug)> fontfile_option;
};

// Graph parts and the label they end in.
struct GraphParts {
    std::vector<std::string> parts;
    std::string label;
};

std::string three_decimals(float v);
std::string shortest_decimal(float v);
std::string look_filter(std::string_view look);
std::optional<std::string> transition_filter_name(const std::optional<std::string>& t);

std::vector<RenderSegment> build_segments(const project::Project& p);
std::vector<TrackPiece> track_pieces(const std::vector<RenderSegment>& segs);
GraphParts build_video_graph(const std::vector<RenderSegment>& segs, const RenderPreset& preset, float& length_s);
GraphParts build_audio_graph(const std::vector<RenderSegment>& segs);
std::optional<std::string> music_bed_path(const project::Project& p, const std::map<std::string, std::string>& bed_paths);
GraphParts build_music_graph(std::size_t input, float length_s, const project::MusicDuckSettings& duck,
                             const project::MusicClip& clip, const std::string& audio_label);
GraphParts build_text_overlays(const std::vector<project::FxClip>& fx, const RenderPreset& preset,
                               const PlanEnv& env, const std::string& video_label);
std::optional<std::string> build_end_fade(std::optional<std::uint64_t> end_fade_ms, float length_s,
                                          std::string& video_label);

// Inputs are named as "file:" paths so that no path can be read as an option or a protocol.
Result<RenderPlan> build_ffmpeg_args(const project::Project& p, const RenderPreset& preset, const std::string& out_path,
                                     const std::map<std::string, std::string>& bed_paths, const PlanEnv& env = {});

// A render as one or more ffmpeg runs. Long timelines are rendered a run of clips at a time
// into intermediate files inside `work_dir`, then joined by a last run that adds music, text and
// the end fade; a single ffmpeg over hundreds of clips keeps every open input's frames in memory.
struct RenderPass {
    std::vector<std::string> args;
    float length_s = 0;  // output length of the run, for progress
};
struct RenderPasses {
    std::vector<RenderPass> passes;
    std::vector<std::pair<std::string, std::string>> files;  // written before the first run
    std::vector<std::string> temp_files;                      // removed when the render ends
    std::uint64_t total_ms = 0;
};
inline constexpr std::size_t kClipsPerRun = 8;
// With no more than `chunk_clips` segments (or 0), the one run of build_ffmpeg_args.
Result<RenderPasses> build_render_passes(const project::Project& p, const RenderPreset& preset,
                                         const std::string& out_path, const std::map<std::string, std::string>& bed_paths,
                                         const std::string& work_dir, std::size_t chunk_clips = kClipsPerRun,
                                         const PlanEnv& env = {});

inline constexpr const char* kEmptyTimelineText = "Timeline is empty \xE2\x80\x94 add at least one clip.";

}  // namespace vorn::render
