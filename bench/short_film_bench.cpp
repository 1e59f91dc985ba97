// A short film's fixed costs: a 30 s show of 8 camera photos (4000x3000 JPEG) and 2 clips (1080p,
// with sound) on a bed, rendered through the command table as the page starts it, timed against
// a plain libx264 encode of its length at the preset's bitrate in the same run. Also prints where
// the time goes: until render_start answers (checks, probes, the plan), until the first progress,
// and after the last progress before the end (the join and the check of the file).
//   short_film_bench [--tiny] [--rounds N] [--plan-cores N]
//   (--tiny: two small photos and a small clip, three seconds, one round)
// The plain encode reads a generated pattern (as render_bench's does); the film's own picture
// encoded again is printed beside it. The render and the plain encode alternate for a few
// rounds (--rounds N, 3 by default) and the medians are compared; both run on the cores this
// process may use (pin it with taskset to compare on fewer), and the peak of all ffmpeg
// children together is sampled every 20 ms.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "json/writer.hpp"
#include "children.hpp"
#include "plain_encode.hpp"
#include "platform/process.hpp"
#include "project/records.hpp"
#include "platform/programs.hpp"
#include "render/job/job.hpp"
#include "render/presets.hpp"
#include "render/render.hpp"
#include "render/job/schedule.hpp"

namespace fs = std::filesystem;
using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void must(const std::vector<std::string>& args) {
    auto r = platform::run_capture(platform::locate_ffmpeg(), args);
    if (!r || !r->status.success()) {
        std::cerr << "ffmpeg failed"
                  << (r ? (r->status.code ? " with exit code " + std::to_string(*r->status.code)
                                          : " by signal " + std::to_string(r->status.signal))
                        : std::string())
                  << ": " << (r ? r->err.substr(0, 400) : r.error()) << "\n";
        std::exit(1);
    }
}

// Notes when the render first moves, last moves and ends.
class Watch final : public AppHandle {
public:
    explicit Watch(Clock::time_point start) : start_(start) {}
    void emit(std::string_view event, std::string payload) noexcept override {
        if (event != "render:progress") return;
        auto p = nlohmann::json::parse(payload, nullptr, false);
        std::lock_guard lk(mu_);
        double at = since(start_);
        if (p.value("done", false)) {
            done_ = at;
            error_ = p["error"].is_string() ? p["error"].get<std::string>() : "";
            cv_.notify_all();
        } else if (p.value("out_time_ms", 0) > 0) {
            if (!first_) first_ = at;
            last_ = at;
        }
    }
    void wait() {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return done_.has_value(); });
    }
    std::optional<double> first_, last_, done_;
    std::string error_;

private:
    Clock::time_point start_;
    std::mutex mu_;
    std::condition_variable cv_;
};

project::MediaPoolItem item(const std::string& id, const fs::path& path, const std::string& kind, std::uint64_t ms) {
    project::MediaPoolItem m;
    m.id = id;
    m.path = path.string();
    m.kind = kind;
    m.duration_ms = ms;
    m.imported_at = "2026-01-01T00:00:00+00:00";
    return m;
}

project::VideoClip clip(const std::string& id, std::uint64_t out, bool crossfade) {
    project::VideoClip c;
    c.media_id = id;
    c.in_ms = 0;
    c.out_ms = out;
    if (crossfade) c.transition_in = "crossfade";
    return c;
}

// The show: photos of 3 s crossfaded into each other and clips of 5 s cut in, 30 s on the bed; no item carries a probe
// (as in a project of an older version), so the render probes the clips itself.
// A tiny show (--tiny) is two photos and a clip of a second each.
project::Project show(const fs::path& dir, bool tiny) {
    project::Project p;
    p.id = p.name = "short";
    p.settings = project::default_project_settings();
    const int photos = tiny ? 2 : 8, clips = tiny ? 1 : 2;
    for (int i = 0; i < photos; ++i)
        p.media_pool.push_back(item("p" + std::to_string(i), dir / ("photo" + std::to_string(i) + ".jpg"), "photo", 0));
    for (int i = 0; i < clips; ++i)
        p.media_pool.push_back(item("c" + std::to_string(i), dir / ("clip" + std::to_string(i) + ".mp4"), "video",
                                    tiny ? 2000 : 6000));
    p.media_pool.push_back(item("bed", dir / "bed.m4a", "audio", 60000));
    if (tiny) {
        for (const char* id : {"p0", "p1", "c0"}) p.timeline.video_track.push_back(clip(id, 1000, id[0] == 'p'));
        p.timeline.video_track.front().transition_in.reset();
    }
    for (int i = 0; i < (tiny ? 0 : 10); ++i) {
        bool photo = i % 5 != 4;
        std::string id = photo ? "p" + std::to_string(i - i / 5) : "c" + std::to_string(i / 5);
        p.timeline.video_track.push_back(clip(id, photo ? 3025 : 5000, i > 0 && photo));
    }
    project::MusicClip music;
    music.media_id = "bed";
    p.timeline.music_track = {music};
    return p;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // --tiny: a show of three seconds from small files, so the suite runs every path of the benchmark.
    bool tiny = false;
    int rounds = 3;
    unsigned plan_cores = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tiny") tiny = true;
        if (i + 1 >= argc) continue;
        if (a == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
        // Plans the runs as for that many cores, on the cores it runs on: to weigh one shape
        // against another on the same machine.
        if (a == "--plan-cores") plan_cores = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    }
    if (tiny) rounds = 1;
    std::string tmpl = (fs::temp_directory_path() / "vorn-short-bench-XXXXXX").string();
    fs::path dir = ::mkdtemp(tmpl.data());
    // A tiny run renders small frames (a preset render_start takes but never lists).
    if (tiny) render::add_private_preset({"bench_tiny", "Tiny", "mp4", "libx264", 300, "aac", 64, 320, 180, 15, false});
    auto preset = *render::find_preset(tiny ? "bench_tiny" : "youtube_1080p");
    const std::string photo_source = tiny ? "testsrc2=s=640x480:d=1" : "testsrc2=s=4000x3000:d=1";
    const std::string clip_source = tiny ? "testsrc2=s=320x180:r=30:d=2" : "testsrc2=s=1920x1080:r=30:d=6";
    const std::string clip_seconds = tiny ? "2" : "6";
    for (int i = 0; i < (tiny ? 2 : 8); ++i)
        must({"-v", "error", "-y", "-f", "lavfi", "-i", photo_source, "-vf", "hue=h=" + std::to_string(i * 40),
              "-frames:v", "1", "-q:v", "3", (dir / ("photo" + std::to_string(i) + ".jpg")).string()});
    for (int i = 0; i < (tiny ? 1 : 2); ++i)
        must({"-v",
              "error",
              "-y",
              "-f",
              "lavfi",
              "-i",
              clip_source,
              "-f",
              "lavfi",
              "-i",
              "sine=f=" + std::to_string(300 + 100 * i) + ":d=" + clip_seconds,
              "-c:v",
              "libx264",
              "-preset",
              "veryfast",
              "-g",
              "60",
              "-c:a",
              "aac",
              "-shortest",
              (dir / ("clip" + std::to_string(i) + ".mp4")).string()});
    must({"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=220:d=60", "-c:a", "aac", (dir / "bed.m4a").string()});
    auto project = show(dir, tiny);
    const unsigned cores = render::machine_cores();
    render::set_render_cores(plan_cores);
    const std::string planned = plan_cores ? " (runs planned as for " + std::to_string(plan_cores) + ")" : "";

    // One render through the command table; answers its seconds and the children's peak (kB).
    auto render_once = [&](double& answered, Watch*& kept) -> std::optional<std::pair<double, long>> {
        auto start = Clock::now();
        auto* watch = new Watch(start);
        nlohmann::json req = {{"project", nlohmann::json::parse(json::to_compact(project))},
                              {"preset_id", preset.id},
                              {"out_path", (dir / "film.mp4").string()}};
        app::Request rq{"render_start", nlohmann::json{{"req", req}}, watch};
        std::atomic<bool> over{false};
        long peak = 0;
        std::thread sampler([&] {
            while (!over) {
                peak = std::max(peak, bench::children_rss_kb());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        auto reply = app::invoke_dispatch(rq);
        answered = since(start);
        if (!reply || !reply->ok) {
            over = true;
            sampler.join();
            std::cerr << "render_start failed: " << (reply ? reply->text : "no such command") << "\n";
            return std::nullopt;
        }
        watch->wait();
        render::wait_for_jobs();
        over = true;
        sampler.join();
        if (!watch->error_.empty()) {
            std::cerr << "render failed: " << watch->error_.substr(0, 600) << "\n";
            return std::nullopt;
        }
        delete kept;
        kept = watch;
        return std::make_pair(*watch->done_, peak);
    };

    // The plain encode of the same length at the preset's bitrate, warmed once.
    double answered = 0;
    Watch* watch = nullptr;
    auto first = render_once(answered, watch);
    if (!first) return 1;
    auto probed = platform::run_capture(platform::locate_ffprobe(), {"-v", "error", "-show_entries", "format=duration",
                                                                     "-of", "csv=p=0", (dir / "film.mp4").string()});
    double length_s = probed && probed->status.success() ? std::atof(probed->out.c_str()) : 30.0;
    std::string d = std::to_string(length_s);
    const std::string vb = std::to_string(preset.video_bitrate_kbps.value_or(8000)) + "k";
    const std::string ab = std::to_string(preset.audio_bitrate_kbps ? preset.audio_bitrate_kbps : 192) + "k";
    const auto plain = bench::plain_1080p_encode(d, (dir / "plain.mp4").string(), vb, ab);
    must(plain);

    // Rounds of the plain encode and the render one after the other, so that a change in the
    // machine's load falls on both.
    std::vector<double> renders, plains;
    long peak_kb = first->second;
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        must(plain);
        plains.push_back(since(t));
        auto got = render_once(answered, watch);
        if (!got) return 1;
        renders.push_back(got->first);
        peak_kb = std::max(peak_kb, got->second);
    }
    const double render_s = median(renders), plain_s = median(plains);

    // The film's own picture encoded again the same way: the same length, the same content.
    const auto again = bench::plain_reencode((dir / "film.mp4").string(), (dir / "again.mp4").string(), vb, ab);
    auto t = Clock::now();
    must(again);
    double again_s = since(t);

    std::printf("short film: %.1f s of film; render %.2f s, plain encode %.2f s, ratio %.2f (target 1.15)\n", length_s,
                render_s, plain_s, render_s / plain_s);
    std::printf("  against a plain encode of its own picture: %.2f s, ratio %.2f\n", again_s, render_s / again_s);
    std::printf("  render_start answered after %.2f s; first progress at %.2f s; last progress %.2f s before the end\n",
                answered, watch->first_.value_or(0), watch->done_.value_or(0) - watch->last_.value_or(0));
    std::string each;
    for (std::size_t i = 0; i < renders.size(); ++i)
        each += (i ? " " : "") + std::to_string(renders[i] / plains[i]).substr(0, 4);
    std::printf(
        "short show on %u cores: ratio %.2f (render %.2f s / plain %.2f s, medians of %d; each %s), "
        "peak of all ffmpeg together %.0f MB\n",
        cores, render_s / plain_s, render_s, plain_s, rounds, each.c_str(), peak_kb / 1024.0);
    delete watch;
    fs::remove_all(dir);
    return 0;
}
