// The probe helper answers exactly what ffprobe prints, declines only what ffprobe fails on, and a
// helper that crashes, hangs or ends on its own costs only itself.
#include <sys/stat.h>

#include <fstream>

#include "helpers.hpp"
#include "media/import.hpp"
#include "media/probe.hpp"
#include "media/probe_helper.hpp"
#include "platform/app_handle.hpp"

using namespace vorn::media;
using std::filesystem::path;
namespace fs = std::filesystem;

namespace {

void write_bytes(const path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string slurp_bytes(const path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the core reads of ffprobe's output: the format's name and duration and each stream's
// members, in order. ffprobe also prints sections of its own (programs, side data, empty tags).
nlohmann::json read_part(const nlohmann::json& out) {
    nlohmann::json r = nlohmann::json::object();
    if (out.contains("format"))
        for (const char* k : {"format_name", "duration"})
            if (out["format"].contains(k)) r["format"][k] = out["format"][k];
    r["streams"] = nlohmann::json::array();
    for (const auto& s : out.value("streams", nlohmann::json::array())) {
        nlohmann::json t = nlohmann::json::object();
        for (const char* k : {"codec_name", "codec_type", "width", "height", "avg_frame_rate"})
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
        {"clip.mp4", {"-f", "lavfi", "-i", pic, "-f", "lavfi", "-i", tone, "-c:v", "libx264", "-preset", "ultrafast",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}},
        {"turned.mov", {"-f", "lavfi", "-i", pic, "-c:v", "libx264", "-preset", "ultrafast", "-metadata:s:v:0",
                        "rotate=90"}},
        {"tagged.mkv", {"-f", "lavfi", "-i", pic, "-f", "lavfi", "-i", tone, "-c:v", "mpeg4", "-metadata:s:v:0",
                        "ROTATE=270", "-c:a", "libmp3lame", "-shortest"}},
        {"web.webm", {"-f", "lavfi", "-i", pic, "-c:v", "libvpx", "-b:v", "200k"}},
        {"cam.ts", {"-f", "lavfi", "-i", pic, "-f", "lavfi", "-i", tone, "-c:v", "mpeg2video", "-c:a", "mp2",
                    "-shortest"}},
        {"old.avi", {"-f", "lavfi", "-i", pic, "-c:v", "mjpeg", "-f", "lavfi", "-i", tone, "-c:a", "pcm_s16le",
                     "-shortest"}},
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
    mt::ffmpeg({"-f", "lavfi", "-i", tone, "-i", (d / "still.png").string(), "-map", "0", "-map", "1", "-c:v",
                "mjpeg", "-disposition:v", "attached_pic", (d / "cover.mp3").string()});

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
    // The failure text is ffprobe's, naming the file.
    auto bad = run_ffprobe(d / "notes.mp4");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, MediaError::Kind::ProbeFailed);
    EXPECT_NE(bad.error().message.find("Invalid data found when processing input"), std::string::npos);
    close_idle_probe_helpers();
    EXPECT_EQ(probe_helpers_running(), 0u);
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
    env.set("VORN_FFPROBE", mt::write_script(d / "chosen", "#!/bin/sh\necho '{\"format\":{\"format_name\":\"chosen\"}}'\n")
                                .string());
    auto r = run_ffprobe(d / "clip.mp4");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["format"]["format_name"], "chosen");
    EXPECT_EQ(probe_helpers_running(), 0u);
}

TEST_F(ProbeHelper, AnImportLeavesNoHelperRunning) {
    const path d = dir.path();
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(mt::make_clip(d / ("c" + std::to_string(i) + ".mp4"), 64, 48, 0.5, true).string());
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
