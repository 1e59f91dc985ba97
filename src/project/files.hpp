#pragma once
// Project files (one pretty-printed Project, written atomically) and the project commands.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "project/error.hpp"
#include "project/records.hpp"

namespace vorn::project {

// A project file above this size is refused before it is read.
inline constexpr std::uint64_t kMaxProjectFileBytes = 256ull * 1024 * 1024;

// The name earlier versions based their temporary files on: the extension of the last component
// replaced by "vorn.tmp" ("a.json" -> "a.vorn.tmp", "a" -> "a.vorn.tmp", ".vorn" -> ".vorn.vorn.tmp"),
// with a random part before ".tmp". Leftovers of that form are still cleared.
std::filesystem::path project_temp_path(const std::filesystem::path& target);
// Where a save writes before the rename: a hidden sibling of fixed length, whatever the length of
// the project's name, ".vorn-<8 hex of the file name>-<16 random hex>.tmp"; this is its start.
// Each save takes a name of its own, so two processes saving one path never share or remove each
// other's temporary file; a save that was killed leaves one nobody holds, which the next save or
// load of that project removes.
std::filesystem::path project_temp_prefix(const std::filesystem::path& target);

// Creates missing folders, then writes the pretty text through the temporary sibling, flush and
// rename. On failure the target is unchanged and no temporary file is left. A new file whose name
// leaves no room for "<stem>.thumbs" beside it is refused as too long for the disk.
Result<Unit, ProjectError> write_project_file(const std::filesystem::path& path, const Project& project);
// The same, but never over an existing file: that fails with kind Io and message "File exists (os error 17)".
Result<Unit, ProjectError> write_new_project_file(const std::filesystem::path& path, const Project& project);
// Reads and checks a project file (size limit, JSON, schema version); a stored 0 is answered as 1.
Result<Project, ProjectError> read_project_file(const std::filesystem::path& path);

// Commands.
Project project_new(const std::string& name, const std::string& event_type, const std::string& event_date,
                    std::vector<std::string> principals);
Result<Project, ProjectError> project_load(AppHandle& app, const std::string& path);
Result<Project, ProjectError> project_save(AppHandle& app, const std::string& path, Project project);

}  // namespace vorn::project
