#pragma once
// Helpers shared by the media children (ffprobe, ffmpeg, heif-convert).
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/programs.hpp"

namespace vorn::media {

using platform::file_url;
// "<what> timed out after 30 s".
std::string timeout_text(const std::string& what, std::chrono::milliseconds limit);

}  // namespace vorn::media

#include <optional>
#include <string_view>

#include "media/error.hpp"
#include "platform/result.hpp"

namespace vorn::media {

// The folder beside a project file named after its stem plus `suffix` (wedding.vorn ->
// wedding.media). None when the path has no parent or no stem ("/", "", "a/..").
std::optional<std::filesystem::path> beside_project(const std::filesystem::path& project, std::string_view suffix);

// A path that cannot be read as an option by programs that take plain names ("-x" -> "./-x").
std::string plain_arg(const std::filesystem::path& p);

// Converts a HEIC/HEIF picture to a JPEG at `jpeg` (through a temporary sibling) with
// heif-convert (VORN_HEIF_CONVERT, else on PATH): ffmpeg here reads neither format.
Result<std::filesystem::path, MediaError> heif_to_jpeg(const std::filesystem::path& src,
                                                       const std::filesystem::path& jpeg);

// The program named by an environment variable when set and valid UTF-8 (even empty),
// else `fallback`.
std::string program_from_env(const char* var, const std::string& fallback);

}  // namespace vorn::media
