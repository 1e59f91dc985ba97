#pragma once
// Known folders on Linux (XDG), the program's own folder, and environment settings.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace vorn::platform {

inline constexpr const char* kIdentifier = "com.vornstudio.desktop";

// An environment variable, trimmed; none when unset or blank.
std::optional<std::string> env(const char* name);
// An environment variable exactly as set; none when unset, not valid UTF-8, or blank (Unicode
// white space only).
std::optional<std::string> raw_env(const char* name);

// ${XDG_DATA_HOME:-$HOME/.local/share}/com.vornstudio.desktop (not created).
Result<std::filesystem::path> data_dir();
// Creates `dir` (and missing parents) with mode 0700, or takes group and other access away from
// an existing one of ours: it holds the key file and the session.
Result<Unit> ensure_private_dir(const std::filesystem::path& dir);
// data_dir(), created private.
Result<std::filesystem::path> ensure_data_dir();
// The XDG documents folder (user-dirs.dirs), else $HOME/Documents.
Result<std::filesystem::path> documents_dir();
// The folder of the running program file.
std::filesystem::path program_dir();

}  // namespace vorn::platform
