#pragma once
// The recent-projects list: recent_projects.json in the data folder, newest first, at most 20.
// Every change is a read-modify-write under one process-wide lock, written through a temporary
// file and a rename.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "project/error.hpp"
#include "project/records.hpp"

namespace vorn::project {

inline constexpr std::size_t kMaxRecentProjects = 20;

// The file's path; creates its folder (and missing parents).
Result<std::filesystem::path, ProjectError> recent_projects_path(AppHandle& app);
// Never fails: a missing, unreadable or broken file reads as the empty list.
std::vector<RecentProject> load_recent_projects(AppHandle& app);
Result<Unit, ProjectError> save_recent_projects(AppHandle& app, const std::vector<RecentProject>& list);
// Moves the project to the front (dropping entries with its id or path), keeps 20, saves.
// A path that is not UTF-8 is stored lossily (U+FFFD).
Result<std::vector<RecentProject>, ProjectError> touch_recent_project(AppHandle& app, const Project& project,
                                                                      const std::filesystem::path& path);

// Commands.
std::vector<RecentProject> recent_projects(AppHandle& app);
Result<std::vector<RecentProject>, ProjectError> recent_projects_remove(AppHandle& app, const std::string& id);
Result<Unit, ProjectError> recent_projects_clear(AppHandle& app);

}  // namespace vorn::project
