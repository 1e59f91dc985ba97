// Render benchmark: a generated show (20 camera-size photos, 4 clips, crossfades, a music bed) at
// 1080p, rendered through the program's render job and timed against a plain libx264 encode of
// the same length, a re-encode of its own output and melt, in the same run; and the peak memory
// of all ffmpeg children together for timelines of 10, 40 and 100 short clips.
//   render_bench [--quick|--show|--memory|--tiny]
//     --quick: smaller memory runs (10 and 20 clips); --show: the show and its re-encode only;
//     --memory: the memory runs only; --tiny: a six-clip show of small files, one small run of each
//     kind, no melt
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "children.hpp"
#include "plain_encode.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "project/records.hpp"
#include "render/plan/plan.hpp"
#include "render/presets.hpp"
#include "render/job/job.hpp"
#include "render/render.hpp"
#include "render/job/schedule.hpp"

namespace fs = std::filesystem;
using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

struct RunStats {
    double seconds = 0;
    long peak_kb = 0;  // the largest peak of any ffmpeg run
    bool ok = true;
};

// Runs ffmpeg to its end and reads its peak resident size from the kernel's accounting.
bool run_measured(const std::vector<std::string>& args, RunStats& st) {
    platform::SpawnOptions opts;
    opts.pipe_stdout = false;
    opts.pipe_stderr = false;
    auto start = Clock::now();
    auto child = platform::Child::spawn(platform::locate_ffmpeg(), args, opts);
    if (!child) {
        std::cerr << "spawn failed: " << child.error() << "\n";
        return false;
    }
    int status = 0;
    struct rusage ru {};
    while (::wait4(child->pid(), &status, 0, &ru) < 0 && errno == EINTR) {
    }
    st.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    st.peak_kb = std::max(st.peak_kb, ru.ru_maxrss);
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) std::cerr << "ffmpeg failed with status " << status << "\n";
    return ok;
}

void must(const std::vector<std::string>& args) {
    RunStats st;
    if (!run_measured(args, st)) std::exit(1);
}

// Collects the final report of a render.
class Waiter final : public AppHandle {
public:
    void emit(std::string_view event, std::string payload) noexcept override {
        if (event != "render:progress" || payload.find("\"done\":true") == std::string::npos) return;
        std::lock_guard lk(mu_);
        done_ = payload;
        cv_.notify_all();
    }
    std::string wait() {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return !done_.empty(); });
        return done_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::string done_;
};

// Renders through the program's own render job (runs side by side as it schedules them),
// sampling the memory of all ffmpeg children together every 20 ms.
RunStats render_project(const project::Project& p, const render::RenderPreset& preset, const fs::path& out,
                        std::size_t clips_per_run) {
    render::set_clips_per_run(clips_per_run);
    Waiter w;
    RunStats st;
    auto start = Clock::now();
    auto id = render::render_start(w, {p, preset.id, out.string()});
    if (!id) {
        std::cerr << id.error() << "\n";
        st.ok = false;
        return st;
    }
    std::atomic<bool> over{false};
    std::thread sampler([&] {
        while (!over) {
            st.peak_kb = std::max(st.peak_kb, bench::children_rss_kb());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto done = w.wait();
    st.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    over = true;
    sampler.join();
    render::wait_for_jobs();
    if (done.find("\"error\":null") == std::string::npos) {
        std::cerr << "render failed: " << done.substr(0, 600) << "\n";
        st.ok = false;
    }
    render::set_clips_per_run(render::kChosenClipsPerRun);
    return st;
}

project::MediaPoolItem item(const std::string& id, const fs::path& path, const std::string& kind, std::uint64_t ms) {
    project::MediaPoolItem m;
    m.id = id;
    m.path = path.string();
    m.kind = kind;
    m.duration_ms = ms;
    m.imported_at = "2026-01-01T00:00:00+00:00";
    return m;
}

project::VideoClip clip(const std::string& id, std::uint64_t in, std::uint64_t out, bool crossfade) {
    project::VideoClip c;
    c.media_id = id;
    c.in_ms = in;
    c.out_ms = out;
    if (crossfade) c.transition_in = "crossfade";
    return c;
}

project::Project base() {
    project::Project p;
    p.id = "bench";
    p.name = "bench";
    p.settings = project::default_project_settings();
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    // --tiny: a six-clip show from small files and one small memory run of each kind, without the
    // comparison with melt, so the suite runs every path of the benchmark.
    bool tiny = argc > 1 && std::string(argv[1]) == "--tiny";
    const int photos = tiny ? 5 : 20, clips = tiny ? 2 : 4, shown = tiny ? 6 : 24;
    bool all_ok = true;
    bool show_only = argc > 1 && std::string(argv[1]) == "--show";
    bool memory_only = argc > 1 && std::string(argv[1]) == "--memory";
    std::string tmpl = (fs::temp_directory_path() / "vorn-render-bench-XXXXXX").string();
    fs::path dir = ::mkdtemp(tmpl.data());
    // A tiny run renders small frames (a preset render_start takes but never lists).
    if (tiny) render::add_private_preset({"bench_tiny", "Tiny", "mp4", "libx264", 300, "aac", 64, 320, 180, 15, false});
    auto preset = *render::find_preset(tiny ? "bench_tiny" : "youtube_1080p");
    std::cout << "media in " << dir << "\n";

    // Media: 20 photos of 4000x3000, 4 clips of 720p with sound, a music bed.
    for (int i = 0; i < photos; ++i)
        must({"-v", "error", "-y", "-f", "lavfi", "-i", tiny ? "testsrc2=s=640x480:d=1" : "testsrc2=s=4000x3000:d=1",
              "-vf", "hue=h=" + std::to_string(i * 18), "-frames:v", "1", "-q:v", "3",
              (dir / ("photo" + std::to_string(i) + ".jpg")).string()});
    for (int i = 0; i < clips; ++i)
        must({"-v", "error", "-y", "-f", "lavfi", "-i",
              tiny ? "testsrc2=s=320x180:r=30:d=6" : "testsrc2=s=1280x720:r=30:d=6", "-f", "lavfi", "-i",
              "sine=f=" + std::to_string(300 + 50 * i) + ":d=6", "-c:v", "libx264", "-preset", "veryfast", "-c:a",
              "aac", "-shortest", (dir / ("clip" + std::to_string(i) + ".mp4")).string()});
    must({"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=220:d=120", "-c:a", "aac", (dir / "bed.m4a").string()});

    // The show: photos of 2.5 s and clips of 5 s, all joined by crossfades, with the bed.
    auto show = base();
    for (int i = 0; i < photos; ++i)
        show.media_pool.push_back(item("p" + std::to_string(i), dir / ("photo" + std::to_string(i) + ".jpg"), "photo",
                                       0));
    for (int i = 0; i < clips; ++i)
        show.media_pool.push_back(item("c" + std::to_string(i), dir / ("clip" + std::to_string(i) + ".mp4"), "video",
                                       6000));
    show.media_pool.push_back(item("bed", dir / "bed.m4a", "audio", 120000));
    for (int i = 0; i < shown; ++i) {
        bool photo = i % 6 != 5;
        std::string id = photo ? "p" + std::to_string(i - i / 6) : "c" + std::to_string(i / 6);
        show.timeline.video_track.push_back(photo ? clip(id, 0, 2500, i > 0) : clip(id, 0, 5000, true));
    }
    project::MusicClip music;
    music.media_id = "bed";
    show.timeline.music_track = {music};
    show.settings.end_fade_ms = 1500;

    if (!memory_only) {
        // The runs as the render cuts them for this machine.
        auto shape = render::shape_runs(render::machine_cores(), render::kRenderMemoryBudgetMb,
                                        render::build_segments(show), preset);
        auto passes = render::build_render_passes(show, preset, (dir / "x.mp4").string(), {}, (dir / "w").string(),
                                                  shape.clips_per_run, {}, shape.encoder_threads);
        double length_s = static_cast<double>(passes->total_ms) / 1000.0;
        RunStats base_run;
        // Warmed once (the caches), then timed.
        const auto plain = bench::plain_1080p_encode(std::to_string(length_s), (dir / "plain.mp4").string());
        must(plain);
        run_measured(plain, base_run);
        auto show_run = render_project(show, preset, dir / "show.mp4", render::kChosenClipsPerRun);
        all_ok = all_ok && show_run.ok;
        std::printf(
            "show: %.1f s of film (%zu runs); render %.1f s, plain encode %.1f s, ratio %.2f; peak of all ffmpeg together %.0f MB\n",
            length_s, passes->passes.size(), show_run.seconds, base_run.seconds, show_run.seconds / base_run.seconds,
            show_run.peak_kb / 1024.0);

        // The same show's own output encoded again with the same settings: the floor of any render.
        RunStats again;
        run_measured(bench::plain_reencode((dir / "show.mp4").string(), (dir / "again.mp4").string()), again);
        std::printf("show against a re-encode of its own output: %.1f s / %.1f s, ratio %.2f\n", show_run.seconds,
                    again.seconds, show_run.seconds / again.seconds);

        // The same show in melt (Debian's package, when installed): luma mixes of the same length,
        // the bed underneath, the same encoder settings.
        if (show_only || tiny) {
        } else if (::access("/usr/bin/melt", X_OK) == 0) {
            std::vector<std::string> m = {"-quiet", "-profile", "atsc_1080p_30"};
            for (int i = 0; i < shown; ++i) {
                const auto& c = show.timeline.video_track[static_cast<std::size_t>(i)];
                std::string path;
                for (const auto& it : show.media_pool)
                    if (it.id == c.media_id) path = it.path;
                int frames = static_cast<int>((c.out_ms - c.in_ms) * 30 / 1000);
                m.insert(m.end(), {path, "in=0", "out=" + std::to_string(frames - 1)});
                if (i > 0) m.insert(m.end(), {"-mix", "18", "-mixer", "luma", "-mixer", "mix:-1"});
            }
            m.insert(m.end(), {"-audio-track", (dir / "bed.m4a").string(),
                               "out=" + std::to_string(static_cast<int>(length_s * 30)), "-transition", "mix:-1",
                               "always_active=1", "a_track=0", "b_track=1", "sum=1", "-consumer",
                               "avformat:" + (dir / "melt.mp4").string(), "vcodec=libx264", "vb=8000k",
                               "pix_fmt=yuv420p", "acodec=aac", "ab=192k",
                               "real_time=-" + std::to_string(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)))});
            auto start = Clock::now();
            auto r = platform::run_capture("/usr/bin/melt", m);
            double melt_s = std::chrono::duration<double>(Clock::now() - start).count();
            if (r && r->status.success())
                std::printf("show against melt: %.1f s / %.1f s, ratio %.2f (below 1: faster than melt)\n",
                            show_run.seconds, melt_s, show_run.seconds / melt_s);
            else
                std::printf("melt failed: %s\n", r ? r->err.substr(0, 400).c_str() : r.error().c_str());
        } else {
            std::printf("melt not installed: no comparison\n");
        }
        std::fflush(stdout);
    }
    if (show_only) {
        fs::remove_all(dir);
        return all_ok ? 0 : 1;
    }

    // Memory: timelines of short 720p clips with crossfades.
    std::vector<int> sizes = tiny    ? std::vector<int>{3}
                             : quick ? std::vector<int>{10, 20}
                                     : std::vector<int>{10, 40, 100};
    for (std::size_t per_run : {render::kChosenClipsPerRun, std::size_t(0)}) {
        for (int n : sizes) {
            if (per_run == 0 && n > 10) continue;  // one run over many clips needs many GB
            auto p = base();
            for (int i = 0; i < clips; ++i)
                p.media_pool.push_back(item("c" + std::to_string(i), dir / ("clip" + std::to_string(i) + ".mp4"),
                                            "video", 6000));
            for (int i = 0; i < n; ++i)
                p.timeline.video_track.push_back(clip("c" + std::to_string(i % clips), 500, 3000, i > 0));
            auto st = render_project(p, preset, dir / "mem.mp4", per_run);
            all_ok = all_ok && st.ok;
            std::printf("%3d clips, %s: peak of all ffmpeg together %.0f MB, %.1f s%s\n", n,
                        per_run ? "runs chosen for the machine" : "one run", st.peak_kb / 1024.0, st.seconds,
                        st.ok ? "" : " (FAILED)");
            std::fflush(stdout);
        }
    }
    // Memory: a long show of photos (each of the 20 three times), crossfaded, in runs.
    {
        auto p = base();
        for (int i = 0; i < photos; ++i)
            p.media_pool.push_back(item("p" + std::to_string(i), dir / ("photo" + std::to_string(i) + ".jpg"), "photo",
                                        0));
        const int long_show = photos * 3;
        for (int i = 0; i < long_show; ++i)
            p.timeline.video_track.push_back(clip("p" + std::to_string(i % photos), 0, 2500, i > 0));
        auto st = render_project(p, preset, dir / "mem.mp4", render::kChosenClipsPerRun);
        all_ok = all_ok && st.ok;
        std::printf("%3d photos, runs chosen for the machine: peak of all ffmpeg together %.0f MB, %.1f s%s\n",
                    long_show, st.peak_kb / 1024.0, st.seconds, st.ok ? "" : " (FAILED)");
    }
    fs::remove_all(dir);
    return all_ok ? 0 : 1;
}
