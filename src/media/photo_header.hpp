#pragma once
// ffprobe's answer for a plain JPEG or PNG photo, read from the file's header in-process: a
// photo import then costs a few small reads instead of an ffprobe start-up and a decode.
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace vorn::media {

// The output run_ffprobe would answer for the file, shaped as ffprobe writes it, or none when
// the header alone cannot settle that answer: other SOF kinds, animated PNG, truncated or odd
// headers, zero or oversized pictures, tiny files, other extensions, names that ffmpeg reads as
// patterns. Reads a bounded part of the file; never fails, never blocks on a special file.
std::optional<nlohmann::json> photo_header_probe(const std::filesystem::path& path);

}  // namespace vorn::media
