#pragma once
// Shared helpers of the media tests: tiny media made by ffmpeg, stand-in programs, environment
// settings undone at the end of a test, and an event recorder.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/probe.hpp"
#include "platform/app_handle.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace mt {

namespace fs = std::filesystem;

// Runs ffmpeg with the given arguments; fails the test when it fails.
inline void ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y"};
    a.insert(a.end(), args.begin(), args.end());
    auto r = vorn::platform::run_capture("ffmpeg", a);
    ASSERT_TRUE(r && r->status.success()) << (r ? r->err : r.error());
}

// A clip of `seconds` at 30 fps, h264, with an aac track when `sound`.
inline fs::path make_clip(const fs::path& p, int w, int h, double seconds, bool sound) {
    std::string d = std::to_string(seconds);
    std::vector<std::string> a = {"-f", "lavfi", "-i",
                                  "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=30:d=" + d};
    if (sound) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=d=" + d, "-c:a", "aac", "-shortest"});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", p.string()});
    ffmpeg(a);
    return p;
}

// One still picture; the format follows the extension.
inline fs::path make_still(const fs::path& p, int w = 64, int h = 48) {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h), "-frames:v", "1",
            p.string()});
    return p;
}

inline fs::path make_m4a(const fs::path& p) {
    ffmpeg({"-f", "lavfi", "-i", "sine=d=2", "-c:a", "aac", p.string()});
    return p;
}

// A HEIC photo, by way of a PNG and heif-enc.
inline fs::path make_heic(const fs::path& p) {
    fs::path png = p;
    png.replace_extension(".src.png");
    make_still(png);
    auto r = vorn::platform::run_capture("heif-enc", {"-o", p.string(), png.string()});
    EXPECT_TRUE(r && r->status.success()) << (r ? r->err : r.error());
    fs::remove(png);
    return p;
}

// ffprobe's own JSON for a file, from ffprobe itself (never a probe helper); nullopt when it fails.
inline std::optional<nlohmann::json> real_ffprobe(const fs::path& p) {
    auto r = vorn::platform::run_capture("ffprobe", vorn::media::ffprobe_args(p));
    if (!r || !r->status.success()) return std::nullopt;
    return nlohmann::json::parse(r->out);
}

inline fs::path write_script(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
    ::chmod(p.c_str(), 0755);
    return p;
}

// A JPEG with an EXIF block whose orientation is `orientation` (6: turn 90 degrees clockwise to show).
inline void add_exif_orientation(const fs::path& jpeg, int orientation) {
    std::string d = vorn::test::slurp(jpeg);
    ASSERT_EQ(d.substr(0, 2), "\xff\xd8");
    std::string tiff = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
    tiff += static_cast<char>(orientation);
    tiff += std::string(7, '\0');
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    const std::size_t len = app1.size() + 2;
    std::string seg = "\xff\xe1";
    seg += static_cast<char>(len >> 8);
    seg += static_cast<char>(len & 0xff);
    vorn::test::spit(jpeg, d.substr(0, 2) + seg + app1 + d.substr(2));
}

// Sets (or unsets) environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto& [k, v] : saved_) {
            if (v)
                ::setenv(k.c_str(), v->c_str(), 1);
            else
                ::unsetenv(k.c_str());
        }
    }
    void set(const std::string& k, const std::optional<std::string>& v) {
        if (!saved_.count(k)) {
            const char* old = std::getenv(k.c_str());
            saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (v)
            ::setenv(k.c_str(), v->c_str(), 1);
        else
            ::unsetenv(k.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Records every event with its parsed payload.
class Recorder final : public vorn::AppHandle {
public:
    void emit(std::string_view event, std::string payload) noexcept override {
        std::lock_guard lk(mu);
        events.push_back({std::string(event), nlohmann::json::parse(payload)});
    }
    std::mutex mu;
    std::vector<std::pair<std::string, nlohmann::json>> events;
};

// Width and height of the first video stream of a file, by ffprobe.
inline std::pair<int, int> picture_size(const fs::path& p) {
    auto r = vorn::platform::run_capture("ffprobe", {"-v", "error", "-show_entries", "stream=width,height", "-of",
                                                     "csv=p=0", p.string()});
    if (!r || !r->status.success()) return {0, 0};
    int w = 0, h = 0;
    std::sscanf(r->out.c_str(), "%d,%d", &w, &h);
    return {w, h};
}

}  // namespace mt
