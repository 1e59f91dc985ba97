// Thumbnails of media tiles and the hardware-encoder report.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "helpers.hpp"
#include "media/probe.hpp"
#include "media/thumbs.hpp"
#include "support/invoke.hpp"


using namespace vorn::media;
namespace fs = std::filesystem;
using nlohmann::json;

TEST(SanitizeThumbName, KeepsLettersDigitsAndHyphens) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0b1e6c3a-9f4d-4c1e-8a57-2f1d3c4b5a69", "0b1e6c3a-9f4d-4c1e-8a57-2f1d3c4b5a69"},
        {"a/b.c d\\e_f", "a_b_c_d_e_f"},
        {"", ""},
        {"Straße-٣", "Straße-٣"},  // letters and digits of any script
        {"x\xFFy", "x_y"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_thumb_name(in), out) << in;
}

class Thumbs : public ::testing::Test {
protected:
    vorn::test::TempDir d;
    mt::EnvGuard env;
    fs::path project() const { return d / "wedding.vorn"; }
    fs::path thumbs() const { return d / "wedding.thumbs"; }
    vorn::Result<std::optional<std::string>, MediaError> thumb(const std::string& id, const fs::path& src) {
        return media_generate_thumbnail(project().string(), id, src.string());
    }
    ~Thumbs() override { set_child_limits({}); }
};

TEST_F(Thumbs, VideoFramesScaleTheLongerSideTo480) {
    struct Case {
        const char* name;
        int w, h;
        double seconds;
        std::pair<int, int> want;
    };
    for (const Case& c : {Case{"land.mp4", 320, 180, 2, {480, 270}}, Case{"port.mp4", 180, 320, 2, {270, 480}},
                          Case{"brief.mp4", 320, 180, 0.3, {480, 270}}}) {
        SCOPED_TRACE(c.name);
        auto src = mt::make_clip(d / c.name, c.w, c.h, c.seconds, false);
        auto r = thumb(c.name, src);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
        ASSERT_TRUE(*r);
        EXPECT_EQ(**r, (thumbs() / (sanitize_thumb_name(c.name) + ".jpg")).string());
        EXPECT_EQ(mt::picture_size(**r), c.want);
    }
    // Pixels that are not square: the size as displayed (PAL 16:9, HDV, an anamorphic portrait).
    struct Wide {
        const char* name;
        int w, h;
        const char* sar;
        std::pair<int, int> want;
    };
    for (const Wide& c :
         {Wide{"pal.mp4", 720, 576, "64/45", {480, 270}}, Wide{"hdv.mp4", 1440, 1080, "4/3", {480, 270}},
          Wide{"tall.mp4", 360, 640, "1/2", {135, 480}}}) {
        SCOPED_TRACE(c.name);
        mt::ffmpeg({"-f", "lavfi", "-i",
                    "testsrc2=s=" + std::to_string(c.w) + "x" + std::to_string(c.h) + ":r=25:d=1,setsar=" + c.sar,
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", (d / c.name).string()});
        auto r = thumb(c.name, d / c.name);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
        ASSERT_TRUE(*r);
        EXPECT_EQ(mt::picture_size(**r), c.want);
    }
    // Nothing but the finished thumbnails is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(thumbs()), fs::directory_iterator()), 6);
}

TEST_F(Thumbs, AudioHasNone) {
    auto r = thumb("a", d / "song.m4a");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_FALSE(fs::exists(thumbs()));
}

TEST_F(Thumbs, MadeOnceAndNeverLeftHalfWritten) {
    auto src = mt::make_clip(d / "c.mp4", 64, 36, 2, false);
    auto first = thumb("id1", src);
    ASSERT_TRUE(first.ok());
    // A second call runs no ffmpeg at all.
    env.set("VORN_FFMPEG",
            mt::write_script(d / "ffmpeg", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexit 1\n").string());
    auto second = thumb("id1", src);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(**second, **first);
    EXPECT_FALSE(fs::exists(d / "ran"));

    // A failed run leaves nothing behind, and an empty file in the way is made again.
    auto failed = thumb("id2", src);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(error_text(failed.error()), "ffprobe failed: ffmpeg thumbnail failed for " + src.string());
    EXPECT_FALSE(fs::exists(thumbs() / "id2.jpg"));
    EXPECT_EQ(std::distance(fs::directory_iterator(thumbs()), fs::directory_iterator()), 1);

    env.set("VORN_FFMPEG", std::nullopt);
    vorn::test::spit(thumbs() / "id3.jpg", "");
    auto remade = thumb("id3", src);
    ASSERT_TRUE(remade.ok());
    EXPECT_GT(fs::file_size(**remade), 0u);
}

TEST_F(Thumbs, ProgramFailures) {
    auto src = mt::make_clip(d / "-c.mp4", 64, 36, 2, false);
    env.set("VORN_FFMPEG", "");
    EXPECT_EQ(error_text(thumb("x", src).error()), "ffprobe failed: spawn: No such file or directory (os error 2)");
    env.set("VORN_FFMPEG", std::nullopt);
    // A name beginning with "-" is read as a file; a text file is tried as a video and fails.
    EXPECT_TRUE(thumb("dash", src).ok());
    vorn::test::spit(d / "notes.txt", "x");
    EXPECT_EQ(error_text(thumb("t", d / "notes.txt").error()),
              "ffprobe failed: ffmpeg thumbnail failed for " + (d / "notes.txt").string());
    EXPECT_EQ(error_text(media_generate_thumbnail((d / "p/..").string(), "x", src.string()).error()),
              "unsupported file: " + (d / "p/..").string());

    env.set("VORN_FFMPEG", mt::write_script(d / "ffmpeg", "#!/bin/sh\ntrap '' TERM\nexec sleep 60\n").string());
    set_child_limits({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    auto hung = thumb("h", src);
    ASSERT_FALSE(hung.ok());
    EXPECT_NE(error_text(hung.error()).find("timed out after 300 ms"), std::string::npos);
}

// More tiles asking at once than thumbnails are made at once: every one gets its picture, and no
// more decoders than the cap ever run side by side. The stand-in notes how many run as it
// starts and holds its turn until the test lets go, so every turn is taken before any ends.
TEST_F(Thumbs, AtMostTheCapAreMadeAtOnceAndEveryOneFinishes) {
    const fs::path runs = d / "running", seen = d / "seen", go = d / "go";
    fs::create_directories(runs);
    const std::string dir = "'" + runs.string() + "'";
    const std::string script = "#!/bin/sh\ntouch " + dir + "/$$\nls " + dir + " | wc -l >> '" + seen.string() +
                               "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\n" +
                               "for a; do out=$a; done\necho picture > \"${out#file:}\"\nrm " + dir + "/$$\n";
    env.set("VORN_FFMPEG", mt::write_script(d / "ffmpeg", script).string());
    const unsigned asks = 3 * kThumbsAtOnce;
    for (unsigned i = 0; i < asks; ++i) vorn::test::spit(d / ("c" + std::to_string(i) + ".mp4"), "a clip");
    std::vector<std::optional<std::string>> answers(asks);
    std::vector<std::thread> tiles;
    for (unsigned i = 0; i < asks; ++i)
        tiles.emplace_back([&, i] {
            auto r = thumb("t" + std::to_string(i), d / ("c" + std::to_string(i) + ".mp4"));
            answers[i] = r.ok() && *r ? **r : "failed";
        });
    auto counted = [&] {
        const std::string text = fs::exists(seen) ? vorn::test::slurp(seen) : "";
        return static_cast<unsigned>(std::count(text.begin(), text.end(), '\n'));
    };
    // Every turn is taken and counted before any ends; the wait is only a guard against a hang,
    // however slowly the machine starts them.
    for (int i = 0; i < 60000 && counted() < kThumbsAtOnce; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(std::distance(fs::directory_iterator(runs), fs::directory_iterator()), kThumbsAtOnce);
    vorn::test::spit(go, "");
    for (auto& t : tiles) t.join();

    for (unsigned i = 0; i < asks; ++i)
        EXPECT_EQ(answers[i], (thumbs() / ("t" + std::to_string(i) + ".jpg")).string()) << i;
    std::istringstream counts(vorn::test::slurp(seen));
    unsigned started = 0, most = 0;
    for (unsigned n; counts >> n; ++started) most = std::max(most, n);
    EXPECT_EQ(started, asks) << "one run a tile";
    EXPECT_EQ(most, kThumbsAtOnce);
}

class HwAccel : public ::testing::Test {
protected:
    vorn::test::TempDir d;
    mt::EnvGuard env;
    ~HwAccel() override { set_child_limits({}); }
};

TEST_F(HwAccel, OnlyFamiliesWhoseTrialEncodeWorks) {
    // Debian's ffmpeg lists every hardware encoder, yet none works on this machine.
    EXPECT_EQ(detect_hw_encoders(), std::vector<std::string>{"software"});

    // A stand-in listing every encoder but encoding only through VA-API.
    env.set("VORN_FFMPEG",
            mt::write_script(d / "ffmpeg",
                             "#!/bin/sh\n"
                             "case \"$*\" in *-encoders*) echo ' V..... h264_nvenc'; echo ' V..... h264_qsv'; "
                             "echo ' V..... h264_vaapi'; exit 0;; esac\n"
                             "case \"$*\" in *h264_vaapi*) exit 0;; esac\nexit 1\n")
                .string());
    EXPECT_EQ(detect_hw_encoders(), (std::vector<std::string>{"vaapi", "software"}));

    env.set("VORN_FFMPEG", mt::write_script(d / "ffmpeg", "#!/bin/sh\nexec sleep 60\n").string());
    set_child_limits({std::chrono::milliseconds(30000), std::chrono::milliseconds(500)});
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(detect_hw_encoders(), std::vector<std::string>{"software"});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST(HwAccelCommand, AnswersTheSameReport) {
    vorn::test::TempDir d;
    vorn::test::Invoke inv(d / "home");
    inv.ok("platform_hwaccel");
    std::string raw = inv.raw();
    while (!raw.empty() && raw.back() == '\n') raw.pop_back();
    EXPECT_EQ(raw.substr(raw.find("\"ok\":")),
              R"("ok":{"platform":"linux","preferred_encoder":"auto","available":["software"],"gpu_name":null}})");
    inv.ok("platform_hwaccel");
    EXPECT_NE(inv.raw().find(R"("available":["software"])"), std::string::npos);
}

namespace {

// The number a frame of a striped clip shows: stripe k (of 8, left to right) white for bit k.
int stripe_number(const fs::path& picture) {
    auto r = vorn::platform::run_capture("ffmpeg", {"-v", "error", "-i", picture.string(), "-vf",
                                                    "scale=8:1:flags=area", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    if (!r || !r->status.success() || r->out.size() != 8) return -1;
    int n = 0;
    for (int k = 0; k < 8; ++k)
        if (static_cast<unsigned char>(r->out[k]) > 128) n |= 1 << k;
    return n;
}

}  // namespace

// A paused frame the window's player cannot reach: the frame starting at that time, decoded from
// the keyframe before it however far back (a recorder's long GOP), at the file's tail too.
TEST_F(Thumbs, StillFrameIsTheFrameShowingAtThatTime) {
    const fs::path src = d / "longgop.MTS";
    mt::ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=320x180:r=25:d=7", "-vf",
                "geq=lum='if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)':cb=128:cr=128,format=yuv420p", "-c:v",
                "libx264", "-preset", "ultrafast", "-x264-params", "keyint=125:min-keyint=125:scenecut=0", "-f",
                "mpegts", src.string()});
    vorn::test::Invoke inv(d / "home");
    auto still = [&](std::uint64_t ms) {
        return inv.call(
            "media_still_frame",
            {{"projectPath", project().string()}, {"mediaId", "m1"}, {"sourcePath", src.string()}, {"atMs", ms}});
    };
    // 40 ms a frame; the last one (174) starts at 6960 ms. Asked for a frame's start in whole
    // milliseconds (rounded down), it is that frame.
    for (auto [ms, frame] : std::vector<std::pair<std::uint64_t, int>>{
             {6960, 174}, {6961, 174}, {6880, 172}, {6840, 171}, {2600, 65}, {0, 0}}) {
        SCOPED_TRACE(ms);
        auto got = still(ms);
        ASSERT_TRUE(got.contains("ok")) << got;
        const fs::path jpeg = got["ok"].get<std::string>();
        EXPECT_EQ(jpeg.parent_path(), thumbs());
        EXPECT_EQ(stripe_number(jpeg), frame);
        EXPECT_EQ(still(ms)["ok"], got["ok"]);  // made once
    }
    // Nothing to show: an error, and nothing left behind in the folder.
    const auto before = std::distance(fs::directory_iterator(thumbs()), fs::directory_iterator());
    EXPECT_TRUE(still(7500).contains("err"));
    auto gone = inv.call("media_still_frame", {{"projectPath", project().string()},
                                               {"mediaId", "m2"},
                                               {"sourcePath", (d / "gone.MTS").string()},
                                               {"atMs", 100}});
    EXPECT_TRUE(gone.contains("err")) << gone;
    EXPECT_EQ(std::distance(fs::directory_iterator(thumbs()), fs::directory_iterator()), before);
    EXPECT_EQ(inv.err("media_still_frame",
                      {{"projectPath", project().string()}, {"mediaId", "m1"}, {"sourcePath", src.string()}}),
              "atMs is required");
}
