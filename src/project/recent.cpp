/*
 * Keeps the recent-projects list in a JSON file. The functions that read or change the list take
 * one lock and then use the unlocked load and save helpers, so a change reads the file, edits the
 * list in memory and writes it back as one step. No copy stays in memory between calls. A failed
 * read gives an empty list, while a failed write is reported with a sentence for the user.
 */
#include "project/recent.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/file_words.hpp"
#include "platform/ids.hpp"
#include "platform/paths.hpp"

namespace vorn::project {
namespace {

// The recent list is small; anything far larger is not ours and reads as empty.
constexpr std::uint64_t kMaxRecentFileBytes = 16ull * 1024 * 1024;

// Gives is_directory somewhere to put its error so that it does not throw; the value is not looked
// at. It is per thread, so concurrent calls do not share it.
std::error_code& ec_ignored() {
    thread_local std::error_code ec;
    return ec;
}

// One lock around every read-modify-write of the file, so concurrent touches never lose entries.
std::mutex& recent_lock() {
    // Not recursive: code that holds it must call load_unlocked and save_unlocked, because
    // load_recent_projects or save_recent_projects would lock it again.
    static std::mutex m;
    return m;
}

// The caller holds recent_lock. A change made after a failed read starts from the empty list.
std::vector<RecentProject> load_unlocked(AppHandle& app) {
    auto path = recent_projects_path(app);
    if (!path) return {};
    auto bytes = platform::read_file_limited(path.value(), kMaxRecentFileBytes);
    if (!bytes) return {};
    auto list = json::from_json<std::vector<RecentProject>>(bytes.value());
    if (!list) return {};
    return std::move(list).value();
}

Result<Unit, ProjectError> save_unlocked(AppHandle& app, const std::vector<RecentProject>& list) {
    auto path = recent_projects_path(app);
    if (!path) return Err{std::move(path).error()};
    const std::string text = json::to_pretty(list);
    auto written = platform::write_file_atomic(path.value(), text, 0644);
    if (!written)
        return Err{ProjectError::io(std::move(written).error().text)
                       .with_sentence("The list of recent projects could not be saved in " +
                                      platform::quoted_name(path->parent_path().string(), platform::kFolderChars))};
    return Unit{};
}

}  // namespace

Result<std::filesystem::path, ProjectError> recent_projects_path(AppHandle&) {
    auto dir = platform::data_dir();
    if (!dir)
        return Err{ProjectError::shell(std::move(dir).error())
                       .with_sentence("The folder for the list of recent projects could not be found")};
    auto made = platform::ensure_private_dir(dir.value());
    if (!made) {
        auto blocker = platform::file_in_the_way(dir.value());
        // When no blocker was reported, the data path itself may still exist as something other
        // than a folder; then it is the one to name.
        if (!blocker && ::access(dir->c_str(), F_OK) == 0 && !std::filesystem::is_directory(dir.value(), ec_ignored()))
            blocker = dir.value();
        return Err{ProjectError::io(std::move(made).error())
                       .with_sentence(blocker ? "The list of recent projects could not be saved: " +
                                                    platform::file_in_the_way_text(*blocker, "try again")
                                              : "The folder for the list of recent projects, " +
                                                    platform::quoted_name(dir->string(), platform::kFolderChars) +
                                                    ", could not be made")};
    }
    return dir.value() / "recent_projects.json";
}

std::vector<RecentProject> load_recent_projects(AppHandle& app) {
    std::lock_guard lock(recent_lock());
    return load_unlocked(app);
}

Result<Unit, ProjectError> save_recent_projects(AppHandle& app, const std::vector<RecentProject>& list) {
    std::lock_guard lock(recent_lock());
    return save_unlocked(app, list);
}

Result<std::vector<RecentProject>, ProjectError> touch_recent_project(AppHandle& app, const Project& project,
                                                                      const std::filesystem::path& path) {
    std::lock_guard lock(recent_lock());
    auto list = load_unlocked(app);
    // Converted before the comparison, because stored paths are in this lossy form too.
    std::string path_text = json::lossy_utf8(path.native());
    // Either match drops an entry, so more than one can go: with A at x and B at y listed,
    // touching A at y removes both and leaves the single new entry.
    std::erase_if(list, [&](const RecentProject& e) { return e.id == project.id || e.path == path_text; });
    RecentProject entry;
    entry.id = project.id;
    entry.name = project.name;
    entry.path = std::move(path_text);
    entry.last_opened = platform::now_rfc3339();
    entry.event_date = project.event.date;
    list.insert(list.begin(), std::move(entry));
    // The newest entry is at the front, so the cut takes the oldest: a 21st entry pushes out the
    // last one.
    if (list.size() > kMaxRecentProjects) list.resize(kMaxRecentProjects);
    auto saved = save_unlocked(app, list);
    if (!saved) return Err{std::move(saved).error()};
    return list;
}

std::vector<RecentProject> recent_projects(AppHandle& app) { return load_recent_projects(app); }

Result<std::vector<RecentProject>, ProjectError> recent_projects_remove(AppHandle& app, const std::string& id) {
    std::lock_guard lock(recent_lock());
    auto list = load_unlocked(app);
    // An unknown id removes nothing and is no error; the list is still written back.
    std::erase_if(list, [&](const RecentProject& e) { return e.id == id; });
    auto saved = save_unlocked(app, list);
    if (!saved) return Err{std::move(saved).error()};
    return list;
}

Result<Unit, ProjectError> recent_projects_clear(AppHandle& app) {
    std::lock_guard lock(recent_lock());
    // The file stays and holds an empty list; the old content need not be read.
    return save_unlocked(app, {});
}

}  // namespace vorn::project
