#pragma once
// Shared helpers of the render tests: projects, tiny generated media, ffprobe, event capture.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/app_handle.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "project/records.hpp"
#include "render/presets.hpp"

namespace rt {

namespace fs = std::filesystem;
using namespace vorn;

inline fs::path temp_dir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / ("vorn-render-" + tag + "-XXXXXX")).string();
    char* d = ::mkdtemp(tmpl.data());
    return d ? fs::path(d) : fs::path();
}

struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag = "t") : path(temp_dir(tag)) {}
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& s) const { return path / s; }
};

// An executable shell script at `p` (a stand-in ffmpeg, say).
inline fs::path write_script(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
    ::chmod(p.c_str(), 0755);
    return p;
}

// A stand-in at `p` that writes each call's arguments as a line to `calls`, then runs `real`.
inline fs::path write_recording_script(const fs::path& p, const fs::path& calls, const std::string& real) {
    return write_script(p, "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\nexec " + real + " \"$@\"\n");
}

inline project::Project make_project() {
    project::Project p;
    p.id = "p1";
    p.name = "Test";
    p.settings = project::default_project_settings();
    return p;
}

inline project::MediaPoolItem item(std::string id, std::string path, std::string kind, std::uint64_t duration_ms) {
    project::MediaPoolItem m;
    m.id = std::move(id);
    m.path = std::move(path);
    m.kind = std::move(kind);
    m.duration_ms = duration_ms;
    m.imported_at = "2026-01-01T00:00:00+00:00";
    return m;
}

inline project::VideoClip clip(std::string media_id, std::uint64_t in, std::uint64_t out,
                               std::optional<std::string> transition = std::nullopt) {
    project::VideoClip c;
    c.media_id = std::move(media_id);
    c.in_ms = in;
    c.out_ms = out;
    c.transition_in = std::move(transition);
    return c;
}

inline project::FxClip text_clip(std::string kind, std::string text, std::uint64_t start, std::uint64_t dur) {
    project::FxClip c;
    c.kind = std::move(kind);
    c.start_ms = start;
    c.duration_ms = dur;
    c.payload.emplace();
    c.payload->text = std::move(text);
    return c;
}

// A small preset for real renders in tests: 160x90 at 10 fps.
inline render::RenderPreset tiny_preset() {
    return {"test_tiny", "Tiny", "mp4", "libx264", 200, "aac", 64, 160, 90, 10, false};
}

inline std::string ffmpeg() { return platform::locate_ffmpeg(); }

inline void run_ok(const std::vector<std::string>& args) {
    auto r = platform::run_capture(ffmpeg(), args);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->status.success()) << r->err;
}

// A file made by ffmpeg from generated `sources` (one lavfi input each, in order), `args` (maps,
// codecs, filters) applying to `out`.
inline void make_lavfi(const fs::path& out, const std::vector<std::string>& sources,
                       const std::vector<std::string>& args) {
    std::vector<std::string> a = {"-v", "error", "-y"};
    for (const auto& s : sources) a.insert(a.end(), {"-f", "lavfi", "-i", s});
    a.insert(a.end(), args.begin(), args.end());
    a.push_back(out.string());
    run_ok(a);
}

// A test-pattern video (optionally with a tone) of `seconds`.
inline void make_video(const fs::path& out, double seconds, bool audio = true, int w = 320, int h = 180) {
    std::string d = std::to_string(seconds);
    std::vector<std::string> sources = {"testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=25:d=" + d};
    std::vector<std::string> a = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    if (audio) {
        sources.push_back("sine=f=440:d=" + d);
        a.insert(a.end(), {"-c:a", "aac", "-shortest"});
    }
    make_lavfi(out, sources, a);
}

inline void make_photo(const fs::path& out, int w = 400, int h = 300) {
    make_lavfi(out, {"testsrc=s=" + std::to_string(w) + "x" + std::to_string(h) + ":d=1"}, {"-frames:v", "1"});
}

// One still of a flat colour (an ffmpeg colour name or 0xRRGGBB) at `size` ("WxH").
inline void make_colour_photo(const fs::path& out, const std::string& colour, const std::string& size) {
    make_lavfi(out, {"color=c=" + colour + ":s=" + size}, {"-frames:v", "1"});
}

inline void make_audio(const fs::path& out, double seconds, int freq = 220) {
    make_lavfi(out, {"sine=f=" + std::to_string(freq) + ":d=" + std::to_string(seconds)}, {"-c:a", "aac"});
}

// A video whose frame n is a flat grey of brightness 3n + 16 (lossless, so each frame can be told
// apart after decoding), with a tone as long as `audio_s` (none when 0).
inline void make_numbered_video(const fs::path& out, int fps, double video_s, double audio_s = 0) {
    std::vector<std::string> sources = {"color=black:s=64x64:r=" + std::to_string(fps) + ":d=" +
                                        std::to_string(video_s) + ",format=yuv420p,geq=lum='3*N+16':cb=128:cr=128"};
    std::vector<std::string> a = {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"};
    if (audio_s > 0) {
        sources.push_back("sine=f=440:d=" + std::to_string(audio_s));
        a.insert(a.end(), {"-c:a", "aac"});
    }
    make_lavfi(out, sources, a);
}

struct FrameLuma {
    double pts_s;
    double luma;
};

// Every decoded picture of a file: its time and its mean brightness.
inline std::vector<FrameLuma> frame_lumas(const fs::path& file) {
    auto r = platform::run_capture(ffmpeg(),
                                   {"-v", "error", "-i", file.string(), "-map", "0:v:0", "-vf",
                                    "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"});
    std::vector<FrameLuma> out;
    if (!r || !r->status.success()) return out;
    std::istringstream in(r->out);
    double pts = 0;
    for (std::string line; std::getline(in, line);) {
        if (auto at = line.find("pts_time:"); at != std::string::npos) pts = std::stod(line.substr(at + 9));
        if (auto at = line.find("YAVG="); at != std::string::npos) out.push_back({pts, std::stod(line.substr(at + 5))});
    }
    return out;
}

// A file's sound as mono 16-bit samples at 8 kHz.
inline std::vector<std::int16_t> sound_samples(const fs::path& file) {
    auto r = platform::run_capture(ffmpeg(), {"-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar",
                                              "8000", "-f", "s16le", "-"});
    std::vector<std::int16_t> out;
    if (!r || !r->status.success()) return out;
    out.resize(r->out.size() / 2);
    std::memcpy(out.data(), r->out.data(), out.size() * 2);
    return out;
}

struct Probe {
    nlohmann::json j;
    const nlohmann::json* stream(const std::string& type) const {
        for (const auto& s : j["streams"])
            if (s.value("codec_type", "") == type) return &s;
        return nullptr;
    }
    double duration(const std::string& type) const {
        auto* s = stream(type);
        return s && s->contains("duration") ? std::stod((*s)["duration"].get<std::string>()) : -1;
    }
};

inline Probe probe(const fs::path& file) {
    auto r = platform::run_capture(platform::locate_ffprobe(),
                                   {"-v", "error", "-show_streams", "-show_format", "-of", "json", file.string()});
    Probe p;
    if (r && r->status.success()) p.j = nlohmann::json::parse(r->out, nullptr, false);
    return p;
}

// Collects "render:progress" payloads.
class Recorder final : public AppHandle {
public:
    void emit(std::string_view event, std::string payload) noexcept override {
        std::lock_guard lk(mu_);
        if (event != "render:progress") return;
        events_.push_back(nlohmann::json::parse(payload));
        cv_.notify_all();
    }
    // Waits for the final report of `id`; answers it (or null on timeout).
    nlohmann::json wait_done(const std::string& id, std::chrono::seconds limit = std::chrono::seconds(120)) {
        std::unique_lock lk(mu_);
        nlohmann::json found;
        cv_.wait_for(lk, limit, [&] {
            for (const auto& e : events_)
                if (e["render_id"] == id && e["done"] == true) return found = e, true;
            return false;
        });
        return found;
    }
    std::vector<nlohmann::json> of(const std::string& id) {
        std::lock_guard lk(mu_);
        std::vector<nlohmann::json> out;
        for (const auto& e : events_)
            if (e["render_id"] == id) out.push_back(e);
        return out;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<nlohmann::json> events_;
};

// Sets an environment variable for one scope.
struct EnvVar {
    std::string name;
    std::optional<std::string> old;
    EnvVar(std::string n, const std::optional<std::string>& v) : name(std::move(n)) {
        if (const char* o = std::getenv(name.c_str())) old = o;
        if (v)
            ::setenv(name.c_str(), v->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~EnvVar() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

}  // namespace rt
