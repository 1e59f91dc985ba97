#include "project/files.hpp"

#include <system_error>

#include "media/import.hpp"
#include "platform/atomic_file.hpp"
#include "platform/ids.hpp"
#include "project/recent.hpp"

namespace vorn::project {

std::filesystem::path project_temp_path(const std::filesystem::path& target) {
    std::string name = target.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        name += ".vorn.tmp";
    else
        name = name.substr(0, dot + 1) + "vorn.tmp";
    return target.parent_path() / name;
}

namespace {

Result<Unit, ProjectError> write_file(const std::filesystem::path& path, const Project& project, bool replace) {
    const auto parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return Err{ProjectError::io(platform::os_error_text(ec.value()))};
    }
    const std::string text = json::to_pretty(project);
    auto written = platform::write_file_atomic(path, project_temp_path(path), text, 0644, replace);
    if (!written) return Err{ProjectError::io(std::move(written).error())};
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
    if (!bytes) return Err{ProjectError::io(std::move(bytes).error())};
    auto project = json::from_json<Project>(bytes.value());
    if (!project) return Err{ProjectError::json(std::move(project).error())};
    if (project->schema_version > kSchemaVersion)
        return Err{ProjectError::schema_mismatch(kSchemaVersion, project->schema_version)};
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
    // Half-written copies of an import that was killed go when the project is opened again.
    (void)media::remove_import_leftovers(path);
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
