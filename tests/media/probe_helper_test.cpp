// The probe helper answers exactly what ffprobe prints, declines only what ffprobe fails on, and a
// helper that crashes, hangs or ends on its own costs only itself.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "helpers.hpp"
#include "media/import.hpp"
#include "media/probe.hpp"
#include "platform/process.hpp"
#include "media/probe_helper.hpp"
#include "platform/app_handle.hpp"
#include "support/hostile_pictures.hpp"

using namespace vorn::media;
using std::filesystem::path;
namespace fs = std::filesystem;

namespace {

void write_bytes(const path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string slurp_bytes(const path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An MP4 whose video track carries a display matrix (written into its track header), as a phone
// writes a portrait clip: [0 1 0; -1 0 0; 0 0 1] is what `-display_rotation -90` stores.
std::string with_display_matrix(std::string mp4, const std::array<std::int32_t, 9>& m) {
    auto at = mp4.find("tkhd");
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return mp4;
    const bool v1 = mp4[at + 4] == 1;
    std::size_t off = at + 4 + 4 + (v1 ? 32 : 20) + 8 + 8;
    for (std::int32_t v : m)
        for (int shift = 24; shift >= 0; shift -= 8)
            mp4[off++] = static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xFF);
    return mp4;
}

// What the core reads of ffprobe's output: the format's name and duration and each stream's
// members, in order. ffprobe also prints sections of its own (programs, empty tags).
nlohmann::json read_part(const nlohmann::json& out) {
    nlohmann::json r = nlohmann::json::object();
    if (out.contains("format"))
        for (const char* k : {"format_name", "duration", "start_time"})
            if (out["format"].contains(k)) r["format"][k] = out["format"][k];
    r["streams"] = nlohmann::json::array();
    for (const auto& s : out.value("streams", nlohmann::json::array())) {
        nlohmann::json t = nlohmann::json::object();
        for (const char* k : {"codec_name", "codec_type", "width", "height", "avg_frame_rate", "sample_aspect_ratio",
                              "field_order", "disposition", "side_data_list"})
            if (s.contains(k)) t[k] = s[k];
        if (s.contains("tags") && !s["tags"].empty()) t["tags"] = s["tags"];
        r["streams"].push_back(std::move(t));
    }
    return r;
}

class ProbeHelper : public ::testing::Test {
protected:
    vorn::test::TempDir dir;
    mt::EnvGuard env;
    void SetUp() override {
        env.set("VORN_FFPROBE", std::nullopt);
        set_probe_helper_program(std::nullopt);
    }
    ~ProbeHelper() override {
        set_probe_helper_program(std::nullopt);
        set_child_limits({});
    }
};

TEST_F(ProbeHelper, AnswersWhatFfprobePrintsAndDeclinesOnlyWhatItFailsOn) {
    const path d = dir.path();
    struct Case {
        std::string name;
        std::vector<std::string> args;  // ffmpeg arguments before the output file; empty: made below
    };
    const std::string pic = "testsrc2=s=160x90:r=25:d=1", tone = "sine=d=1";
    std::vector<Case> cases = {
        {"clip.mp4",
         {"-f", "lavfi", "-i", pic, "-f", "lavfi", "-i", tone, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
          "yuv420p", "-c:a", "aac", "-shortest"}},
        {"turned.mov",
         {"-f", "lavfi", "-i", pic, "-c:v", "libx264", "-preset", "ultrafast", "-metadata:s:v:0", "rotate=90"}},
        {"tagged.mkv",
         {"-f", "lavfi", "-i", pic, "-f", "lavfi", "-i", tone, "-c:v", "mpeg4", "-metadata:s:v:0", "ROTATE=270", "-c:a",
          "libmp3lame", "-shortest"}},
        {"web.webm", {"-f", "lavfi", "-i", pic, "-c:v", "libvpx", "-b:v", "200k"}},
        {"cam.ts",
         {"-f", "lavfi", "-i", pic, "-f", "lavfi", "-i", tone, "-c:v", "mpeg2video", "-c:a", "mp2", "-shortest"}},
        {"old.avi",
         {"-f", "lavfi", "-i", pic, "-c:v", "mjpeg", "-f", "lavfi", "-i", tone, "-c:a", "pcm_s16le", "-shortest"}},
        {"song.mp3", {"-f", "lavfi", "-i", tone}},
        {"voice.m4a", {"-f", "lavfi", "-i", tone, "-c:a", "aac"}},
        {"take.wav", {"-f", "lavfi", "-i", tone}},
        {"take.flac", {"-f", "lavfi", "-i", tone}},
        {"anim.gif", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=1"}},
        {"still.webp", {"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1"}},
        {"still.png", {"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1"}},
        {"odd name %d ?#\n-x é.mp4", {"-f", "lavfi", "-i", pic, "-c:v", "mpeg4"}},
        {"empty.mp4", {}},
        {"notes.mp4", {}},
        {"cut.mp4", {}},
        {"fast-cut.mp4", {}},
        {"cover.mp3", {}},
        // Footage as cameras and phones write it: non-square pixels, interlaced frames, a display
        // matrix, long GOPs, transparency, and files with no picture in them.
        {"pal.mp4",
         {"-f", "lavfi", "-i", "testsrc2=s=720x576:r=25:d=0.4", "-vf", "setsar=64/45", "-c:v", "libx264", "-preset",
          "ultrafast"}},
        {"hdv.m2ts",
         {"-f", "lavfi", "-i", "testsrc2=s=1440x1080:r=25:d=0.2", "-vf", "setsar=4/3", "-c:v", "mpeg2video", "-f",
          "mpegts"}},
        {"tff.mp4",
         {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=0.2", "-vf", "setfield=tff", "-c:v", "libx264", "-preset",
          "ultrafast", "-flags", "+ilme+ildct", "-x264opts", "tff=1"}},
        {"tff.mts",
         {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=0.2", "-vf", "setfield=tff", "-c:v", "mpeg2video", "-flags",
          "+ilme+ildct", "-top", "1", "-f", "mpegts"}},
        {"longgop.mts",
         {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=3", "-f", "lavfi", "-i", "sine=d=3", "-c:v", "libx264",
          "-preset", "ultrafast", "-g", "100", "-c:a", "aac", "-shortest", "-f", "mpegts"}},
        {"alpha.png", {"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", "-pix_fmt", "rgba"}},
        {"portrait.mp4", {}},
        {"upside.mp4", {}},
        {"singular.mp4", {}},
        {"junk.jpg", {}},
        {"junk.mp4", {}},
    };
    for (const auto& c : cases) {
        if (!c.args.empty()) {
            auto a = c.args;
            a.push_back((d / c.name).string());
            mt::ffmpeg(a);
        }
    }
    write_bytes(d / "empty.mp4", "");
    write_bytes(d / "notes.mp4", "a list of songs, not a film\n");
    // Halves of a film whose index is at its end (ffprobe fails) and at its start (it reads).
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=4", "-c:v", "mpeg4", (d / "whole.mp4").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=4", "-c:v", "mpeg4", "-movflags", "+faststart",
                (d / "fast.mp4").string()});
    auto whole = slurp_bytes(d / "whole.mp4"), fast = slurp_bytes(d / "fast.mp4");
    write_bytes(d / "cut.mp4", whole.substr(0, whole.size() / 2));
    write_bytes(d / "fast-cut.mp4", fast.substr(0, fast.size() / 2));
    mt::ffmpeg({"-f", "lavfi", "-i", tone, "-i", (d / "still.png").string(), "-map", "0", "-map", "1", "-c:v", "mjpeg",
                "-disposition:v", "attached_pic", (d / "cover.mp3").string()});
    const auto clip = slurp_bytes(d / "clip.mp4");
    write_bytes(d / "portrait.mp4", with_display_matrix(clip, {0, 65536, 0, -65536, 0, 0, 0, 0, 1 << 30}));
    write_bytes(d / "upside.mp4", with_display_matrix(clip, {-65536, 0, 0, 0, -65536, 0, 0, 0, 1 << 30}));
    write_bytes(d / "singular.mp4", with_display_matrix(clip, {0, 0, 0, 0, 0, 0, 0, 0, 1 << 30}));
    // JPEG's start and junk: ffprobe reads a picture of no size from both, and so must we.
    std::string junk = "\xFF\xD8";
    for (int i = 0; i < 1000; ++i) junk += "junk";
    write_bytes(d / "junk.jpg", junk);
    write_bytes(d / "junk.mp4", junk);

    std::size_t answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const path p = d / c.name;
        auto real = mt::real_ffprobe(p);
        auto helped = helper_probe("file:" + p.string(), std::chrono::seconds(30));
        EXPECT_FALSE(helped.timed_out);
        EXPECT_EQ(helped.json.has_value(), real.has_value());
        if (real && helped.json) {
            EXPECT_EQ(*helped.json, read_part(*real));
            ++answered;
        }
        // Through run_ffprobe, declined files get ffprobe's own words.
        auto run = run_ffprobe(p);
        EXPECT_EQ(run.ok(), real.has_value());
        if (run.ok() && real) {
            EXPECT_EQ(read_part(*run), read_part(*real));
        }
    }
    EXPECT_GE(answered, cases.size() - 3);
    // What the core makes of them.
    auto parsed = [&](const char* name) {
        auto r = run_ffprobe(d / name);
        EXPECT_TRUE(r.ok()) << name;
        return r.ok() ? parse_probe_output(*r, "video") : ParsedProbe{};
    };
    EXPECT_EQ(parsed("pal.mp4").probe.sample_aspect_ratio, "64:45");
    EXPECT_EQ(parsed("hdv.m2ts").probe.sample_aspect_ratio, "4:3");
    EXPECT_EQ(parsed("clip.mp4").probe.sample_aspect_ratio, std::nullopt);
    EXPECT_EQ(parsed("tff.mp4").probe.field_order, "tt");
    EXPECT_EQ(parsed("tff.mts").probe.field_order, "tt");
    EXPECT_EQ(parsed("clip.mp4").probe.field_order, "progressive");
    // The matrix gives the rotation a rotate tag of "90" gives, the turn to show it upright.
    EXPECT_EQ(parsed("portrait.mp4").probe.rotation, 90);
    EXPECT_EQ(parsed("upside.mp4").probe.rotation, 180);
    EXPECT_EQ(parsed("singular.mp4").probe.rotation, std::nullopt);
    EXPECT_EQ(parsed("portrait.mp4").probe.width, 160u);  // stored size, not the displayed one
    // An MP3's cover art is no video stream.
    auto song = parsed("cover.mp3").probe;
    EXPECT_EQ(song.a_codec, "mp3");
    EXPECT_EQ(song.v_codec, std::nullopt);
    EXPECT_EQ(song.width, std::nullopt);
    // No picture: the size is 0x0, and the junk .mp4 has no duration.
    auto junk_jpg = parsed("junk.jpg"), junk_mp4 = parsed("junk.mp4");
    EXPECT_EQ(junk_jpg.probe.width, 0u);
    EXPECT_EQ(junk_mp4.probe.width, 0u);
    EXPECT_EQ(junk_mp4.probe.height, 0u);
    EXPECT_EQ(junk_mp4.duration_ms, 0u);
    // An empty file says so, in a sentence of its own.
    auto empty = run_ffprobe(d / "empty.mp4");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(error_text(empty.error()), "The file is empty");
    // The failure text is ffprobe's, naming the file.
    auto bad = run_ffprobe(d / "notes.mp4");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, MediaError::Kind::ProbeFailed);
    EXPECT_NE(bad.error().message.find("Invalid data found when processing input"), std::string::npos);
    close_idle_probe_helpers();
    EXPECT_EQ(probe_helpers_running(), 0u);
}

using vorn::test::hostile_jpeg;
using vorn::test::hostile_png;

// The running probe helpers of this process, by their pids.
std::vector<int> helper_pids() {
    std::vector<int> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = vorn::platform::read_proc_text(e.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(vorn-probe)") == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid())
            pids.push_back(std::stoi(name));
    }
    return pids;
}

TEST_F(ProbeHelper, PicturesClaimingTooMuchAreRefusedUnreadUnderAMemoryLimit) {
    const path d = dir.path();
    const std::string png16 = hostile_png(16000, 16000, 16, 28, std::string(1, '\0'));
    const std::string png8 = hostile_png(16000, 16000, 8, 43, "");
    ASSERT_EQ(png16.size(), 86u);
    ASSERT_EQ(png8.size(), 100u);
    write_bytes(d / "deep.png", png16);
    write_bytes(d / "wide.png", png8);
    write_bytes(d / "wide-as.mp4", png8);  // what it is counts, not its name
    write_bytes(d / "huge.jpg", hostile_jpeg());
    for (const char* name : {"deep.png", "wide.png", "wide-as.mp4", "huge.jpg"}) {
        SCOPED_TRACE(name);
        auto r = media_probe((d / name).string());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error_text(r.error()), std::string(name) + " claims a picture too large to read");
    }
    // The helper on its own refuses the PNGs, whose size only a decoder learns, before the
    // decoder allocates them.
    for (const char* name : {"deep.png", "wide.png"}) {
        SCOPED_TRACE(name);
        auto helped = helper_probe("file:" + (d / name).string(), std::chrono::seconds(30));
        EXPECT_TRUE(helped.too_large);
        EXPECT_FALSE(helped.json);
    }
    // A size ffmpeg itself refuses gives its answer of no size, as ffprobe's.
    auto helped = helper_probe("file:" + (d / "huge.jpg").string(), std::chrono::seconds(30));
    auto real = mt::real_ffprobe(d / "huge.jpg");
    ASSERT_TRUE(real && helped.json);
    EXPECT_EQ(*helped.json, read_part(*real));
    EXPECT_EQ((*helped.json)["streams"][0]["width"], 0);

    // Every helper runs under the address-space limit.
    auto pids = helper_pids();
    ASSERT_FALSE(pids.empty());
    for (int pid : pids) {
        std::string limits = vorn::platform::read_proc_text("/proc/" + std::to_string(pid) + "/limits");
        auto at = limits.find("Max address space");
        ASSERT_NE(at, std::string::npos);
        std::istringstream line(limits.substr(at + std::strlen("Max address space")));
        std::string soft, hard;
        line >> soft >> hard;
        // A sanitizer build runs its helpers unlimited (their shadow memory alone is terabytes).
        const auto limit = probe_helper_address_space();
        const std::string want = limit ? std::to_string(*limit) : "unlimited";
        EXPECT_EQ(soft, want);
        EXPECT_EQ(hard, want);
    }
    close_idle_probe_helpers();
}

// Real footage at the sizes cameras make still probes under the helper's limit.
TEST_F(ProbeHelper, CameraSizedFootageFitsUnderTheLimit) {
    const path d = dir.path();
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=25:d=0.12", "-c:v", "libx265", "-pix_fmt", "yuv420p10le",
                "-x265-params", "log-level=error", "-preset", "ultrafast", (d / "hevc10.mp4").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=25:d=0.08", "-f", "lavfi", "-i", "sine=d=0.08", "-c:v",
                "prores_ks", "-profile:v", "3", "-c:a", "pcm_s24le", (d / "prores.mov").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=7680x4320:r=25:d=0.08", "-c:v", "libx265", "-x265-params",
                "log-level=error", "-preset", "ultrafast", (d / "hevc8k.mp4").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=12000x9000", "-frames:v", "1", (d / "108mp.jpg").string()});
    for (const char* name : {"hevc10.mp4", "prores.mov", "hevc8k.mp4", "108mp.jpg"}) {
        SCOPED_TRACE(name);
        auto real = mt::real_ffprobe(d / name);
        auto helped = helper_probe("file:" + (d / name).string(), std::chrono::seconds(60));
        ASSERT_TRUE(real && helped.json);
        EXPECT_EQ(*helped.json, read_part(*real));
    }
    close_idle_probe_helpers();
}

// A stand-in helper: it answers a fixed probe, crashes on a name holding "crash", hangs on "hang",
// and on "quit" ends without a word the first time (as a helper at its idle limit would).
TEST_F(ProbeHelper, ACrashedHungOrEndedHelperCostsOnlyItself) {
    const path d = dir.path();
    auto fake = mt::write_script(
        d / "helper",
        "#!/bin/bash\n"
        "j='{\"format\":{\"format_name\":\"fake\"}}'\n"
        "while IFS= read -r -d '' url; do\n"
        "  case \"$url\" in\n"
        "    *crash*) kill -SEGV $$ ;;\n"
        "    *hang*) exec sleep 60 ;;\n"
        "    *quit*) if [ ! -e \"$(dirname \"$0\")/quit-once\" ]; then : > \"$(dirname \"$0\")/quit-once\"; exit 0; fi ;;\n"
        "  esac\n"
        "  printf 'ok %d\\n%s' \"${#j}\" \"$j\" >&0\n"
        "done\n");
    set_probe_helper_program(fake.string());
    mt::make_clip(d / "crash.mp4", 64, 48, 0.5, false);
    auto format_of = [](const path& p) {
        auto r = run_ffprobe(p);
        return r.ok() ? parse_probe_output(*r, "video").probe.format.value_or("") : "error: " + r.error().message;
    };

    EXPECT_EQ(format_of(d / "a.mp4"), "fake");
    // The helper dies on the file: ffprobe answers for it, and the next file gets a new helper.
    EXPECT_EQ(format_of(d / "crash.mp4"), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(format_of(d / "b.mp4"), "fake");
    // A helper that ended while idle is replaced without the file being lost to ffprobe.
    EXPECT_EQ(format_of(d / "quit.mp4"), "fake");
    EXPECT_TRUE(fs::exists(d / "quit-once"));
    // A hang is cut at the probe's limit, as an ffprobe run would be, and costs only that helper.
    set_child_limits({std::chrono::milliseconds(400), std::chrono::milliseconds(400)});
    auto hung = run_ffprobe(d / "hang.mp4");
    ASSERT_FALSE(hung.ok());
    EXPECT_EQ(error_text(hung.error()), "ffprobe failed: ffprobe timed out after 400 ms");
    set_child_limits({});
    EXPECT_EQ(format_of(d / "c.mp4"), "fake");
    close_idle_probe_helpers();
    EXPECT_EQ(probe_helpers_running(), 0u);

    // A helper that cannot start leaves every file to ffprobe.
    set_probe_helper_program((d / "missing-helper").string());
    EXPECT_EQ(format_of(d / "crash.mp4"), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(probe_helpers_running(), 0u);
}

TEST_F(ProbeHelper, TheProberTheUserChoseAnswersEveryFile) {
    const path d = dir.path();
    mt::make_clip(d / "clip.mp4", 64, 48, 0.5, false);
    env.set("VORN_FFPROBE",
            mt::write_script(d / "chosen", "#!/bin/sh\necho '{\"format\":{\"format_name\":\"chosen\"}}'\n").string());
    auto r = run_ffprobe(d / "clip.mp4");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["format"]["format_name"], "chosen");
    EXPECT_EQ(probe_helpers_running(), 0u);
}

TEST_F(ProbeHelper, AnImportLeavesNoHelperRunning) {
    const path d = dir.path();
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(mt::make_clip(d / ("c" + std::to_string(i) + ".mp4"), 64, 48, 0.5, true).string());
    vorn::NullAppHandle app;
    set_import_workers(3);
    auto entries = import_paths_into_project(app, d / "p.vorn", paths);
    set_import_workers(0);
    ASSERT_EQ(entries.size(), paths.size());
    for (const auto& e : entries) {
        ASSERT_TRUE(e.ok());
        ASSERT_TRUE(e->probe);
        EXPECT_EQ(e->probe->v_codec, "h264");
        EXPECT_EQ(e->probe->a_codec, "aac");
        EXPECT_EQ(e->width, 64u);
    }
    EXPECT_EQ(probe_helpers_running(), 0u);
}

}  // namespace
