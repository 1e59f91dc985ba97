// Camera-size photos in a film: the photo stage and a short film's memory, against the way they
// were made before in the same run.
//   photo_film_bench [--photos N]
// 1. The photo stage of 8 photos of 45 megapixels (8256x5504 JPEG of fine detail): each made the
//    film's picture by the photo tool (decoded reduced by libjpeg), four at a time as the render
//    runs them, against today's: ffmpeg decoding them one after another through one decoder
//    halved twice (-lowres 2). Time and the highest peak resident memory of one child.
// 2. A short film of the same 8 photos (its runs of ffmpeg) rendered through the command table,
//    with the peak of all the program's children together read from /proc, against the single
//    ffmpeg the plan made before, which opened every photo at its own size.
// 3. The short film of 8 photos of 102 megapixels (11648x8736): the children's peak, within the
//    render's memory budget, and rendered again under a budget of 1.5 GiB (target: under 1.5 GiB).
//    The old single ffmpeg is not run there: it would take gigabytes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "json/writer.hpp"
#include "media/picture_copies.hpp"
#include "children.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "project/records.hpp"
#include "render/job/job.hpp"
#include "render/plan/plan.hpp"
#include "render/presets.hpp"

namespace fs = std::filesystem;
using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void must(const std::vector<std::string>& args) {
    auto r = platform::run_capture(platform::locate_ffmpeg(), args);
    if (!r || !r->status.success()) {
        std::cerr << "ffmpeg failed: " << (r ? r->err.substr(0, 400) : r.error()) << "\n";
        std::exit(1);
    }
}

// A program run to its end: its time and peak resident memory (from the kernel's account).
struct Ran {
    double seconds = 0;
    long peak_kb = 0;
    bool ok = false;
};
Ran run_measured(const std::string& program, const std::vector<std::string>& args) {
    auto t = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    return {since(t), ru.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Waits for the render's last progress event.
class Done final : public AppHandle {
public:
    void emit(std::string_view event, std::string payload) noexcept override {
        if (event != "render:progress") return;
        auto p = nlohmann::json::parse(payload, nullptr, false);
        if (!p.value("done", false)) return;
        std::lock_guard lk(mu_);
        error_ = p["error"].is_string() ? p["error"].get<std::string>() : "";
        done_ = true;
        cv_.notify_all();
    }
    std::string wait() {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return done_; });
        return error_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::string error_;
};

project::Project photo_show(const std::vector<fs::path>& photos) {
    project::Project p;
    p.id = p.name = "photos";
    p.settings = project::default_project_settings();
    for (std::size_t i = 0; i < photos.size(); ++i) {
        project::MediaPoolItem m;
        m.id = "p" + std::to_string(i);
        m.path = photos[i].string();
        m.kind = "photo";
        m.duration_ms = 2500;
        m.imported_at = "2026-01-01T00:00:00+00:00";
        p.media_pool.push_back(m);
        project::VideoClip c;
        c.media_id = m.id;
        c.out_ms = 2000;
        if (i > 0) c.transition_in = "crossfade";
        p.timeline.video_track.push_back(c);
    }
    return p;
}

// The film rendered through the command table; its time and the children's peak together.
Ran render_film(const project::Project& p, const fs::path& out) {
    Done done;
    nlohmann::json req = {{"project", nlohmann::json::parse(json::to_compact(p))},
                          {"preset_id", "youtube_1080p"},
                          {"out_path", out.string()}};
    bench::ChildrenWatch watch;
    auto t = Clock::now();
    app::Request rq{"render_start", nlohmann::json{{"req", req}}, &done};
    auto reply = app::invoke_dispatch(rq);
    if (!reply || !reply->ok) {
        std::cerr << "render_start failed: " << (reply ? reply->text : "no such command") << "\n";
        std::exit(1);
    }
    std::string error = done.wait();
    render::wait_for_jobs();
    double s = since(t);
    watch.stop();
    if (!error.empty()) std::cerr << "render failed: " << error.substr(0, 400) << "\n";
    return {s, watch.total_peak_kb(), error.empty()};
}

// `count` names for one generated photo of w x h (hard links: the render reads each by its path).
std::vector<fs::path> photos_of(const fs::path& dir, const std::string& tag, int w, int h, int count) {
    const fs::path first = dir / (tag + "0.jpg");
    must({"-v", "error", "-y", "-f", "lavfi", "-i",
          "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) + ":d=1", "-vf", "noise=alls=24:allf=u",
          "-frames:v", "1", "-q:v", "3", first.string()});
    std::vector<fs::path> out = {first};
    for (int i = 1; i < count; ++i) {
        out.push_back(dir / (tag + std::to_string(i) + ".jpg"));
        fs::create_hard_link(first, out.back());
    }
    return out;
}

double mb(long kb) { return kb / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    int count = 8;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--photos") count = std::max(1, std::atoi(argv[i + 1]));
    std::string tmpl = (fs::temp_directory_path() / "vorn-photo-bench-XXXXXX").string();
    fs::path dir = ::mkdtemp(tmpl.data());
    const auto preset = *render::find_preset("youtube_1080p");
    auto photos45 = photos_of(dir, "mp45-", 8256, 5504, count);

    // 1. The photo stage.
    {
        const std::string tool = platform::locate_picture_tool();
        auto t = Clock::now();
        long peak = 0;
        bool ok = true;
        for (std::size_t from = 0; from < photos45.size(); from += 4) {
            std::vector<std::thread> four;
            std::vector<Ran> ran(std::min<std::size_t>(4, photos45.size() - from));
            for (std::size_t k = 0; k < ran.size(); ++k)
                four.emplace_back([&, k] {
                    ran[k] = run_measured(
                        tool, media::picture_frame_args(photos45[from + k].string(),
                                                        (dir / ("small" + std::to_string(from + k) + ".rgb")).string(),
                                                        preset.width, preset.height));
                });
            for (auto& th : four) th.join();
            for (const auto& r : ran) peak = std::max(peak, r.peak_kb), ok = ok && r.ok;
        }
        const double tool_s = since(t);
        std::string list = "ffconcat version 1.0\n";
        for (const auto& p : photos45) list += "file '" + p.string() + "'\n";
        std::ofstream(dir / "photos.ffconcat") << list;
        auto old = run_measured(platform::locate_ffmpeg(),
                                {"-y",
                                 "-hide_banner",
                                 "-loglevel",
                                 "error",
                                 "-lowres",
                                 "2",
                                 "-f",
                                 "concat",
                                 "-safe",
                                 "0",
                                 "-i",
                                 (dir / "photos.ffconcat").string(),
                                 "-vf",
                                 "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,setsar=1,format="
                                 "yuv420p",
                                 "-fps_mode",
                                 "passthrough",
                                 "-frames:v",
                                 std::to_string(photos45.size()),
                                 "-f",
                                 "image2",
                                 "-c:v",
                                 "rawvideo",
                                 "-pix_fmt",
                                 "yuv420p",
                                 (dir / "old%d.yuv").string()});
        std::printf(
            "photo stage, %d photos of 45 MP: photo tool %.2f s (peak %.0f MB a child), ffmpeg -lowres %.2f s "
            "(peak %.0f MB); time ratio %.2f, memory ratio %.2f%s\n",
            count, tool_s, mb(peak), old.seconds, mb(old.peak_kb), tool_s / old.seconds,
            static_cast<double>(peak) / std::max(1L, old.peak_kb), ok && old.ok ? "" : " (a run failed)");
    }

    // 2. The short film of 45 MP photos, against the single ffmpeg of before.
    {
        auto p = photo_show(photos45);
        auto now = render_film(p, dir / "film45.mp4");
        auto plan = render::build_ffmpeg_args(p, preset, (dir / "old45.mp4").string(), {});
        Ran old{};
        if (plan) old = run_measured(platform::locate_ffmpeg(), plan->args);
        std::printf(
            "short film, %d photos of 45 MP: render %.2f s with the children's peak %.0f MB; the single "
            "ffmpeg of before %.2f s, peak %.0f MB; memory ratio %.2f%s\n",
            count, now.seconds, mb(now.peak_kb), old.seconds, mb(old.peak_kb),
            static_cast<double>(now.peak_kb) / std::max(1L, old.peak_kb), now.ok && old.ok ? "" : " (failed)");
    }
    for (const auto& p : photos45) fs::remove(p);

    // 3. The short film of 102 MP photos. Its photos are made small one child at a time; what the
    // runs then take side by side to fill the cores follows the render's memory budget, so the film
    // is also rendered under a budget of 1.5 GiB.
    {
        auto photos102 = photos_of(dir, "mp102-", 11648, 8736, count);
        auto now = render_film(photo_show(photos102), dir / "film102.mp4");
        const char* had = std::getenv("VORN_RENDER_MEMORY_MB");
        const std::string kept = had ? had : "";
        ::setenv("VORN_RENDER_MEMORY_MB", "1536", 1);
        auto held = render_film(photo_show(photos102), dir / "film102-held.mp4");
        had ? ::setenv("VORN_RENDER_MEMORY_MB", kept.c_str(), 1) : ::unsetenv("VORN_RENDER_MEMORY_MB");
        std::printf(
            "short film, %d photos of 102 MP: render %.2f s with the children's peak %.0f MB (the budget: %llu MB); "
            "under a budget of 1536 MB %.2f s with the peak %.0f MB (target: under 1536 MB)%s\n",
            count, now.seconds, mb(now.peak_kb), static_cast<unsigned long long>(render::kRenderMemoryBudgetMb),
            held.seconds, mb(held.peak_kb), now.ok && held.ok ? "" : " (failed)");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
