#include "render/render.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "api/error.hpp"
#include "audio_beds/music_cache.hpp"
#include "platform/ids.hpp"
#include "render/ffmpeg.hpp"
#include "render/job.hpp"
#include "render/plan.hpp"
#include "render/probe.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExpired = "Your sign-in has expired. Please sign out and sign in again to continue.";

std::mutex cacher_mu;
BedCacher& cacher() {
    static BedCacher f = [](AppHandle& app, const std::string& id) { return audio_beds::ensure_cached(app, id); };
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
    if (const char* v = std::getenv("VORN_RENDER_MEMORY_MB"); v && *v) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(v, &end, 10);
        if (end && *end == '\0') return n;
        std::cerr << "[render] VORN_RENDER_MEMORY_MB is not a number of megabytes: " << v << std::endl;
    }
    return kRenderMemoryBudgetMb;
}

std::atomic<std::size_t> clips_per_run_value{kClipsPerRun};
std::size_t clips_per_run() { return clips_per_run_value.load(); }

}  // namespace

void set_clips_per_run(std::size_t n) { clips_per_run_value = n; }

Result<RenderRequest> read_render_request_value(const nlohmann::json& v) { return json::from_value<RenderRequest>(v); }

void set_bed_cacher(BedCacher f) {
    std::lock_guard lk(cacher_mu);
    cacher() = std::move(f);
}

std::vector<RenderPreset> render_presets_command() { return render_presets(); }

Result<std::string> render_start(AppHandle& app, RenderRequest req) {
    auto preset = find_preset(req.preset_id);
    if (!preset) return err("Unknown preset: " + req.preset_id);

    auto& project = req.project;
    if (!project.timeline.fx_track.empty()) {
        auto check = check_ffmpeg_filters();
        // No ffmpeg at all is not a missing filter: installing a build with drawtext is not the fix.
        if (check.start_error) return err(spawn_failure_text(locate_ffmpeg(), *check.start_error));
        const auto& missing = check.missing;
        if (!missing.empty()) {
            if (!render_skip_text_enabled()) return err(missing_filter_text(missing));
            std::cerr << "[render] drawtext missing from ffmpeg \xE2\x80\x94 VORN_RENDER_SKIP_TEXT=1, dropping "
                      << project.timeline.fx_track.size() << " text clip(s) from this render.\n";
            project.timeline.fx_track.clear();
        }
    }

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
            if (e == kExpired || api::is_auth_expired(e)) return err(kExpired);
            return err("Couldn't cache music bed `" + *clip.bed_id + "`: " + e);
        }
        if (bed_item)
            bed_item->path = path.value();
        else
            bed_paths[*clip.bed_id] = path.value();
    }

    if (trim_unicode(req.out_path).empty()) return err("Choose where to save the video first.");
    {
        // A folder that can't take the video is told now, not after ffmpeg has started.
        fs::path folder = fs::path(req.out_path).parent_path();
        if (folder.empty()) folder = ".";
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) return err(output_write_error(ENOENT, req.out_path));
        if (::access(folder.c_str(), W_OK | X_OK) != 0) return err(output_write_error(errno, req.out_path));
    }

    // Items of older projects carry no probe; the plan needs to know whether a file has sound and
    // how long it is. Each file is probed once per render, before ffmpeg starts.
    std::map<std::string, Result<ProbedStreams>> probed;
    for (auto& m : project.media_pool) {
        if (m.probe || m.kind == "photo") continue;
        bool used = false;
        for (const auto& c : project.timeline.video_track) used = used || c.media_id == m.id;
        if (!used) continue;
        auto it = probed.find(m.path);
        if (it == probed.end()) it = probed.emplace(m.path, probe_file(m.path)).first;
        if (!it->second) return err("Couldn't read the media file `" + lossy_utf8(m.path) + "`: " + it->second.error());
        if (!it->second->has_video && !it->second->has_audio)
            return err("Couldn't read the media file `" + lossy_utf8(m.path) + "`: it holds no picture or sound.");
        m.probe = it->second->probe;
    }
    std::vector<std::string> inputs;
    for (const auto& m : project.media_pool) inputs.push_back(m.path);
    for (const auto& [id, path] : bed_paths) inputs.push_back(path);
    if (is_one_of(req.out_path, inputs))
        return err("The output file is one of this project's media files. Choose another name for the video.");

    // ffmpeg writes a hidden sibling; the finished file replaces the target only on success.
    fs::path final_path(req.out_path);
    std::string tag = platform::new_uuid_v4().substr(0, 8);
    fs::path temp_path = final_path.parent_path() /
                         ("." + final_path.stem().string() + ".rendering-" + tag + final_path.extension().string());

    fs::path work_dir = final_path.parent_path() / ("." + final_path.stem().string() + ".rendering-" + tag + ".parts");
    remove_stale_temporaries(final_path.parent_path());
    auto passes = build_render_passes(project, *preset, temp_path.string(), bed_paths, work_dir.string(), clips_per_run());
    if (!passes) return Err{passes.error()};

    JobSetup setup;
    setup.program = locate_ffmpeg();
    for (auto& r : passes->passes)
        setup.runs.push_back({std::move(r.args), r.length_s, r.weight, r.parallel, r.memory_mb, std::move(r.after),
                              std::move(r.reads)});
    setup.memory_budget_mb = render_memory_budget_mb();
    // Photos are prepared by many short runs: no more at once than the machine has cores.
    setup.max_side_by_side = std::max(2u, std::thread::hardware_concurrency());
    setup.total_ms = passes->total_ms;
    setup.temp_path = temp_path;
    setup.final_path = final_path;
    if (passes->passes.size() > 1) setup.work_dir = work_dir;
    setup.files = std::move(passes->files);
    setup.expect = JobSetup::Expect{preset->width, preset->height, preset->fps};
    return start_job(app, std::move(setup));
}

Unit render_cancel(const std::string& render_id) {
    cancel_job(render_id);
    return Unit{};
}

}  // namespace vorn::render
