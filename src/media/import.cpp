#include "media/import.hpp"

namespace vorn::media {

void write_json(json::Writer& w, const ImportProgress& p) {
    w.begin_object();
    w.key("current");
    w.u64(p.current);
    w.key("total");
    w.u64(p.total);
    w.key("filename");
    w.string(p.filename);
    w.end_object();
}
void write_json(json::Writer& w, const ImportAnswer& a) {
    w.begin_array();
    for (const auto& e : a.entries) {
        w.begin_object();
        if (e.ok()) {
            w.key("Ok");
            json::write_value(w, e.value());
        } else {
            w.key("Err");
            w.string(e.error());
        }
        w.end_object();
    }
    w.end_array();
}
void collect_media_files(const std::filesystem::path&, std::vector<std::filesystem::path>&) {}
Result<project::MediaPoolItem, MediaError> probe_media_item(const std::filesystem::path& path) {
    return Err{MediaError::unsupported(path.string())};
}
std::vector<ImportEntry> import_paths_into_project(AppHandle&, const std::filesystem::path&,
                                                   const std::vector<std::string>&) {
    return {};
}
ImportAnswer media_import_paths(AppHandle& app, const std::string& project_path, const std::vector<std::string>& paths) {
    return {import_paths_into_project(app, project_path, paths)};
}

}  // namespace vorn::media
