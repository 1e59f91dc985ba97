#pragma once
// Which ffmpeg and ffprobe the program runs (import, thumbnails, music, the bridge and the render
// alike), and whether that ffmpeg offers the filters the render needs.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

// VORN_FFMPEG (as set, when valid UTF-8 and not blank), then binaries/ffmpeg beside the
// program, then the bare name "ffmpeg" resolved through PATH when started.
std::string locate_ffmpeg();
// The same search with VORN_FFPROBE and "ffprobe".
std::string locate_ffprobe();

// The photo shrinker (tools/vorn-picture): the one beside the program, else the bare name
// "vorn-picture" resolved through PATH when started.
std::string locate_picture_tool();

// "file:" + path: ffmpeg and ffprobe then read no name as an option or a protocol.
std::string file_url(const std::filesystem::path& p);

// Time limits of the media children (probes, thumbnails, encoder trials, bed checks); past them a
// child is killed. VORN_MEDIA_TIMEOUT_MS and VORN_ENCODER_TEST_TIMEOUT_MS; settable for tests.
struct ChildLimits {
    std::chrono::milliseconds probe{30000};         // one ffprobe run or one thumbnail ffmpeg
    std::chrono::milliseconds encoder_test{10000};  // one hardware-encoder trial encode
};
ChildLimits child_limits();
void set_child_limits(ChildLimits limits);

// Second tokens of each line of an `ffmpeg -filters` listing that contain `name`.
bool listing_offers(std::string_view listing, std::string_view name);
// Runs `<ffmpeg> -hide_banner -filters`; every failure counts as all required filters missing.
std::vector<std::string> missing_ffmpeg_filters();
// The same check, telling an ffmpeg that can't be started at all (`start_error`, the system's
// text) from one that lacks a filter.
struct FilterCheck {
    std::optional<std::string> start_error;
    std::vector<std::string> missing;
};
FilterCheck check_ffmpeg_filters();

}  // namespace vorn::platform
