#pragma once
// The render plan: the whole ffmpeg argument list and filter graph for one project and preset.
// A pure function of its arguments: it starts nothing, writes nothing and reads no clock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "project/records.hpp"
#include "render/job/picture_stop.hpp"
#include "render/presets.hpp"
#include "render/plan/timing.hpp"
#include "render/vocabulary.hpp"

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
    // A photo already brought to the preset's size: one raw yuv420p picture in this file (raw
    // 8-bit RGB when `prepared_rgb`: made by the photo tool).
    std::string prepared;
    bool prepared_rgb = false;
    // The picture's own size when the pool item knows it (0: unknown).
    std::uint32_t src_width = 0, src_height = 0;
    // The picture's codec as the pool item's probe tells it (empty: unknown).
    std::string codec;
    // Interlaced source: the field shown first ("tff" or "bff"); empty for progressive frames.
    std::string field_parity;
    // A container without a keyframe index (MPEG-TS, MPEG-PS): its input is opened this many
    // seconds before the in point, at or before the keyframe the in point's picture is decoded
    // from, and the picture and sound are cut at the in point by their timestamps. 0 for every
    // other file.
    float lead_s = 0;
    // A photo that may hold transparency (anything but a JPEG): shown over black.
    bool may_have_alpha = false;
};

struct RenderPlan {
    std::vector<std::string> args;
    std::uint64_t total_ms = 0;
};

// The small environment the plan reads: the fontfile option of a font slug (the real font
// search unless replaced), and where a file without a keyframe index is opened.
struct PlanEnv {
    // The font file of a slug (find_font_file when unset); the text is drawn and measured with it.
    std::function<std::optional<std::filesystem::path>(std::string_view slug)> font_file;
    // Where to seek in such a file (milliseconds from its start) to decode the picture shown at
    // `in_ms`: at or before its keyframe. Unset: the file is read from its start.
    std::function<std::uint64_t(const std::string& path, std::uint64_t in_ms)> keyframe_seek_ms = {};
};

// Graph parts and the label they end in.
struct GraphParts {
    std::vector<std::string> parts;
    std::string label;
};

std::string three_decimals(float v);
std::string shortest_decimal(float v);

// How long a clip plays in the film, in milliseconds: its trimmed span (a photo without one holds
// for its still duration), never under 33 ms.
std::uint64_t segment_length_ms(const project::VideoClip& clip, const project::MediaPoolItem& item,
                                const project::ProjectSettings& settings);
// The pool item a clip shows: the first with its id. A clip without one is left out of the film.
const project::MediaPoolItem* find_pool_item(const project::Project& p, const std::string& id);
std::vector<RenderSegment> build_segments(const project::Project& p, const PlanEnv& env = {});
std::vector<TrackPiece> track_pieces(const std::vector<RenderSegment>& segs);
// Where each segment's frames land in the film (frame numbers at the preset's rate), and the
// pieces the film is made of, in order: frames of one segment alone, or the blend of a timed
// join's overlap (of more than two segments when a clip is shorter than its two transitions).
struct FramePiece {
    std::size_t first = 0, last = 0;  // segments; equal for frames of one segment alone
    std::int64_t from = 0, to = 0;    // film frames [from, to)
};
struct FrameLayout {
    std::vector<std::int64_t> start, end;  // film frames [start, end) of each segment
    std::vector<FramePiece> pieces;
    std::int64_t frames = 0;
};
FrameLayout frame_layout(const std::vector<RenderSegment>& segs, std::uint32_t fps);
// The picture of pieces [first_piece, end_piece): chains of the segments they read, numbered from
// the first piece's first segment, blends of the overlaps, all joined by concat.
GraphParts build_piece_graph(const std::vector<RenderSegment>& segs, const FrameLayout& layout, std::size_t first_piece,
                             std::size_t end_piece, const RenderPreset& preset);
GraphParts build_video_graph(const std::vector<RenderSegment>& segs, const RenderPreset& preset, float& length_s);
GraphParts build_audio_graph(const std::vector<RenderSegment>& segs);
std::optional<std::string> music_bed_path(const project::Project& p,
                                          const std::map<std::string, std::string>& bed_paths);
GraphParts build_music_graph(std::size_t input, float length_s, const project::MusicDuckSettings& duck,
                             const project::MusicClip& clip, const std::string& audio_label);
GraphParts build_text_overlays(const std::vector<project::FxClip>& fx, const RenderPreset& preset, const PlanEnv& env,
                               const std::string& video_label);
std::optional<std::string> build_end_fade(std::optional<std::uint64_t> end_fade_ms, float length_s,
                                          std::string& video_label);

// Inputs are named as "file:" paths so that no path can be read as an option or a protocol.
Result<RenderPlan> build_ffmpeg_args(const project::Project& p, const RenderPreset& preset, const std::string& out_path,
                                     const std::map<std::string, std::string>& bed_paths, const PlanEnv& env = {});

// A render as one or more ffmpeg runs. Long timelines are rendered a run of clips at a time,
// side by side, each into a finished and encoded picture file inside `work_dir`, beside one run
// making the film's sound; a last run copies both into the output. Photos are first brought to
// the film's size by short runs of their own (JPEGs one after another through one decoder), so
// that no run of clips holds a camera-size decoder. A single ffmpeg over hundreds of clips keeps every open input's frames in memory.
struct RenderPass {
    std::vector<std::string> args;
    float length_s = 0;  // output length of the run, for progress
    float weight = -1;   // its share of the whole render's progress (its length when negative)
    // Runs of clips need no other run's output and may go side by side; the joining run waits
    // for every run before it.
    bool parallel = false;
    std::uint64_t memory_mb = 0;     // estimated peak memory of the run
    std::vector<std::size_t> after;  // runs (earlier in the list) that must have ended first
    // Intermediate files this run reads; each is removed once every run reading it has ended.
    std::vector<std::string> reads;
    // A run of clips' pictures, checked once it has ended.
    std::optional<RunPicture> picture = {};
    // Run by the photo tool (vorn-picture) rather than ffmpeg.
    bool photo_tool = false;
    // For a photo tool run: the ffmpeg arguments making the same picture, run in its place when
    // the tool reads no picture laid out as the photo is.
    std::vector<std::string> layout_fallback = {};
};
struct RenderPasses {
    std::vector<RenderPass> passes;
    std::vector<std::pair<std::string, std::string>> files;  // written before the first run
    std::vector<std::string> temp_files;                     // removed when the render ends
    // Each prepared picture: the user's photo it shows and the run that makes it.
    std::map<std::string, std::pair<std::string, std::size_t>> made_from;
    std::uint64_t total_ms = 0;
};
inline constexpr std::size_t kClipsPerRun = 8;
// Runs going side by side keep their estimated peaks together within this.
inline constexpr std::uint64_t kRenderMemoryBudgetMb = 3072;

std::uint64_t estimate_join_memory_mb(const RenderPreset& preset);
// Of the run bringing photos to the preset's size with `photos` decoders open at once, and of the
// run making the film's sound.
std::uint64_t estimate_prepare_memory_mb(std::size_t photos = 1);
// Photos that can't share a decoder are brought to the film's size a few to a run: each ffmpeg
// start costs about as much as the photo's decoding.
inline constexpr std::size_t kPhotosPerPrepare = 4;
// A photo whose header claims a decode of more than this many times the film's frame, and of
// more than kShrinkAboveBytes, is made small first by the photo tool, whatever the film's length:
// a run holding several camera photos at their own size would hold gigabytes (eight of 16
// megapixels, decoded and scaled, stay near a gigabyte).
inline constexpr std::uint64_t kShrinkAboveFrames = 4;
inline constexpr std::uint64_t kShrinkAboveBytes = 48ull << 20;
// Estimated peak memory of the photo tool's run: it decodes reduced, a strip at a time.
inline constexpr std::uint64_t kPhotoToolMemoryMb = 100;
// How many times a JPEG may be halved while decoding and still cover the film's frame (0 to 3).
int jpeg_reduction(const RenderSegment& s, const RenderPreset& preset);
std::uint64_t estimate_sound_memory_mb(std::size_t inputs);
// Encoder and decoder threads of one run of clips: runs go side by side, and every frame thread
// of the encoder holds frames of its own.
// The render chooses them for the machine (shape_runs); a plan given none takes these.
inline constexpr int kRunEncoderThreads = 4;
inline constexpr int kRunDecoderThreads = 2;
// Estimated peak memory of an ffmpeg run over these segments with an encoder of that many
// threads, and of the joining run.
std::uint64_t estimate_run_memory_mb(const std::vector<RenderSegment>& segs, const RenderPreset& preset,
                                     int encoder_threads = kRunEncoderThreads);
// With no more than `chunk_clips` segments (or 0), the one run of build_ffmpeg_args; each run of
// clips encodes with `encoder_threads` threads.
Result<RenderPasses> build_render_passes(const project::Project& p, const RenderPreset& preset,
                                         const std::string& out_path,
                                         const std::map<std::string, std::string>& bed_paths,
                                         const std::string& work_dir, std::size_t chunk_clips = kClipsPerRun,
                                         const PlanEnv& env = {}, int encoder_threads = kRunEncoderThreads);

inline constexpr const char* kEmptyTimelineText = "Timeline is empty \xE2\x80\x94 add at least one clip.";

}  // namespace vorn::render
