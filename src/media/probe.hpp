#pragma once
// Probing a file with ffprobe and reading its JSON answer into a MediaProbe.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/error.hpp"
#include "platform/programs.hpp"
#include "platform/result.hpp"
#include "project/records.hpp"

namespace vorn::media {

// The time limits of the media children live with the programs, below every module that runs one.
using platform::child_limits;
using platform::ChildLimits;
using platform::set_child_limits;


// The address-space limit of every probing child (vorn-probe and ffprobe): a 4K HEVC or ProRes
// probe needs well under it, and a decoder that a hostile file drives to allocate without bound
// fails instead of taking the machine's memory.
inline constexpr std::uint64_t kProbeAddressSpace = 1ull << 30;
// The address-space limit of a thumbnail's ffmpeg, one thread to each step: a frame of 8K
// 10-bit HEVC with its reference frames needs about 1 GB, a picture the import takes less.
inline constexpr std::uint64_t kThumbAddressSpace = 2ull << 30;

// The ffprobe program: VORN_FFPROBE, binaries/ffprobe beside the program, else "ffprobe" on PATH.
std::string ffprobe_program();

// The most pixels a frame of this file may have where it is decoded: a photo's line for photos,
// the video line for every other file.
std::uint64_t decode_pixel_limit(const std::filesystem::path& path);

// The smallest frame size beyond the video line that a decoder's words ("Picture size 12032x9000
// exceeds specified max pixel count …") say it refused; none when they say no such thing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> refused_frame_size(const std::string& lines);
// "has frames of 12000x9000 (108 megapixels); videos up to 67 megapixels a frame are taken —
// import a smaller copy": what follows a video's name when its frames are beyond the line.
std::string frames_too_large_words(std::uint64_t width, std::uint64_t height);

// The field order a video's format fixes where its stream states none: standard-definition DV
// (PAL and NTSC, 576 and 480 lines) is interlaced, bottom field first, by its format. None for
// every other stream.
std::optional<std::string> format_field_order(const std::optional<std::string>& v_codec,
                                              const std::optional<std::uint32_t>& height);

// The arguments of ffprobe for a file: JSON of only the entries parse_probe_output reads, the file
// given as "file:" + path so that no name is read as an option or a protocol.
std::vector<std::string> ffprobe_args(const std::filesystem::path& path);

// Runs ffprobe on the file (given to it as "file:" + path, so no name is read as an option or a
// protocol) and answers its parsed JSON output. An empty file fails as Empty, and a picture
// beyond the decode budget with picture_budget_refusal's sentence (a Message naming the file),
// before anything reads the file further.
Result<nlohmann::json, MediaError> run_ffprobe(const std::filesystem::path& path);

struct ParsedProbe {
    project::MediaProbe probe;
    std::uint64_t duration_ms = 0;
};
// Never fails: what cannot be read stays absent. A photo lasts 2500 ms.
ParsedProbe parse_probe_output(const nlohmann::json& out, std::string_view kind);

// Command body: the probe of any file (a path of no kind counts as a video).
Result<project::MediaProbe, MediaError> media_probe(const std::string& path);

}  // namespace vorn::media
