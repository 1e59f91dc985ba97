#include "render/render.hpp"

#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "audio_beds/catalog.hpp"
#include "audio_beds/music_cache.hpp"
#include "media/picture_copies.hpp"
#include "platform/file_words.hpp"
#include "platform/ids.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "platform/text_rules.hpp"
#include "render/input_checks.hpp"
#include "render/text/measure.hpp"
#include "render/text/support.hpp"
#include "render/job/job.hpp"
#include "render/plan/keyframes.hpp"
#include "render/job/picture_stop.hpp"
#include "render/plan/plan.hpp"
#include "render/plan/probe.hpp"
#include "render/job/schedule.hpp"
#include "render/text/filter.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using detail::check_files;
using detail::check_photo_sizes;
using detail::check_user_files;
using detail::check_video_frame_sizes;
using detail::clip_files;
using detail::missing_files_text;
using detail::music_source;
using detail::Needed;
using detail::reconvert_heif_photos;
using detail::video_frame_refusal;

namespace {

std::mutex cacher_mu;
BedCacher& cacher() {
    static BedCacher f = [](AppHandle& app, const std::string& id) { return audio_beds::cache_bed(app, id); };
    return f;
}

struct FileId {
    dev_t dev;
    ino_t ino;
};
std::optional<FileId> file_id(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Whether writing `out` would replace one of the files the render reads (same path, or the same
// file under another name: imported media are often hard links).
bool is_one_of(const std::string& out, const std::vector<std::string>& inputs) {
    std::error_code ec;
    fs::path out_abs = fs::weakly_canonical(fs::absolute(out, ec), ec);
    auto out_id = file_id(out);
    for (const auto& in : inputs) {
        std::error_code ec2;
        if (fs::weakly_canonical(fs::absolute(in, ec2), ec2) == out_abs && !ec2) return true;
        if (out_id) {
            auto id = file_id(in);
            if (id && id->dev == out_id->dev && id->ino == out_id->ino) return true;
        }
    }
    return false;
}

// The peak memory that runs going side by side may take together; VORN_RENDER_MEMORY_MB
// changes it (1 or less: one run at a time).
std::uint64_t render_memory_budget_mb() {
    return platform::env_number("VORN_RENDER_MEMORY_MB").value_or(kRenderMemoryBudgetMb);
}

BedNamer& namer() {
    static BedNamer f = [](const std::string& id) { return audio_beds::cached_bed_name(id); };
    return f;
}

std::atomic<std::size_t> clips_per_run_value{kChosenClipsPerRun};
std::atomic<unsigned> render_cores_value{0};
unsigned render_cores() {
    unsigned n = render_cores_value.load();
    return n ? n : machine_cores();
}

}  // namespace

void set_clips_per_run(std::size_t n) { clips_per_run_value = n; }
void set_render_cores(unsigned cores) { render_cores_value = cores; }

Result<RenderRequest> read_render_request_value(const nlohmann::json& v) { return json::from_value<RenderRequest>(v); }

void set_bed_namer(BedNamer f) {
    std::lock_guard lk(cacher_mu);
    namer() = std::move(f);
}

void set_bed_cacher(BedCacher f) {
    std::lock_guard lk(cacher_mu);
    cacher() = std::move(f);
}

std::vector<RenderPreset> render_presets_command() { return render_presets(); }

BedNamer detail::bed_namer() {
    std::lock_guard lk(cacher_mu);
    return namer();
}

namespace {


// Text needs ffmpeg's drawtext; without it the render stops, or drops the text when asked to.
Status<> check_text_filters(project::Project& project) {
    if (project.timeline.fx_track.empty()) return Unit{};
    auto check = platform::check_ffmpeg_filters();
    // No ffmpeg at all is not a missing filter: installing a build with drawtext is not the fix.
    if (check.start_error) return err(spawn_failure_text(platform::locate_ffmpeg(), *check.start_error));
    const auto& missing = check.missing;
    if (missing.empty()) return Unit{};
    if (!render_skip_text_enabled()) return err(missing_filter_text(missing));
    std::cerr << "[render] drawtext missing from ffmpeg \xE2\x80\x94 VORN_RENDER_SKIP_TEXT=1, dropping "
              << project.timeline.fx_track.size() << " text clip(s) from this render.\n";
    project.timeline.fx_track.clear();
    return Unit{};
}

// The render's ffmpeg is started after the answer: one that can't be started at all is told now.
Status<> check_ffmpeg_startable() {
    const std::string program = platform::locate_ffmpeg();
    auto runnable = [](const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return errno;
        if (!S_ISREG(st.st_mode)) return EACCES;
        return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
    };
    int why = ENOENT;
    if (program.find('/') != std::string::npos) {
        why = runnable(program);
    } else if (const char* path = std::getenv("PATH")) {
        std::string dirs = path;
        for (std::size_t at = 0; at <= dirs.size() && why != 0;) {
            auto colon = dirs.find(':', at);
            if (colon == std::string::npos) colon = dirs.size();
            std::string dir = dirs.substr(at, colon - at);
            if (int e = runnable((dir.empty() ? std::string(".") : dir) + "/" + program); e == 0) why = 0;
            at = colon + 1;
        }
    }
    if (why != 0) return err(spawn_failure_text(program, platform::os_error_text(why)));
    return Unit{};
}

// A font file that FreeType cannot open is drawn by drawtext in another face without a word: the
// render does not start, and says which file and what to do.
Status<> check_font_files(const project::Project& project) {
    std::set<std::string> seen;
    for (const auto& c : project.timeline.fx_track) {
        if (!c.payload || !c.payload->font_slug || !seen.insert(*c.payload->font_slug).second) continue;
        auto file = find_font_file(*c.payload->font_slug);
        if (!file || font_file_opens(*file)) continue;
        return err("The font file “" + lossy_utf8(file->filename().string()) + "” in “" +
                   lossy_utf8(file->parent_path().string()) +
                   "” could not be read — it is damaged or not a font, so its text would come out in another face. "
                   "Put a good copy of the font there, or remove that file, or choose another font for the text, "
                   "and render again.");
    }
    return Unit{};
}

// "The music bed “Golden Hour”" as the catalog names it; its id means nothing to the user.
std::string bed_label(const std::string& bed_id) {
    BedNamer f;
    {
        std::lock_guard lk(cacher_mu);
        f = namer();
    }
    if (auto name = f(bed_id); name && !trim_unicode(*name).empty())
        return "The music bed \xE2\x80\x9C" + lossy_utf8(*name) + "\xE2\x80\x9D";
    return "The film's music bed";
}

// Makes every catalog bed of the music track local; answers the paths of beds not laid as pool
// items, by bed id.
Result<std::map<std::string, std::string>> make_beds_local(AppHandle& app, project::Project& project) {
    std::map<std::string, std::string> bed_paths;
    for (const auto& clip : project.timeline.music_track) {
        if (!clip.bed_id) continue;
        // A bed laid as a pool item is fetched again only when the cache has let its file go
        // (a newer version of the bed replaces the old file).
        project::MediaPoolItem* bed_item = nullptr;
        if (clip.media_id) {
            for (auto& m : project.media_pool)
                if (!bed_item && m.id == *clip.media_id) bed_item = &m;
            std::error_code gone;
            if (!bed_item || fs::exists(bed_item->path, gone)) continue;
        }
        BedCacher f;
        {
            std::lock_guard lk(cacher_mu);
            f = cacher();
        }
        auto path = f(app, *clip.bed_id);
        if (!path) {
            const auto& e = path.error();
            if (e.kind == audio_beds::BedError::Kind::SignInExpired) return err(api::kSignInExpiredText);
            // The cache's own sentences name the bed by its catalog name; any other is named here.
            if (e.named) return err(e.text);
            return err(bed_label(*clip.bed_id) + " can't be fetched: " + e.text);
        }
        if (bed_item)
            bed_item->path = path.value();
        else
            bed_paths[*clip.bed_id] = path.value();
    }
    // The music as it will be read: a bed just made local, or the user's own file.
    std::vector<Needed> music;
    if (auto path = music_bed_path(project, bed_paths))
        music.push_back({*path, music_source(project, project.timeline.music_track.front(), *path)});
    if (auto gone = missing_files_text(check_files(music))) return err(*gone);
    return bed_paths;
}

// A folder that can't take the video is told now, not after ffmpeg has started.
Status<> check_output_folder(const std::string& out_path) {
    if (trim_unicode(out_path).empty()) return err("Choose where to save the video first.");
    fs::path folder = fs::path(out_path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (auto blocker = platform::file_in_the_way(out_path))
        return err(platform::quoted_name(blocker->string(), platform::kFolderChars) +
                   " is a file, not a folder, so the video can't be saved in it \xE2\x80\x94 choose another place for "
                   "the video.");
    if (!fs::is_directory(folder, ec)) return err(output_write_error(ENOENT, out_path));
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return err(output_write_error(errno, out_path));
    return Unit{};
}

// Items of older projects carry no probe; the plan needs to know whether a file has sound and
// how long it is. Older probes of videos lack the field order, without which interlaced frames
// would be shown combed. Each file is probed once per render, before ffmpeg starts, a few at a time.
Status<> probe_unprobed(project::Project& project) {
    auto needs_probe = [](const project::MediaPoolItem& m) {
        if (m.kind == "photo") return false;
        return !m.probe || (m.probe->v_codec && !m.probe->field_order);
    };
    std::vector<std::string> paths;
    for (const auto& m : project.media_pool) {
        if (!needs_probe(m)) continue;
        bool used = false;
        for (const auto& c : project.timeline.video_track) used = used || c.media_id == m.id;
        if (used && std::find(paths.begin(), paths.end(), m.path) == paths.end()) paths.push_back(m.path);
    }
    std::map<std::string, Result<ProbedStreams>> probed;
    constexpr std::size_t kAtOnce = 4;
    for (std::size_t from = 0; from < paths.size(); from += kAtOnce) {
        std::vector<std::future<Result<ProbedStreams>>> runs;
        for (std::size_t i = from; i < paths.size() && i < from + kAtOnce; ++i)
            runs.push_back(std::async(std::launch::async, [&path = paths[i]] { return probe_file(path); }));
        for (std::size_t i = 0; i < runs.size(); ++i) probed.emplace(paths[from + i], runs[i].get());
    }
    for (auto& m : project.media_pool) {
        auto it = probed.find(m.path);
        if (it == probed.end() || !needs_probe(m)) continue;
        const InputSource src{user_file_name(m), false};
        // The frame size the file itself states is what its decoder will hold, whatever an older
        // record says; a probe whose decoder refused a frame for its size says it too.
        if (it->second)
            if (auto refused = video_frame_refusal(src.name, it->second->width, it->second->height))
                return err(*refused);
        if (!it->second)
            if (auto size = detail::refused_frame_size(it->second.error()))
                if (auto refused = video_frame_refusal(src.name, size->first, size->second)) return err(*refused);
        if (m.probe) {
            // Only the field order is taken; a file that reads no more keeps its record.
            if (it->second) m.probe->field_order = it->second->probe.field_order;
            continue;
        }
        if (!it->second)
            return err(input_sentence(src, InputProblem::unreadable("can't be read as media")) + "\n\n" +
                       it->second.error());
        if (!it->second->has_video && !it->second->has_audio)
            return err(input_sentence(src, InputProblem::unreadable("can't be read: it holds no picture or sound")));
        m.probe = it->second->probe;
    }
    return Unit{};
}

// The job for a planned render: its runs, limits, working files and the user's names of its inputs.
JobSetup job_setup(RenderPasses passes, const project::Project& project, const RenderPreset& preset,
                   const std::map<std::string, std::string>& bed_paths, const RunShape& shape, unsigned cores) {
    JobSetup setup;
    setup.program = platform::locate_ffmpeg();
    for (auto& r : passes.passes) {
        setup.runs.push_back({std::move(r.args), r.length_s, r.weight, r.parallel, r.memory_mb, std::move(r.after),
                              std::move(r.reads), std::move(r.picture)});
        // The photo tool decodes under a thumbnail's limits, as every other decode of a photo.
        if (r.photo_tool) {
            setup.runs.back().program = platform::locate_picture_tool();
            setup.runs.back().address_space_limit = media::picture_tool_address_space();
            // A photo the tool reads no layout of is decoded by ffmpeg in its place, in the same
            // child under the same limits.
            if (!r.layout_fallback.empty())
                media::add_picture_layout_fallback(setup.runs.back().args, setup.program, r.layout_fallback);
        }
    }
    setup.memory_budget_mb = render_memory_budget_mb();
    // Photos are prepared by many short runs: no more at once than the machine has cores; the
    // runs of clips take the places their shape was cut for.
    setup.max_side_by_side = std::max(2u, cores);
    setup.picture_places = shape.places;
    setup.total_ms = passes.total_ms;
    setup.files = std::move(passes.files);
    // Failures are told by the user's names of their files, never by a working file's.
    for (auto& f : clip_files(project)) setup.sources.emplace(f.path, std::move(f.source));
    if (auto path = music_bed_path(project, bed_paths))
        setup.sources[*path] = music_source(project, project.timeline.music_track.front(), *path);
    for (const auto& [file, from] : passes.made_from) {
        if (auto it = setup.sources.find(from.first); it != setup.sources.end()) setup.sources[file] = it->second;
        setup.makes[from.second].push_back(file);
    }
    setup.expect = JobSetup::Expect{preset.width, preset.height, preset.fps};
    setup.clips = clips_in_film(project);
    return setup;
}

}  // namespace

Result<std::string> render_start(AppHandle& app, RenderRequest req) {
    auto preset = find_preset(req.preset_id);
    if (!preset) return err("Unknown preset: " + req.preset_id);
    auto& project = req.project;
    if (auto ok = reconvert_heif_photos(project); !ok) return Err{ok.error()};
    if (auto ok = check_user_files(project); !ok) return Err{ok.error()};
    if (auto ok = check_photo_sizes(project); !ok) return Err{ok.error()};
    if (auto ok = check_video_frame_sizes(project); !ok) return Err{ok.error()};
    if (auto ok = check_text_filters(project); !ok) return Err{ok.error()};
    if (auto ok = check_ffmpeg_startable(); !ok) return Err{ok.error()};
    if (auto ok = check_font_files(project); !ok) return Err{ok.error()};
    auto bed_paths = make_beds_local(app, project);
    if (!bed_paths) return Err{bed_paths.error()};
    if (auto ok = check_output_folder(req.out_path); !ok) return Err{ok.error()};

    std::vector<std::string> inputs;
    for (const auto& m : project.media_pool) inputs.push_back(m.path);
    for (const auto& [id, path] : *bed_paths) inputs.push_back(path);
    if (is_one_of(req.out_path, inputs))
        return err("The output file is one of this project's media files. Choose another name for the video.");

    // ffmpeg writes a hidden sibling; the finished file replaces the target only on success.
    fs::path final_path(req.out_path);
    std::string hidden = "." + final_path.stem().string() + ".rendering-" + platform::new_uuid_v4().substr(0, 8);
    fs::path temp_path = final_path.parent_path() / (hidden + final_path.extension().string());
    fs::path work_dir = final_path.parent_path() / (hidden + ".parts");
    remove_stale_temporaries(final_path.parent_path());

    // A film that can't be planned is refused now, as before any file is read: the plan without
    // its openings costs no process.
    std::uint64_t film_ms = 0;
    {
        PlanEnv quick;
        quick.keyframe_seek_ms = [](const std::string&, std::uint64_t) -> std::uint64_t { return 0; };
        auto planned = build_render_passes(project, *preset, temp_path.string(), *bed_paths, work_dir.string(), 0,
                                           quick, 1);
        if (!planned) return Err{planned.error()};
        film_ms = planned->total_ms;
    }

    // What reads every clip (probes of older records, keyframe lookups: a few seconds for a
    // camcorder's day of files) is the render's first step, after the answer, told to the page.
    auto prepare = [project = std::move(project), preset = *preset, bed_paths = std::move(bed_paths).value(), temp_path,
                    final_path, work_dir](const Preparation& prep) mutable -> Result<JobSetup> {
        prep.step("Reading the clips");
        if (auto ok = probe_unprobed(project); !ok) return Err{ok.error()};
        if (prep.stopped()) return err("stopped");
        // Files without a keyframe index are opened at the keyframe before each clip's in point,
        // found from their packets now, once per file and in point.
        KeyframeFinder keyframes;
        PlanEnv env;
        {
            // The in points the plan will ask about, looked up side by side first.
            std::vector<std::pair<std::string, std::uint64_t>> wanted;
            PlanEnv ask;
            ask.keyframe_seek_ms = [&wanted](const std::string& path, std::uint64_t in_ms) -> std::uint64_t {
                wanted.emplace_back(path, in_ms);
                return 0;
            };
            (void)build_segments(project, ask);
            if (!wanted.empty()) prep.step("Finding where each clip starts");
            keyframes.prefetch(wanted);
        }
        if (prep.stopped()) return err("stopped");
        env.keyframe_seek_ms = [&keyframes](const std::string& path, std::uint64_t in_ms) {
            return keyframes.seek_ms(path, in_ms);
        };
        // Runs and their encoder threads fitted to the cores this render may use and the budget.
        const unsigned cores = render_cores();
        RunShape shape = shape_runs(cores, render_memory_budget_mb(), build_segments(project, env), preset);
        if (auto forced = clips_per_run_value.load(); forced != kChosenClipsPerRun) shape.clips_per_run = forced;
        auto passes = build_render_passes(project, preset, temp_path.string(), bed_paths, work_dir.string(),
                                          shape.clips_per_run, env, shape.encoder_threads);
        if (!passes) return Err{passes.error()};
        bool several = passes->passes.size() > 1;
        JobSetup setup = job_setup(std::move(passes).value(), project, preset, bed_paths, shape, cores);
        setup.temp_path = temp_path;
        setup.final_path = final_path;
        if (several) setup.work_dir = work_dir;
        return setup;
    };
    return start_job_after(app, temp_path, film_ms, std::move(prepare));
}

Unit render_cancel(const std::string& render_id) {
    cancel_job(render_id);
    return Unit{};
}

}  // namespace vorn::render
