#include "project/files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/file_words.hpp"
#include "platform/ids.hpp"
#include "platform/utf8.hpp"
#include "project/recent.hpp"

namespace vorn::project {

namespace fs = std::filesystem;

std::filesystem::path project_temp_path(const std::filesystem::path& target) {
    std::string name = target.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        name += ".vorn.tmp";
    else
        name = name.substr(0, dot + 1) + "vorn.tmp";
    return target.parent_path() / name;
}

std::filesystem::path project_temp_prefix(const std::filesystem::path& target) {
    std::uint32_t h = 0x811c9dc5u;  // FNV-1a of the file name: which project a temporary is for
    for (unsigned char c : target.filename().string()) {
        h ^= c;
        h *= 0x01000193u;
    }
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", h);
    return target.parent_path() / (".vorn-" + std::string(tag) + "-");
}

namespace {

bool is_hex_run(std::string_view s, std::size_t n) {
    if (s.size() != n) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "<prefix><n hex>.tmp"
bool temp_named(std::string_view name, std::string_view prefix, std::size_t digits) {
    if (name.size() != prefix.size() + digits + 4 || name.substr(0, prefix.size()) != prefix) return false;
    if (name.substr(name.size() - 4) != ".tmp") return false;
    return is_hex_run(name.substr(prefix.size(), digits), digits);
}

std::string name_of_project(const Project& project, const fs::path& path) {
    const std::string_view trimmed = platform::trim_unicode(project.name);
    return trimmed.empty() ? platform::project_file_label(path) : std::string(trimmed);
}

// What the user reads first when a save fails, by the cause; `then` is what follows the fix (an
// autosave tries again by itself, a pull must be run again).
std::string save_sentence(const std::string& project_name, const fs::path& path, int code, const std::string& then) {
    const std::string who = platform::quoted_name(project_name);
    const std::string where = platform::quoted_name(platform::folder_text(path), platform::kFolderChars);
    switch (code) {
        case ENAMETOOLONG: return std::string(platform::kNameTooLong) + ": " + who + " could not be saved in " + where;
        case ENOSPC:
        case EDQUOT:
            return who + " could not be saved: the disk that holds " + where + " is full — free some space and " + then;
        case EROFS:
            return who + " could not be saved: " + where +
                   " is on a read-only disk — copy the project to a disk you can write to and open it from there";
        case EACCES:
        case EPERM:
            return who + " could not be saved: you may not write in " + where +
                   " — give yourself write access to it and " + then;
        case EISDIR:
            return who + " could not be saved: " + platform::quoted_name(path.filename().string()) + " in " + where +
                   " is a folder — move that folder away and " + then;
        case ENOTDIR:
        case EEXIST:
            if (auto blocker = platform::file_in_the_way(path))
                return who + " could not be saved: " + platform::file_in_the_way_text(*blocker, then);
            break;
        default: break;
    }
    return who + " could not be saved in " + where;
}

// `missing` learns whether the sentence says the file is not there (a file in the way of its
// folder is not that: moving it away opens the project again).
std::string load_sentence(const fs::path& path, const platform::ReadFailure& failure, bool& missing) {
    const std::string who = platform::quoted_name(platform::project_file_label(path));
    const std::string where = platform::quoted_name(platform::folder_text(path), platform::kFolderChars);
    missing = false;
    switch (failure.code) {
        case ENOENT:
        case ENOTDIR:
            if (auto blocker = platform::file_in_the_way(path))
                return who + " can't be opened: " + platform::file_in_the_way_text(*blocker, "open it again");
            missing = true;
            return who + " is no longer in " + where + " — it may have been moved, renamed or deleted";
        case EACCES:
        case EPERM: return who + " in " + where + " can't be opened: you may not read it";
        case EISDIR: return who + " in " + where + " is a folder, not a project file";
        case ENAMETOOLONG: return std::string(platform::kNameTooLong) + ": " + who + " can't be opened";
        default: break;
    }
    if (failure.kind == platform::ReadFailure::Kind::NotRegular) return who + " in " + where + " is not a project file";
    if (failure.kind == platform::ReadFailure::Kind::TooLarge) return who + " is far too large to be a project file";
    return who + " in " + where + " can't be read";
}

// Temporaries of this target that a killed save left: the current hidden names and the older
// "<name>.vorn.<12 hex>.tmp" ones. A save in progress holds its temporary locked and keeps it.
void remove_left_temporaries(const fs::path& path) {
    const std::string prefix = project_temp_prefix(path).filename().string();
    const std::string old_name = project_temp_path(path).filename().string();
    const std::string old_prefix = old_name.substr(0, old_name.size() - 3);  // "x.vorn."
    platform::remove_unheld_temporaries(path.parent_path(), [&](std::string_view name) {
        return temp_named(name, prefix, platform::kTempRandomDigits) || temp_named(name, old_prefix, 12);
    });
}

Result<Unit, ProjectError> write_file(const fs::path& path, const Project& project, bool replace) {
    const std::string label = name_of_project(project, path);
    // Only a pull writes a new file that must not exist yet; it is not retried by itself.
    const std::string then = replace ? "it is saved again" : "run the import again";
    auto fail = [&](platform::WriteFailure failure) {
        auto e = ProjectError::io(std::move(failure.text));
        e.code = failure.code;
        return Err{std::move(e).with_project_sentence(save_sentence(label, path, e.code, then))};
    };
    const auto parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail(platform::WriteFailure::os(ec.value()));
    }
    // A new file must leave room beside it for the media and thumbnail folders named after it.
    const std::string stem = path.stem().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT &&
        stem.size() + 7 > platform::name_max_bytes(parent))  // "<stem>.thumbs"
        return fail(platform::WriteFailure::os(ENAMETOOLONG));
    remove_left_temporaries(path);
    const std::string text = json::to_pretty(project);
    auto written = platform::write_file_atomic(path, project_temp_prefix(path), text, 0644, replace);
    if (!written) return fail(std::move(written).error());
    return Unit{};
}

}  // namespace

Result<Unit, ProjectError> write_project_file(const std::filesystem::path& path, const Project& project) {
    return write_file(path, project, true);
}

Result<Unit, ProjectError> write_new_project_file(const std::filesystem::path& path, const Project& project) {
    return write_file(path, project, false);
}

Result<Project, ProjectError> read_project_file(const std::filesystem::path& path) {
    auto bytes = platform::read_file_limited(path, kMaxProjectFileBytes);
    if (!bytes) {
        const int code = bytes.error().code;
        bool missing = false;
        std::string sentence = load_sentence(path, bytes.error(), missing);
        auto e = ProjectError::io(std::move(bytes).error().text);
        e.code = code;
        return Err{std::move(e).with_project_sentence(std::move(sentence), missing)};
    }
    const std::string who = platform::quoted_name(platform::project_file_label(path));
    auto project = json::from_json<Project>(bytes.value());
    if (!project)
        return Err{
            ProjectError::json(std::move(project).error()).with_project_sentence(who + " is damaged or incomplete")};
    if (project->schema_version > kSchemaVersion)
        return Err{
            ProjectError::schema_mismatch(kSchemaVersion, project->schema_version)
                .with_project_sentence(who + " was saved by a newer Vorn Studio — update Vorn Studio to open it")};
    project->schema_version = kSchemaVersion;
    return std::move(project).value();
}

Project project_new(const std::string& name, const std::string& event_type, const std::string& event_date,
                    std::vector<std::string> principals) {
    Project p;
    p.schema_version = kSchemaVersion;
    p.id = platform::new_uuid_v4();
    p.created_at = platform::now_rfc3339();
    p.updated_at = p.created_at;
    p.name = name;
    p.event.type = event_type;
    p.event.date = event_date;
    p.event.couple_or_principals = std::move(principals);
    p.settings = default_project_settings();
    return p;
}

Result<Project, ProjectError> project_load(AppHandle& app, const std::string& path) {
    auto project = read_project_file(path);
    if (!project) return project;
    // Leftovers of saves that were killed go once the project is open (the command also sweeps
    // the media folder's half-written import copies: media sits above this module).
    remove_left_temporaries(path);
    // A recent list that cannot be written never fails the load.
    (void)touch_recent_project(app, project.value(), path);
    return project;
}

Result<Project, ProjectError> project_save(AppHandle& app, const std::string& path, Project project) {
    project.updated_at = platform::now_rfc3339();
    auto written = write_project_file(path, project);
    if (!written) return Err{std::move(written).error()};
    (void)touch_recent_project(app, project, path);
    return project;
}

}  // namespace vorn::project
