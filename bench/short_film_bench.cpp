// A short film's fixed costs: a 30 s show of 8 camera photos (4000x3000 JPEG) and 2 clips (1080p,
// with sound) on a bed, rendered through the command table as the page starts it, timed against
// a plain libx264 encode of its length at the preset's bitrate in the same run. Also prints where
// the time goes: until render_start answers (checks, probes, the plan), until the first progress,
// and after the last progress before the end (the join and the check of the file).
//   short_film_bench [--tiny]   (--tiny: two small photos and a small clip, three seconds)
// The plain encode reads a generated pattern (as render_bench's does); the film's own picture
// encoded again is printed beside it.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "json/writer.hpp"
#include "plain_encode.hpp"
#include "platform/process.hpp"
#include "project/records.hpp"
#include "platform/programs.hpp"
#include "render/job.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    // --tiny: a show of three seconds from small files, so the suite runs every path of the benchmark.
    const bool tiny = argc > 1 && std::string(argv[1]) == "--tiny";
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

    auto start = Clock::now();
    Watch watch(start);
    nlohmann::json req = {{"project", nlohmann::json::parse(json::to_compact(project))},
                          {"preset_id", preset.id},
                          {"out_path", (dir / "film.mp4").string()}};
    app::Request rq{"render_start", nlohmann::json{{"req", req}}, &watch};
    auto reply = app::invoke_dispatch(rq);
    double answered = since(start);
    if (!reply || !reply->ok) {
        std::cerr << "render_start failed: " << (reply ? reply->text : "no such command") << "\n";
        return 1;
    }
    watch.wait();
    render::wait_for_jobs();
    if (!watch.error_.empty()) {
        std::cerr << "render failed: " << watch.error_.substr(0, 600) << "\n";
        return 1;
    }
    double render_s = *watch.done_;
    auto probed = platform::run_capture(platform::locate_ffprobe(), {"-v", "error", "-show_entries", "format=duration",
                                                                     "-of", "csv=p=0", (dir / "film.mp4").string()});
    double length_s = probed && probed->status.success() ? std::atof(probed->out.c_str()) : 30.0;

    // The plain encode of the same length at the preset's bitrate, warmed once, then timed.
    std::string d = std::to_string(length_s);
    const std::string vb = std::to_string(preset.video_bitrate_kbps.value_or(8000)) + "k";
    const std::string ab = std::to_string(preset.audio_bitrate_kbps ? preset.audio_bitrate_kbps : 192) + "k";
    const auto plain = bench::plain_1080p_encode(d, (dir / "plain.mp4").string(), vb, ab);
    must(plain);
    auto t = Clock::now();
    must(plain);
    double plain_s = since(t);

    // The film's own picture encoded again the same way: the same length, the same content.
    const auto again = bench::plain_reencode((dir / "film.mp4").string(), (dir / "again.mp4").string(), vb, ab);
    t = Clock::now();
    must(again);
    double again_s = since(t);

    std::printf("short film: %.1f s of film; render %.2f s, plain encode %.2f s, ratio %.2f (target 1.15)\n", length_s,
                render_s, plain_s, render_s / plain_s);
    std::printf("  against a plain encode of its own picture: %.2f s, ratio %.2f\n", again_s, render_s / again_s);
    std::printf("  render_start answered after %.2f s; first progress at %.2f s; last progress %.2f s before the end\n",
                answered, watch.first_.value_or(0), render_s - watch.last_.value_or(render_s));
    fs::remove_all(dir);
    return 0;
}
