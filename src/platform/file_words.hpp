#pragma once
// How file failures are told to the user: names in curly quotes, shortened when they are long,
// and what to do about the common causes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// “name”, as valid UTF-8, cut to `max_chars` characters with "…" when longer (a name of hundreds
// of characters would bury the sentence).
std::string quoted_name(std::string_view name, std::size_t max_chars = 60);
// Folders are where the user must look, so they are cut only when far longer.
inline constexpr std::size_t kFolderChars = 240;
// The name a user knows a project file by: its file name without a ".vorn" extension.
std::string project_file_label(const std::filesystem::path& file);
// The folder as text (".", for a bare file name, is the current folder's full path when known).
std::string folder_text(const std::filesystem::path& file);

// The first component of `path` that exists but is not a folder, so a path cannot pass through it
// ("/e/Ana/media/x.jpg" with "/e/Ana/media" a file gives "/e/Ana/media").
std::optional<std::filesystem::path> file_in_the_way(const std::filesystem::path& path);
// "“media” in “Ana & Ben” is a file, not a folder — move it away and <then>".
std::string file_in_the_way_text(const std::filesystem::path& blocker, std::string_view then);

// The longest file name the folder's file system takes (255 when it cannot be asked).
std::size_t name_max_bytes(const std::filesystem::path& folder);
// The sentence for a name the disk cannot hold.
inline constexpr std::string_view kNameTooLong = "This name is too long for the disk — shorten it";

}  // namespace vorn::platform
