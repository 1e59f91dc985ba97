#pragma once
// Media kinds by file-name extension: "video", "photo" or "audio".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::media {

inline constexpr std::string_view kVideo = "video";
inline constexpr std::string_view kPhoto = "photo";
inline constexpr std::string_view kAudio = "audio";

// The kind of a path's last component by its lower-cased extension; none for no kind.
// Touches no file.
std::optional<std::string> media_kind_for_path(const std::filesystem::path& path);

}  // namespace vorn::media
