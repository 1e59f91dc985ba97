#pragma once
// The render commands: render_presets, render_start and render_cancel.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio_beds/bed_error.hpp"
#include "json/fields.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "project/records.hpp"
#include "render/presets.hpp"

namespace vorn::render {

struct RenderRequest {
    project::Project project;
    std::string preset_id;
    std::string out_path;
};

constexpr auto json_fields(json::Tag<RenderRequest>) {
    using R = RenderRequest;
    using namespace json;
    return record("RenderRequest", required("project", &R::project), required("preset_id", &R::preset_id),
                  required("out_path", &R::out_path));
}

// The value reader of the `req` argument of render_start.
Result<RenderRequest> read_render_request_value(const nlohmann::json& v);

// Makes a catalog bed local and answers its path, or the failure with its kind.
using CachedBed = Result<std::string, audio_beds::BedError>;
using BedCacher = std::function<CachedBed(AppHandle&, const std::string& bed_id)>;
void set_bed_cacher(BedCacher f);
// The name of a catalog bed, to name it to the user (the catalog this process holds unless replaced).
using BedNamer = std::function<std::optional<std::string>(const std::string& bed_id)>;
void set_bed_namer(BedNamer f);

// The file name of a pool item as the user knows it: `source_name` when it has one, else the
// file's name without the "-<8 hex digits of the id>" the import adds.
std::string user_file_name(const project::MediaPoolItem& item);
// The film's music as the user knows it, `path` being the file the render reads for it: a
// catalog bed by its name when `bed_name` knows one that is not blank, else the pool item's
// user_file_name when it is that file, else the file's name.
std::string music_name(const project::Project& p, const project::MusicClip& clip, const std::string& path,
                       const BedNamer& bed_name);

// One of the user's files that a render of the project reads, and the name the user knows it by.
struct NeededFile {
    std::string path;
    std::string name;
    bool music = false;
};
// The user's files a render reads, each once, in the film's order: the clips' and photos' files,
// then the user's own music file (a catalog bed is fetched again when its file has gone). The
// render checks exactly these before anything runs, and the export dialog lists the same.
std::vector<NeededFile> needed_files(const project::Project& project);

// How many clips one ffmpeg run renders before long timelines are split (0: never split);
// without it (or after kChosenClipsPerRun) the render chooses for the machine.
inline constexpr std::size_t kChosenClipsPerRun = static_cast<std::size_t>(-1);
void set_clips_per_run(std::size_t n);
// The cores a render plans for (0: those this process may run on).
void set_render_cores(unsigned cores);

std::vector<RenderPreset> render_presets_command();
Result<std::string> render_start(AppHandle& app, RenderRequest req);
Unit render_cancel(const std::string& render_id);

}  // namespace vorn::render
