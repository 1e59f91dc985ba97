// Thumbnails of media tiles and the hardware-encoder report.
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "helpers.hpp"
#include "media/probe.hpp"
#include "media/thumbs.hpp"
#include "render/plan/keyframes.hpp"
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
    EXPECT_EQ(error_text(failed.error()), "c.mp4 can't be read: no picture could be taken from it");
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
    EXPECT_EQ(error_text(thumb("x", src).error()),
              "The picture of -c.mp4 can't be made: ffmpeg could not be started (No such file or directory (os error "
              "2)).");
    env.set("VORN_FFMPEG", std::nullopt);
    // A name beginning with "-" is read as a file; a text file is tried as a video and fails.
    EXPECT_TRUE(thumb("dash", src).ok());
    vorn::test::spit(d / "notes.txt", "x");
    EXPECT_EQ(error_text(thumb("t", d / "notes.txt").error()),
              "notes.txt can't be read: no picture could be taken from it");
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

namespace {

// A clip whose frame N shows N in binary, stripe k (of 8) white for bit k, `seconds` long at 25
// fps, with keyframes only `gop_frames` apart, written as `codec` into a transport stream.
fs::path make_striped_stream(const fs::path& p, const std::string& codec, int gop_frames, double seconds) {
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "nullsrc=s=320x180:r=25:d=" + std::to_string(seconds),
                                     "-vf",
                                     "geq=lum='if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)':cb=128:cr=128,"
                                     "format=yuv420p",
                                     "-c:v",
                                     codec,
                                     "-preset",
                                     "ultrafast"};
    const std::string gop = "keyint=" + std::to_string(gop_frames) + ":min-keyint=" + std::to_string(gop_frames) +
                            ":scenecut=0";
    if (codec == "libx265")
        args.insert(args.end(), {"-x265-params", gop + ":log-level=error"});
    else
        args.insert(args.end(), {"-x264-params", gop});
    // A camcorder's clock does not start at 0.
    args.insert(args.end(), {"-output_ts_offset", "30", "-f", "mpegts", p.string()});
    mt::ffmpeg(args);
    return p;
}

// The stripes of ffmpeg's own frame of `src` at `at` seconds, decoded from the start and seeked
// accurately after it.
int accurate_frame_number(const fs::path& src, const std::string& at) {
    auto r = vorn::platform::run_capture("ffmpeg",
                                         {"-v", "error", "-i", src.string(), "-ss", at, "-frames:v", "1", "-vf",
                                          "scale=8:1:flags=area", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    if (!r || !r->status.success() || r->out.size() != 8) return -1;
    int n = 0;
    for (int k = 0; k < 8; ++k)
        if (static_cast<unsigned char>(r->out[k]) > 128) n |= 1 << k;
    return n;
}

}  // namespace

// A camcorder's long-GOP transport stream has no index: a seek to 0.5 s lands between keyframes
// and shows a grey smear. Its tile is the frame ffmpeg decodes there from the keyframe before.
TEST_F(Thumbs, TilesOfLongGopStreamsAreWholeFramesNearHalfASecond) {
    for (const char* codec : {"libx264", "libx265"}) {
        SCOPED_TRACE(codec);
        auto src = make_striped_stream(d / (std::string(codec) + ".MTS"), codec, 250, 3);
        auto r = thumb(codec, src);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
        const int want = accurate_frame_number(src, "0.5");
        ASSERT_GE(want, 12);
        EXPECT_EQ(stripe_number(**r), want);
    }
}

// Failures of tiles and still frames name the file as the user knows it (the import's copy
// without its id mark), say what went wrong, and never name the copy's path or "ffprobe failed".
TEST_F(Thumbs, FailuresNameTheUsersFileInTheirWords) {
    const std::string id = "1a2b3c4d-0000-4000-8000-000000000001";
    const fs::path media = d / "wedding.media";
    fs::create_directories(media);
    const fs::path copy = media / "Toast-1a2b3c4d.mp4";
    vorn::test::spit(copy, "not a video at all");
    auto still = [&](const fs::path& src, std::uint64_t at) {
        return media_still_frame(project().string(), id, src.string(), at);
    };
    struct Case {
        const char* what;
        std::function<vorn::Result<std::string, MediaError>()> run;
        std::string said;
    } cases[] = {
        {"a tile of a file that gives no picture",
         [&]() -> vorn::Result<std::string, MediaError> {
             auto r = thumb(id, copy);
             if (!r) return vorn::Err{r.error()};
             return **r;
         },
         "Toast.mp4 can't be read: no picture could be taken from it"},
        {"a still frame of it", [&] { return still(copy, 1500); },
         "Toast.mp4 can't be read: it shows no picture at 1.500 s"},
        {"a still frame of a copy that is gone", [&] { return still(media / "Gone-1a2b3c4d.MTS", 100); },
         "Gone.MTS is missing \xE2\x80\x94 put the file back at its place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = c.run();
        ASSERT_FALSE(r.ok());
        const std::string text = error_text(r.error());
        EXPECT_EQ(text, c.said);
        EXPECT_EQ(text.find(media.string()), std::string::npos);
    }

    // A project folder on a read-only disk is said as such (only where the test may mount one).
    const fs::path disk = d / "disk";
    fs::create_directories(disk);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    auto clip = mt::make_clip(disk / "Vows-1a2b3c4d.mp4", 64, 36, 1, false);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m"), 0);
    const std::string folder = "\xE2\x80\x9C" + disk.string() + "\xE2\x80\x9D";
    auto tile = media_generate_thumbnail((disk / "wedding.vorn").string(), id, clip.string());
    ASSERT_FALSE(tile.ok());
    EXPECT_EQ(error_text(tile.error()),
              "The picture of Vows.mp4 can't be kept: the project's folder " + folder + " is on a read-only disk.");
    auto frame = media_still_frame((disk / "wedding.vorn").string(), id, clip.string(), 500);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(error_text(frame.error()),
              "The picture of Vows.mp4 can't be kept: the project's folder " + folder + " is on a read-only disk.");
}

// Every decoder of a tile or a still frame is bounded: a stream whose picture grows past the
// video line mid-file fails there by its name, while its first frames and a clip at the line
// (8192x8192, which the render takes) are shown.
TEST_F(Thumbs, DecodesStopAtTheVideoFrameLine) {
    const fs::path small = d / "small.ts", large = d / "large.ts", list = d / "list.txt", grown = d / "grows.ts";
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                "25", "-f", "mpegts", small.string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=12000x9000:r=25:d=0.12", "-c:v", "libx264", "-preset", "ultrafast",
                "-f", "mpegts", large.string()});
    vorn::test::spit(list, "file '" + small.string() + "'\nfile '" + large.string() + "'\n");
    mt::ffmpeg({"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", grown.string()});

    // A stream beyond the line from its first frame is refused by its probe, by its size.
    auto probed = run_ffprobe(large);
    ASSERT_FALSE(probed.ok());
    EXPECT_EQ(error_text(probed.error()),
              "large.ts has frames of 12000x9000 (108 megapixels); videos up to 67 megapixels a frame are taken "
              "\xE2\x80\x94 import a smaller copy");

    auto tile = thumb("g", grown);
    ASSERT_TRUE(tile.ok()) << error_text(tile.error());
    auto early = media_still_frame(project().string(), "g", grown.string(), 1000);
    ASSERT_TRUE(early.ok()) << error_text(early.error());
    // Opened a little before the keyframe where the picture grows, as the lookup opens it.
    auto late = media_still_frame(project().string(), "g", grown.string(), 2050,
                                  [](const std::string&, std::uint64_t) { return std::uint64_t{1500}; });
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(error_text(late.error()),
              "grows.ts has frames of 12032x9000 (108 megapixels); videos up to 67 megapixels a frame are taken "
              "\xE2\x80\x94 import a smaller copy");

    for (const char* codec : {"libx264", "libx265"}) {
        SCOPED_TRACE(codec);
        const fs::path square = d / (std::string(codec) + "-square.mp4");
        mt::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=8192x8192:r=25:d=0.2", "-c:v", codec, "-preset", "ultrafast",
                    "-pix_fmt", "yuv420p", square.string()});
        auto big = media_still_frame(project().string(), codec, square.string(), 100,
                                     [](const std::string&, std::uint64_t) { return std::uint64_t{0}; });
        ASSERT_TRUE(big.ok()) << error_text(big.error());
        EXPECT_EQ(mt::picture_size(*big), (std::pair<int, int>{1920, 1920}));
        auto tile = thumb(std::string(codec) + "-tile", square);
        ASSERT_TRUE(tile.ok()) << error_text(tile.error());
        EXPECT_EQ(mt::picture_size(**tile), (std::pair<int, int>{480, 480}));
    }
}

// Many pauses at once: each still frame's keyframe lookup waits for its turn with the decoders,
// so no more than the cap of them run side by side, and every one is answered.
TEST_F(Thumbs, StillFrameLookupsTakeTheirTurnAtTheGate) {
    env.set("VORN_FFMPEG",
            mt::write_script(d / "ffmpeg", "#!/bin/sh\nfor a; do out=$a; done\necho picture > \"${out#file:}\"\n")
                .string());
    std::mutex mu;
    std::condition_variable cv;
    unsigned inside = 0, most = 0, entered = 0;
    bool go = false;
    OpeningFinder lookup = [&](const std::string&, std::uint64_t) {
        std::unique_lock lk(mu);
        ++inside, ++entered;
        most = std::max(most, inside);
        cv.notify_all();
        // Held until the test lets go, so every turn is taken before any ends (a guard of 60 s).
        cv.wait_for(lk, std::chrono::seconds(60), [&] { return go; });
        --inside;
        return std::uint64_t{0};
    };
    const unsigned asks = 4 * kThumbsAtOnce;
    for (unsigned i = 0; i < asks; ++i) vorn::test::spit(d / ("c" + std::to_string(i) + ".MTS"), "a clip");
    std::vector<std::string> answers(asks);
    std::vector<std::thread> pauses;
    for (unsigned i = 0; i < asks; ++i)
        pauses.emplace_back([&, i] {
            auto r = media_still_frame(project().string(), "m" + std::to_string(i),
                                       (d / ("c" + std::to_string(i) + ".MTS")).string(), 1000, lookup);
            answers[i] = r.ok() ? *r : error_text(r.error());
        });
    {
        std::unique_lock lk(mu);
        cv.wait_for(lk, std::chrono::seconds(60), [&] { return entered >= kThumbsAtOnce; });
        EXPECT_EQ(inside, kThumbsAtOnce);
        go = true;
        cv.notify_all();
    }
    for (auto& t : pauses) t.join();
    EXPECT_EQ(most, kThumbsAtOnce);
    EXPECT_EQ(entered, asks);
    for (unsigned i = 0; i < asks; ++i)
        EXPECT_EQ(answers[i], (thumbs() / ("m" + std::to_string(i) + "-at-1000.jpg")).string()) << i;
}
