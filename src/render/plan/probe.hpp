#pragma once
// What ffprobe says about a file: the facts the plan needs of a source without a stored probe,
// and the checks of a finished render. Every run has a time limit.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "project/records.hpp"

namespace vorn::render {

struct ProbedStreams {
    project::MediaProbe probe;  // format, duration, size, fps, codecs as stored in a pool item
    bool has_video = false;
    bool has_audio = false;
    std::uint32_t width = 0, height = 0;     // of the first picture stream
    std::optional<double> video_duration_s;  // of the first picture stream, when stated
    std::optional<double> duration_s;        // of the container
};

// Reads ffprobe's JSON answer (-show_format -show_streams); fails on text that is not one.
Result<ProbedStreams> read_probe_json(const std::string& text);

// Runs ffprobe on `path`; a failure names what ffprobe said or why it couldn't run.
Result<ProbedStreams> probe_file(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace vorn::render
