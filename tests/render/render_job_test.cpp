// Real renders through render_start with ffmpeg on tiny generated media, checked with ffprobe.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <thread>

#include "platform/lifecycle.hpp"
#include "platform/process.hpp"
#include "render/helpers.hpp"
#include "render/job/job.hpp"
#include "render/plan/plan.hpp"
#include "render/render.hpp"
#include "render/job/schedule.hpp"
#include "json/writer.hpp"
#include "render/text/support.hpp"

using namespace vorn;
using namespace std::chrono_literals;

namespace {

// Tiny media shared by the tests of this file, made once.
struct Media {
    rt::TempDir dir{"media"};
    rt::fs::path video2s, video1s_silent, photo, tone, font;
    Media() {
        video2s = dir / "v2.mp4";
        video1s_silent = dir / "silent.mp4";
        photo = dir / "p.jpg";
        tone = dir / "tone.m4a";
        rt::make_video(video2s, 2.0);
        rt::make_video(video1s_silent, 1.0, false);
        rt::make_photo(photo);
        rt::make_audio(tone, 3.0);
        font = *render::find_font_file("DejaVuSans");
    }
};

Media& media() {
    static Media m;
    return m;
}

// The film most tests here render (defined below).
project::Project show();

class RenderJob : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        render::add_private_preset(rt::tiny_preset());
        auto slow = rt::tiny_preset();
        slow.id = "test_tiny_slow";
        render::add_private_preset(slow);
        auto broken = rt::tiny_preset();
        broken.id = "test_broken";
        broken.video_codec = "no_such_encoder";
        render::add_private_preset(broken);
        media();
    }
    // A short film is one run on four cores, whatever machine the tests run on.
    void SetUp() override { render::set_render_cores(4); }
    void TearDown() override {
        render::wait_for_jobs();
        render::set_render_cores(0);
    }

    rt::TempDir out{"out"};
    rt::Recorder rec;

    render::RenderRequest request(project::Project p, const std::string& name = "out.mp4",
                                  const std::string& preset = "test_tiny") {
        return {std::move(p), preset, (out / name).string()};
    }

    // Renders and answers the final report.
    nlohmann::json render(project::Project p, const std::string& name = "out.mp4",
                          const std::string& preset = "test_tiny") {
        auto id = render::render_start(rec, request(std::move(p), name, preset));
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        if (!id.ok()) return {};
        return rec.wait_done(id.value());
    }

    // Renders the show without its text through a stand-in ffmpeg, the shell script `body`, with
    // the watchdog at `stall`; answers the render's error ("" when it succeeds; a failure of the
    // test when it never ends).
    std::string error_through_stand_in(const std::string& body, std::chrono::seconds stall,
                                       const std::string& name = "out.mp4") {
        rt::TempDir d("stand-in");
        auto script = rt::write_script(d / "ffmpeg", "#!/bin/sh\n" + body);
        rt::EnvVar v("VORN_FFMPEG", script.string());
        render::set_stall_limit(stall);
        auto p = show();
        p.timeline.fx_track.clear();
        auto done = render(p, name);
        render::set_stall_limit(120s);
        if (done.is_null()) {
            ADD_FAILURE() << "the render did not end";
            return "";
        }
        return done["error"].is_string() ? done["error"].get<std::string>() : "";
    }

    void expect_clean_folder(const std::vector<std::string>& allowed) {
        for (const auto& e : rt::fs::directory_iterator(out.path)) {
            auto n = e.path().filename().string();
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), n), allowed.end()) << "left behind: " << n;
        }
    }
};

project::Project show() {
    auto& m = media();
    auto p = rt::make_project();
    p.media_pool = {rt::item("v", m.video2s, "video", 2000), rt::item("ph", m.photo, "photo", 0),
                    rt::item("s", m.video1s_silent, "video", 1000), rt::item("tone", m.tone, "audio", 3000)};
    p.media_pool[2].probe = project::MediaProbe{};
    p.media_pool[2].probe->v_codec = "h264";
    // The photo's size as the import gives it: in runs, it is decoded halved (still covering 160x90).
    p.media_pool[1].width = 400, p.media_pool[1].height = 300;
    auto photo = rt::clip("ph", 0, 1000);
    photo.filter = "warm";
    p.timeline.video_track = {rt::clip("v", 0, 1500), photo, rt::clip("s", 0, 1000, "crossfade"),
                              rt::clip("v", 500, 2000, "dip_to_white")};
    project::MusicClip music;
    music.media_id = "tone";
    p.timeline.music_track = {music};
    auto title = rt::text_clip("title", "Anna & Ben", 0, 1000);
    title.payload->subtitle = "2026";
    auto cap = rt::text_clip("caption", "Hello", 1000, 2000);
    cap.payload->font_slug = "DejaVuSans";
    cap.payload->animation = "fade";
    p.timeline.fx_track = {title, cap};
    p.settings.end_fade_ms = 500;
    return p;
}

void expect_media(const rt::fs::path& file, std::uint64_t total_ms, const render::RenderPreset& preset,
                  const std::string& vcodec, const std::string& acodec) {
    auto pr = rt::probe(file);
    auto* v = pr.stream("video");
    auto* a = pr.stream("audio");
    ASSERT_TRUE(v && a) << file;
    EXPECT_EQ((*v)["codec_name"], vcodec);
    EXPECT_EQ((*a)["codec_name"], acodec);
    EXPECT_EQ((*v)["width"], preset.width);
    EXPECT_EQ((*v)["height"], preset.height);
    EXPECT_EQ((*v)["r_frame_rate"], std::to_string(preset.fps) + "/1");
    double frame = 1.0 / preset.fps, total = total_ms / 1000.0;
    EXPECT_NEAR(pr.duration("video"), total, 2 * frame + 1e-6);
    EXPECT_NEAR(pr.duration("audio"), pr.duration("video"), 2 * frame + 0.05);
}

}  // namespace

TEST_F(RenderJob, ShowWithStillsJoinsMusicTextAndFade) {
    auto done = render(show());
    ASSERT_FALSE(done.is_null());
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    std::uint64_t total = done["total_ms"];
    // 1.5 + 1 (cut) + 1 - 0.6 + 1.5 - 0.6
    EXPECT_EQ(total, 3800u);
    EXPECT_EQ(done["out_time_ms"], total);
    expect_media(out / "out.mp4", total, rt::tiny_preset(), "h264", "aac");

    auto events = rec.of(done["render_id"]);
    std::uint64_t last = 0;
    int finals = 0;
    for (const auto& e : events) {
        // The render's first step is told before its runs move.
        if (e.contains("step")) {
            EXPECT_EQ(e["out_time_ms"], 0);
        }
        EXPECT_GE(e["out_time_ms"].get<std::uint64_t>(), last);
        EXPECT_EQ(e["total_ms"], total);
        last = e["out_time_ms"];
        finals += e["done"].get<bool>();
    }
    EXPECT_EQ(finals, 1);
    EXPECT_TRUE(events.back()["done"]);
    expect_clean_folder({"out.mp4"});
}

TEST_F(RenderJob, TroublesomeClipsStillFinishAtTheirPlannedLength) {
    auto& m = media();
    auto p = rt::make_project();
    p.media_pool = {rt::item("v", m.video2s, "video", 2000), rt::item("ph", m.photo, "photo", 0),
                    rt::item("s", m.video1s_silent, "video", 1000), rt::item("tone", m.tone, "audio", 3000),
                    rt::item("unknown", m.video2s, "video", 0)};
    p.media_pool[2].probe = project::MediaProbe{};
    p.media_pool[2].probe->v_codec = "h264";
    auto odd_name = out / "100%d 50%.jpg";  // not a numbered sequence
    rt::fs::copy_file(m.photo, odd_name);
    p.media_pool.push_back(rt::item("odd", odd_name.string(), "photo", 0));
    auto zero_still = rt::clip("ph", 0, 0);
    zero_still.still_duration_ms = 0;
    p.timeline.video_track = {
        rt::clip("v", 5000, 6000),  // in point past the end of the media
        zero_still,                 // a still of no length
        rt::clip("odd", 0, 500),
        rt::clip("s", 0, 2500, "hard_cut"),         // longer than its source, and no sound stream
        rt::clip("tone", 0, 1000, "slide_right"),   // sound on the picture track
        rt::clip("unknown", 0, 3000, "crossfade"),  // length unknown, and longer than the file
    };
    auto done = render(p);
    ASSERT_FALSE(done.is_null());
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    std::uint64_t total = done["total_ms"];
    EXPECT_EQ(total, 1000u + 33 + 500 + 2500 + 1000 - 600 + 3000 - 600);
    expect_media(out / "out.mp4", total, rt::tiny_preset(), "h264", "aac");
    rt::fs::remove(odd_name);
}

TEST_F(RenderJob, HostileCaptionsAreDrawnVerbatimAndStayInert) {
    rt::TempDir work("hostile");
    auto marker = work / "injected.txt";
    std::string inj = marker.string();
    const std::vector<std::string> texts = {
        "It's 10:30 (100%)",
        "semi;colon, comma [brackets] = equals",
        "two\nlines",
        "emoji \xF0\x9F\x8E\x89 caf\xC3\xA9",
        "back\\slash \\' \\\\n %{pts} ''",
        "  leading and trailing  ",
        "x':enable=0",
        "a'[vfx0];[vfx0]psnr=stats_file=" + inj + "[vfx0",
        "a\\'[x];movie=" + inj + "[y];[x][y]overlay,psnr=stats_file=" + inj + "[z",
        "');drawtext=text=pwned:fontsize=80:fontfile=" + inj + ",null('",
    };
    auto preset = rt::tiny_preset();
    render::PlanEnv env{[&](std::string_view) { return std::optional<rt::fs::path>(media().font); }};
    auto md5 = [&](const std::string& graph) {
        auto r = platform::run_capture(rt::ffmpeg(),
                                       {"-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=160x90:r=10:d=0.3",
                                        "-filter_complex", graph, "-map", "[out]", "-f", "framemd5", "-"});
        EXPECT_TRUE(r.ok());
        EXPECT_TRUE(r->status.success()) << graph << "\n" << r->err;
        std::string lines;
        for (std::size_t pos = 0; pos < r->out.size();) {
            auto nl = r->out.find('\n', pos);
            std::string line = r->out.substr(pos, nl - pos);
            if (!line.empty() && line[0] != '#') lines += line + "\n";
            pos = nl == std::string::npos ? r->out.size() : nl + 1;
        }
        return lines;
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto c = rt::text_clip("caption", texts[i], 0, 1000);
        c.payload->font_slug = "DejaVuSans";
        auto g = render::build_text_overlays({c}, preset, env, "in");
        ASSERT_EQ(g.parts.size(), 1u);
        std::string ours = "[0:v]null[in];" + g.parts[0] + ";[vfx0]null[out]";
        // The reference reads the same text from a file.
        auto ref_file = work / ("ref" + std::to_string(i) + ".txt");
        std::ofstream(ref_file, std::ios::binary) << texts[i];
        std::string quoted = render::quote_filter_value(texts[i]);
        std::string ref = ours;
        ref.replace(ref.find(":text=" + quoted), 6 + quoted.size(),
                    ":textfile=" + render::quote_filter_value(ref_file.string()));
        EXPECT_EQ(md5(ours), md5(ref)) << texts[i];
        EXPECT_FALSE(rt::fs::exists(marker)) << texts[i];
    }
}

TEST_F(RenderJob, FailureKeepsTheExistingFileAndReportsFfmpegsWords) {
    std::ofstream(out / "keep.mp4") << "precious";
    auto done = render(show(), "keep.mp4", "test_broken");
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["out_time_ms"], 0);
    std::string e = done["error"];
    EXPECT_EQ(e.rfind("ffmpeg stopped with an error while rendering “" + (out / "keep.mp4").string() + "”.\n\n", 0), 0u)
        << e;
    EXPECT_NE(e.find("no_such_encoder"), std::string::npos) << e;
    EXPECT_EQ(e.back(), '\n');
    std::ifstream in(out / "keep.mp4");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "precious");
    expect_clean_folder({"keep.mp4"});
}

TEST_F(RenderJob, CancelAndReplace) {
    auto& m = media();
    auto p = rt::make_project();
    p.media_pool = {rt::item("ph", m.photo, "photo", 0)};
    p.timeline.video_track = {rt::clip("ph", 0, 3600 * 1000)};  // an hour: never finishes in a test
    std::ofstream(out / "long.mp4") << "old";

    auto first = render::render_start(rec, request(p, "long.mp4"));
    ASSERT_TRUE(first.ok()) << first.error();
    render::cancel_job("some-other-id");  // another id changes nothing
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(rec.wait_done(first.value(), 0s).is_null());
    render::cancel_job(first.value());
    auto done = rec.wait_done(first.value());
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["error"], "Render cancelled.");
    render::wait_for_jobs();
    std::ifstream in(out / "long.mp4");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old");

    // A new render stops the one it replaces.
    auto a = render::render_start(rec, request(p, "a.mp4"));
    ASSERT_TRUE(a.ok());
    auto short_show = show();
    auto b = render::render_start(rec, request(short_show, "b.mp4"));
    ASSERT_TRUE(b.ok());
    auto a_done = rec.wait_done(a.value());
    ASSERT_FALSE(a_done.is_null());
    EXPECT_EQ(a_done["error"], "The render was replaced by a newer one.");
    auto b_done = rec.wait_done(b.value());
    EXPECT_TRUE(b_done["error"].is_null()) << b_done["error"];
    render::wait_for_jobs();
    expect_clean_folder({"long.mp4", "b.mp4"});
}

TEST_F(RenderJob, QuittingStopsTheRunningRender) {
    auto& m = media();
    auto p = rt::make_project();
    p.media_pool = {rt::item("ph", m.photo, "photo", 0)};
    p.timeline.video_track = {rt::clip("ph", 0, 3600 * 1000)};
    auto id = render::render_start(rec, request(p, "quit.mp4"));
    ASSERT_TRUE(id.ok());
    platform::quit_hooks();  // what the window shell runs when the program quits
    // Quitting kills ffmpeg; however busy the machine, the render then ends as cancelled.
    auto done = rec.wait_done(id.value());
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["error"], "Render cancelled.");
    expect_clean_folder({});
}

TEST_F(RenderJob, StalledFfmpegIsStoppedByTheWatchdog) {
    // Only the watchdog words it so; a stand-in left alone would end after a minute with another error.
    auto e = error_through_stand_in("echo 'out_time_us=1000'\nexec sleep 60\n", 1s);
    // The stand-in opened none of its inputs: the first is the one being waited for.
    EXPECT_EQ(
        e,
        "ffmpeg made no progress for 1 second while reading “v2.mp4”, so the render was stopped. A file that never ends (a pipe or a device) or a "
        "network folder that stopped answering does this.");
}

// A run that says it can't write has failed then: the render ends with that cause, without
// waiting for the run to exit or for the watchdog (the stand-in would sleep a minute).
TEST_F(RenderJob, ARunThatCantWriteEndsTheRenderWithItsOwnCause) {
    auto e = error_through_stand_in(
        "echo 'out_time_us=1000'\n"
        "echo '[mp4 @ 0x55d1] Error writing packet: No space left on device' >&2\n"
        "exec sleep 60\n",
        120s, "film.mp4");
    EXPECT_EQ(e.rfind("The disk is full: \xE2\x80\x9C" + (out / "film.mp4").string() +
                          "\xE2\x80\x9D could not be written. Free some space and render again.",
                      0),
              0u)
        << e;
    EXPECT_EQ(e.find("made no progress"), std::string::npos) << e;
    expect_clean_folder({});
}

// ffmpeg's words about writing are read once, as the run says them, and their kind goes on with
// the run: a quota is a full disk, a read-only disk is named, and the cause holds even when many
// lines follow the words (past what the error tail keeps) and the run exits on its own.
TEST_F(RenderJob, WhatARunSaysAboutWritingIsTheRendersCause) {
    const std::string full = "The disk is full: \xE2\x80\x9C" + (out / "film.mp4").string() +
                             "\xE2\x80\x9D could not be written. Free some space and render again.";
    const std::string read_only = "Can't write to \xE2\x80\x9C" + (out / "film.mp4").string() +
                                  "\xE2\x80\x9D: the disk is read-only.";
    const std::string many_lines =
        "i=0; while [ $i -lt 400 ]; do echo \"frame $i: one of ffmpeg's other lines\" >&2; i=$((i+1)); done\n";
    const struct {
        const char* name;
        std::string body, lead;
    } cases[] = {
        {"quota",
         "echo 'out_time_us=1000'\necho 'av_interleaved_write_frame(): Disk quota exceeded' >&2\nexec sleep 60\n",
         full},
        {"read-only", "echo 'out_time_us=1000'\necho '[mp4 @ 0x55d1] Read-only file system' >&2\nexec sleep 60\n",
         read_only},
        {"words far back",
         "echo '[mp4 @ 0x55d1] Error writing packet: No space left on device' >&2\n" + many_lines + "exit 1\n", full},
    };
    for (const auto& c : cases) {
        auto e = error_through_stand_in(c.body, 120s, "film.mp4");
        EXPECT_EQ(e.rfind(c.lead, 0), 0u) << c.name << ": " << e;
    }
}

// The watchdog speaks only for a run that does nothing: one that computes for longer than the
// limit without reporting progress (a loaded machine, a long decode) is not stopped as stalled.
TEST_F(RenderJob, ABusyRunIsNotTakenForAStalledOne) {
    auto e = error_through_stand_in(
        "echo 'out_time_us=1000'\n"
        "i=0; while [ $i -lt 1500000 ]; do i=$((i+1)); done\n"
        "echo 'done computing' >&2\nexit 3\n",
        1s, "film.mp4");
    EXPECT_EQ(e.find("made no progress"), std::string::npos) << e;
    EXPECT_NE(e.find("done computing"), std::string::npos) << e;  // it ran to its own end
}

// The output folder removed while ffmpeg writes in it: said as that, not as a working file.
TEST_F(RenderJob, AnOutputFolderRemovedMidRenderIsSaidSo) {
    const auto folder = out / "Films";
    rt::fs::create_directories(folder);
    auto e = error_through_stand_in("rm -rf '" + folder.string() +
                                        "'\necho \"$(eval echo \\${$#}): No such file or directory\" >&2\nexit 1\n",
                                    120s, "Films/film.mp4");
    EXPECT_EQ(e, "The folder \xE2\x80\x9C" + folder.string() +
                     "\xE2\x80\x9D was removed while the video was rendering \xE2\x80\x94 put it back, "
                     "or choose another place, and render again.");
    expect_clean_folder({});
}

TEST_F(RenderJob, AnInputThatNeverEndsIsRefusedBeforeFfmpegStarts) {
    // A pipe given as media would leave ffmpeg waiting for a writer that never comes.
    const auto fifo = out / "stream.mov";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto p = rt::make_project();
    p.media_pool = {rt::item("v", media().video2s, "video", 2000), rt::item("f", fifo, "video", 2000)};
    p.media_pool[1].probe = project::MediaProbe{};
    p.media_pool[1].probe->v_codec = "h264";
    p.timeline.video_track = {rt::clip("v", 0, 1000), rt::clip("f", 0, 1000)};
    auto r = render::render_start(rec, request(p, "film.mp4"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "stream.mov is not a regular file \xE2\x80\x94 put a copy that opens at its place or remove its clip");
    expect_clean_folder({"stream.mov"});
}

TEST_F(RenderJob, FailuresOpenWithTheirCause) {
    auto p = show();
    p.timeline.fx_track.clear();
    // No ffmpeg at all is told apart from an ffmpeg without drawtext, with or without text clips.
    {
        rt::EnvVar v("VORN_FFMPEG", "/nonexistent/ffmpeg");
        const std::string missing =
            "ffmpeg could not be started (/nonexistent/ffmpeg): No such file or directory (os "
            "error 2). Install ffmpeg, or set VORN_FFMPEG to the program's path.";
        EXPECT_EQ(render::render_start(rec, request(p)).error(), missing);
        EXPECT_EQ(render::render_start(rec, request(show())).error(), missing);
    }
    // A folder that can't be written is refused before ffmpeg starts, naming the chosen file.
    const auto ro = out / "ro";
    rt::fs::create_directories(ro);
    std::string unmount;
    if (::geteuid() == 0) {
        if (std::system(("mount -t tmpfs -o ro,size=1m tmpfs '" + ro.string() + "' 2>/dev/null").c_str()) == 0)
            unmount = ro.string();
    } else {
        ::chmod(ro.c_str(), 0555);
    }
    if (::geteuid() != 0 || !unmount.empty()) {
        auto r = render::render_start(rec, {p, "test_tiny", (ro / "film.mp4").string()});
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error() == "Can't write to “" + (ro / "film.mp4").string() + "”: the disk is read-only." ||
                    r.error() == "Can't write to “" + (ro / "film.mp4").string() + "”: permission denied.")
            << r.error();
    }
    if (!unmount.empty()) (void)std::system(("umount '" + unmount + "'").c_str());
    ::chmod(ro.c_str(), 0755);
    EXPECT_EQ(render::render_start(rec, {p, "test_tiny", (out / "nowhere" / "film.mp4").string()}).error(),
              "Can't write to “" + (out / "nowhere" / "film.mp4").string() + "”: its folder does not exist.");

    // A disk that fills while ffmpeg writes: the cause first, ffmpeg's lines below it.
    const auto small = out / "small";
    rt::fs::create_directories(small);
    if (::geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=256k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount here";
    struct Unmount {
        std::string p;
        ~Unmount() { (void)std::system(("umount '" + p + "'").c_str()); }
    } um{small.string()};
    {
        std::ofstream fill(small / "filler", std::ios::binary);
        std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    auto id = render::render_start(rec, {p, "test_tiny", (small / "film.mp4").string()});
    ASSERT_TRUE(id.ok()) << id.error();
    auto done = rec.wait_done(id.value());
    ASSERT_TRUE(done["error"].is_string());
    std::string e = done["error"];
    const std::string lead = "The disk is full: “" + (small / "film.mp4").string() +
                             "” could not be written. Free some space and render again.\n\n";
    EXPECT_EQ(e.rfind(lead, 0), 0u) << e;
    EXPECT_NE(e.find("No space left on device"), std::string::npos) << e;
    EXPECT_EQ(e.find(".rendering-"), std::string::npos) << e;  // never the hidden working file
    EXPECT_FALSE(rt::fs::exists(small / "film.mp4"));
}

TEST_F(RenderJob, RefusedBeforeAnyRender) {
    auto& m = media();
    // The output names one of the inputs, through a hard link.
    auto p = show();
    auto link = out / "linked.mp4";
    rt::fs::create_hard_link(m.video2s, link);
    p.media_pool[0].path = link.string();
    auto other_name = out / "other-name.mp4";
    rt::fs::create_hard_link(m.video2s, other_name);
    for (const auto& target : {link, other_name}) {
        auto r = render::render_start(rec, {p, "test_tiny", target.string()});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(),
                  "The output file is one of this project's media files. Choose another name for the video.");
    }
    EXPECT_EQ(rt::fs::file_size(link), rt::fs::file_size(m.video2s));

    auto r = render::render_start(rec, {show(), "YouTube_1080p", (out / "x.mp4").string()});
    EXPECT_EQ(r.error(), "Unknown preset: YouTube_1080p");

    p = show();
    p.timeline.video_track.clear();
    r = render::render_start(rec, {p, "test_tiny", (out / "x.mp4").string()});
    EXPECT_EQ(r.error(), "Timeline is empty \xE2\x80\x94 add at least one clip.");

    {
        rt::EnvVar v("VORN_FFMPEG", "/nonexistent/ffmpeg");
        p = show();
        p.timeline.fx_track.clear();
        r = render::render_start(rec, {p, "test_tiny", (out / "x.mp4").string()});
        EXPECT_EQ(r.error().rfind("ffmpeg could not be started (/nonexistent/ffmpeg): ", 0), 0u) << r.error();
    }

    // Catalog beds: an expired sign-in gives the one sentence; other failures are the cache's own
    // sentence, which names the bed.
    project::MusicClip bed;
    bed.bed_id = "bed-7";
    p = show();
    p.timeline.music_track = {bed};
    // The kind decides, not the words.
    using audio_beds::BedError;
    for (auto [said, want] :
         {std::pair<BedError, std::string>{{BedError::Kind::SignInExpired, "Unauthorized", false},
                                           "Your sign-in has expired. Please sign out and sign "
                                           "in again to continue."},
          {BedError::other("disk full"), "The film's music bed can't be fetched: disk full"},
          {BedError::other("token expired (401)"), "The film's music bed can't be fetched: token expired (401)"},
          {BedError::named_bed("The music bed “Vows” could not be downloaded — disk full"),
           "The music bed “Vows” could not be downloaded — disk full"}}) {
        render::set_bed_cacher([said = said](AppHandle&, const std::string&) -> render::CachedBed {
            return Err{said};
        });
        r = render::render_start(rec, {p, "test_tiny", (out / "x.mp4").string()});
        EXPECT_EQ(r.error(), want);
    }
    render::set_bed_cacher([](AppHandle&, const std::string&) -> render::CachedBed { return media().tone.string(); });
    auto done = render(p, "bed.mp4");
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    expect_clean_folder({"linked.mp4", "other-name.mp4", "bed.mp4"});
}

TEST_F(RenderJob, TextCanBeDroppedWhenDrawtextIsMissing) {
    rt::TempDir d("nodt");
    auto script =
        rt::write_script(d / "ffmpeg",
                         "#!/bin/sh\nif [ \"$2\" = \"-filters\" ]; then echo ' ... null V->V Pass.'; exit 0; fi\n"
                         "exec " +
                             rt::ffmpeg() + " \"$@\"\n");
    rt::EnvVar v("VORN_FFMPEG", script.string());
    auto r = render::render_start(rec, request(show()));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("sudo apt install ffmpeg"), std::string::npos);
    rt::EnvVar skip("VORN_RENDER_SKIP_TEXT", "yes");
    auto done = render(show());
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
}

TEST_F(RenderJob, VeryLongGraphGoesThroughAScript) {
    auto& m = media();
    auto p = rt::make_project();
    p.media_pool = {rt::item("v", m.video2s, "video", 2000)};
    p.timeline.video_track = {rt::clip("v", 0, 500)};
    for (int i = 0; i < 700; ++i) {
        auto c = rt::text_clip("caption", "caption number " + std::to_string(i) + " with some words", i * 10, 10);
        c.payload->background = "subtle";
        c.payload->font_slug = "DejaVuSans";
        p.timeline.fx_track.push_back(c);
    }
    auto plan = render::build_ffmpeg_args(p, rt::tiny_preset(), "/x.mp4", {});
    ASSERT_TRUE(plan.ok());
    auto g = std::find(plan->args.begin(), plan->args.end(), "-filter_complex");
    ASSERT_GT((g + 1)->size(), 128u * 1024);
    auto done = render(p);
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    expect_media(out / "out.mp4", done["total_ms"], rt::tiny_preset(), "h264", "aac");
}

TEST_F(RenderJob, EveryRealPresetRenders) {
    auto& m = media();
    for (const auto& preset : render::render_presets()) {
        auto p = rt::make_project();
        p.media_pool = {rt::item("v", m.video2s, "video", 2000)};
        p.timeline.video_track = {rt::clip("v", 0, 1000)};
        auto name = preset.id + "." + preset.container;
        auto done = render(p, name, preset.id);
        ASSERT_FALSE(done.is_null());
        EXPECT_TRUE(done["error"].is_null()) << preset.id << ": " << done["error"];
        bool prores = preset.container == "mov";
        expect_media(out / name, 1000, preset, prores ? "prores" : "h264", prores ? "pcm_s16le" : "aac");
        if (!prores) continue;
        // In runs too: the mastering container holds the copied pictures and sound as they are.
        p.timeline.video_track.push_back(rt::clip("v", 0, 1000, "crossfade"));
        render::set_clips_per_run(1);
        done = render(p, "runs." + preset.container, preset.id);
        render::set_clips_per_run(render::kChosenClipsPerRun);
        ASSERT_FALSE(done.is_null());
        EXPECT_TRUE(done["error"].is_null()) << done["error"];
        expect_media(out / ("runs." + preset.container), 1400, preset, "prores", "pcm_s16le");
    }
}

TEST_F(RenderJob, LongTimelinesRenderInRunsThatMatchOneRun) {
    auto p = show();
    auto one = render(p, "one.mp4");
    ASSERT_TRUE(one["error"].is_null()) << one["error"];
    // Runs of two clips: the second run starts with a crossfade out of the first run's file.
    // Runs of three: the second run starts with a timed join as well, after a cut inside the first.
    for (std::size_t n : {2u, 3u}) {
        render::set_clips_per_run(n);
        auto name = "runs" + std::to_string(n) + ".mp4";
        auto done = render(p, name);
        render::set_clips_per_run(render::kChosenClipsPerRun);
        ASSERT_FALSE(done.is_null());
        EXPECT_TRUE(done["error"].is_null()) << done["error"];
        EXPECT_EQ(done["total_ms"], one["total_ms"]);
        expect_media(out / name, done["total_ms"], rt::tiny_preset(), "h264", "aac");
        auto r = platform::run_capture(rt::ffmpeg(),
                                       {"-hide_banner", "-i", (out / "one.mp4").string(), "-i", (out / name).string(),
                                        "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"});
        ASSERT_TRUE(r.ok());
        // The same frames (only the final lossy encode may tell them apart a little); a wrong,
        // missing or repeated clip, or a join a frame off, differs far more.
        EXPECT_EQ(rt::frame_lumas(out / name).size(), rt::frame_lumas(out / "one.mp4").size());
        auto at = r->err.find("min:");
        ASSERT_NE(at, std::string::npos) << r->err;
        double worst = std::stod(r->err.substr(at + 4));
        EXPECT_GT(worst, 35.0) << r->err.substr(r->err.find("PSNR"), 120);
        // The same sound: clip sound, joins and music in their places.
        auto a = rt::sound_samples(out / "one.mp4"), b = rt::sound_samples(out / name);
        ASSERT_GT(a.size(), 8000u * 3);
        EXPECT_NEAR(static_cast<double>(b.size()), static_cast<double>(a.size()), 8000 * 0.07);
        double signal = 0, diff = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            signal += double(a[i]) * a[i], diff += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        EXPECT_GT(signal, 0.0);
        EXPECT_LT(diff, signal * 0.01) << "sound differs from the single run's";
        // In stereo at 48 kHz like the single run, not in the music's own layout and rate.
        auto pr = rt::probe(out / name);
        auto* sa = pr.stream("audio");
        ASSERT_TRUE(sa);
        EXPECT_EQ((*sa)["channels"], 2);
        EXPECT_EQ((*sa)["sample_rate"], "48000");
    }
    expect_clean_folder({"one.mp4", "runs2.mp4", "runs3.mp4"});
}

// A long film on 16 cores: six runs of clips go at once from the first run's start until too
// few are left to fill the places, and a run that ends gives its place at once, without a probe
// of what it made. Each run of clips (a stand-in around the real ffmpeg) holds until the five
// runs after it have started, so six must go side by side for any of them to end; the order of
// the log, not the pace of the machine, tells.
TEST_F(RenderJob, PlacesStayFilledUntilTheRampDown) {
    rt::TempDir d("places");
    const auto log = d / "log", starts = d / "starts";
    auto p = rt::make_project();
    p.media_pool = {rt::item("v", media().video2s, "video", 2000)};
    for (int i = 0; i < 40; ++i) p.timeline.video_track.push_back(rt::clip("v", 0, 1000));
    render::set_render_cores(16);
    render::set_clips_per_run(render::kChosenClipsPerRun);
    // The runs of clips the render plans for 16 cores.
    const auto preset = rt::tiny_preset();
    auto shape = render::shape_runs(16, 3072, render::build_segments(p), preset);
    auto planned = render::build_render_passes(p, preset, "/o.mp4", {}, "/w", shape.clips_per_run, {},
                                               shape.encoder_threads);
    ASSERT_TRUE(planned.ok());
    std::size_t pictures = 0;
    for (const auto& pass : planned->passes) pictures += pass.picture ? 1 : 0;
    ASSERT_GE(pictures, 6u);
    // Small frames: the memory allows a place for every three cores.
    const std::size_t places = shape.places;
    ASSERT_EQ(places, 6u);
    const std::string total = std::to_string(pictures);
    auto ffmpeg = rt::write_script(d / "ffmpeg",
                                   "#!/bin/sh\nfor last; do :; done\nn=$(basename \"$last\")\n"
                                   "case \"$n\" in part*.nut) ;; *) exec " +
                                       rt::ffmpeg() +
                                       " \"$@\";; esac\n"
                                       "echo \"$n\" >> '" +
                                       starts.string() + "'\necho \"start $n\" >> '" + log.string() +
                                       "'\n"
                                       "k=$(grep -nx \"$n\" '" +
                                       starts.string() +
                                       "' | cut -d: -f1)\n"
                                       "want=$((k + " +
                                       std::to_string(places - 1) + ")); [ $want -gt " + total + " ] && want=" + total +
                                       "\n"
                                       // Only a guard against a hang: a render that keeps its places never meets it.
                                       "i=0\nwhile [ $(wc -l < '" +
                                       starts.string() +
                                       "') -lt $want ]; do\n"
                                       "  i=$((i + 1)); [ $i -gt 1200 ] && { echo \"gave up $n\" >> '" +
                                       log.string() +
                                       "'; break; }\n"
                                       "  sleep 0.05\ndone\n" +
                                       rt::ffmpeg() + " \"$@\"\nrc=$?\necho \"end $n\" >> '" + log.string() +
                                       "'\nexit $rc\n");
    auto ffprobe = rt::write_script(d / "ffprobe", "#!/bin/sh\necho probe >> '" + log.string() + "'\nexec " +
                                                       platform::locate_ffprobe() + " \"$@\"\n");
    rt::EnvVar use_ffmpeg("VORN_FFMPEG", ffmpeg.string());
    rt::EnvVar use_ffprobe("VORN_FFPROBE", ffprobe.string());
    auto done = render(p, "places.mp4");
    ASSERT_FALSE(done.is_null());
    EXPECT_TRUE(done["error"].is_null()) << done["error"];

    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t going = 0, most = 0, started = 0, ended = 0;
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("gave up", 0), std::string::npos) << line;
        if (line.rfind("start ", 0) == 0) ++started, most = std::max(most, ++going);
        if (line.rfind("end ", 0) == 0) {
            --going, ++ended;
            // Until the ramp-down, a run ends only with every place going.
            if (started < pictures) {
                EXPECT_GE(going + 1, places) << "run " << ended << " ended with fewer going";
            }
        }
        // Probes come before the first run of clips (the items without one) or after the last.
        if (line == "probe") {
            EXPECT_TRUE(started == 0 || ended == pictures) << "a probe while runs go";
        }
    }
    EXPECT_EQ(started, pictures);
    EXPECT_EQ(ended, pictures);
    EXPECT_GE(most, places);
    expect_media(out / "places.mp4", done["total_ms"], preset, "h264", "aac");
}

// ffmpeg exiting 0 is not enough: a file without picture or sound, of another size or length,
// gives an error naming what is wrong, and nothing is left behind.
TEST_F(RenderJob, SuccessOnlyWhenTheFileIsWhatWasAskedFor) {
    rt::TempDir d("check");
    struct Case {
        const char* what;
        const char* inputs;  // what the stand-in ffmpeg writes instead of the planned render
        const char* said;
    } cases[] = {
        {"no sound", "-f lavfi -i testsrc2=s=160x90:r=10:d=1.5", "it has no sound"},
        {"no picture", "-f lavfi -i sine=d=1.5", "it has no picture"},
        {"wrong size", "-f lavfi -i testsrc2=s=320x180:r=10:d=1.5 -f lavfi -i sine=d=1.5",
         "its picture is 320x180 instead of 160x90"},
        {"too short", "-f lavfi -i testsrc2=s=160x90:r=10:d=0.5 -f lavfi -i sine=d=0.5",
         "it lasts 0.500 s instead of 1.500 s"},
    };
    auto& m = media();
    auto p = rt::make_project();
    p.media_pool = {rt::item("v", m.video2s, "video", 2000)};
    p.timeline.video_track = {rt::clip("v", 0, 1500)};
    for (const auto& c : cases) {
        auto script = rt::write_script(d / "ffmpeg",
                                       std::string("#!/bin/bash\nout=\"${@: -1}\"\n") + rt::ffmpeg() + " -v error -y " +
                                           c.inputs + " -shortest -f mp4 \"${out#file:}\"\n" + "echo progress=end\n");
        rt::EnvVar v("VORN_FFMPEG", script.string());
        auto done = render(p, "checked.mp4");
        ASSERT_FALSE(done.is_null()) << c.what;
        ASSERT_TRUE(done["error"].is_string()) << c.what;
        std::string e = done["error"];
        EXPECT_EQ(e.rfind("The render did not give the video that was asked for: ", 0), 0u) << e;
        EXPECT_NE(e.find(c.said), std::string::npos) << c.what << ": " << e;
        expect_clean_folder({});
    }
}

// Items of older projects have no probe: each file is probed once, before ffmpeg starts, so a
// file without sound renders, and one that isn't media fails up front with its name.
TEST_F(RenderJob, ItemsWithoutAProbeAreProbedOncePerFile) {
    auto& m = media();
    rt::TempDir d("probe");
    auto log = d / "calls";
    auto script = rt::write_recording_script(d / "ffprobe", log, platform::locate_ffprobe());
    rt::EnvVar v("VORN_FFPROBE", script.string());
    auto p = rt::make_project();
    // The same silent file under two items, crossfaded (its sound would be read from an input of its own).
    p.media_pool = {rt::item("a", m.video1s_silent, "video", 1000), rt::item("b", m.video1s_silent, "video", 1000),
                    rt::item("unused", (d / "nothing.mp4").string(), "video", 1000)};
    p.timeline.video_track = {rt::clip("a", 0, 1000), rt::clip("b", 0, 1000, "crossfade")};
    auto done = render(p);
    ASSERT_FALSE(done.is_null());
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    expect_media(out / "out.mp4", 1400, rt::tiny_preset(), "h264", "aac");
    std::ifstream calls(log);
    std::string all((std::istreambuf_iterator<char>(calls)), {});
    // One look at the source (the other calls check the finished file).
    std::size_t looks = 0;
    for (std::size_t at = 0; (at = all.find("file:" + m.video1s_silent.string(), at)) != std::string::npos; ++at)
        ++looks;
    EXPECT_EQ(looks, 1u) << all;

    auto junk = d / "junk.mp4";
    std::ofstream(junk) << "not a video at all";
    p.media_pool.push_back(rt::item("j", junk.string(), "video", 1000));
    p.timeline.video_track.push_back(rt::clip("j", 0, 1000));
    // Probes are the render's first step: a file that reads as no media ends it by its name.
    auto r = render::render_start(rec, request(p, "junk-out.mp4"));
    ASSERT_TRUE(r.ok()) << r.error();
    auto failed = rec.wait_done(r.value(), 60s);
    ASSERT_TRUE(failed["error"].is_string()) << failed;
    const std::string said = failed["error"];
    EXPECT_EQ(
        said.rfind(
            "junk.mp4 can't be read as media \xE2\x80\x94 put a copy that opens at its place or remove its clip\n\n",
            0),
        0u)
        << said;
    expect_clean_folder({"out.mp4"});
}

// A child started with kill_with_parent dies with the thread that started it.
TEST(RenderProcess, TiedChildDiesWithItsParentThread) {
    platform::Child child;
    std::thread([&] {
        platform::SpawnOptions o;
        o.kill_with_parent = true;
        o.pipe_stdout = o.pipe_stderr = false;
        auto c = platform::Child::spawn("sleep", {"30"}, o);
        ASSERT_TRUE(c.ok()) << c.error();
        child = *c;
    }).join();
    auto start = std::chrono::steady_clock::now();
    auto st = child.wait();
    EXPECT_EQ(st.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    platform::SpawnOptions o;
    o.kill_with_parent = true;
    auto missing = platform::Child::spawn("/nonexistent/prog", {}, o);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto slow = platform::run_capture_for("sleep", {"30"}, 300ms);
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error(), "timed out after 0 s");
}

// After the program is killed, its ffmpeg dies too, and the next render into the same folder
// removes what was left; a render still running elsewhere keeps its files.
TEST_F(RenderJob, KilledProgramLeavesNoFfmpegAndItsLeftoversAreRemoved) {
    auto& m = media();
    auto p = rt::make_project();
    p.created_at = p.updated_at = "2026-01-01T00:00:00+00:00";
    p.media_pool = {rt::item("ph", m.photo, "photo", 0)};
    p.timeline.video_track = {rt::clip("ph", 0, 3600 * 1000)};  // never finishes in a test
    nlohmann::json req = {{"project", nlohmann::json::parse(json::to_compact(p))},
                          {"preset_id", "youtube_1080p"},
                          {"out_path", (out / "film.mp4").string()}};
    auto input = out / "in.fifo";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    // Opened for both ends, so that opening it in vorn-invoke never blocks; kept open, so that
    // vorn-invoke waits for more input.
    int feed = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    platform::SpawnOptions quiet;
    quiet.pipe_stdout = quiet.pipe_stderr = false;
    quiet.stdin_path = input.string();
    auto invoke = platform::Child::spawn(VORN_INVOKE_PATH, {}, quiet);
    ASSERT_TRUE(invoke.ok()) << invoke.error();
    {
        std::string line = nlohmann::json{{"id", 1}, {"cmd", "render_start"}, {"args", {{"req", req}}}}.dump() + "\n";
        ASSERT_EQ(::write(feed, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        // The ffmpeg runs of this render (of this test's folder only: other tests render too).
        const std::string mark = (out / ".film.rendering-").string();
        auto ffmpegs = [&] {
            std::vector<pid_t> found;
            std::error_code ec;
            for (rt::fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
                std::string cmd = platform::read_proc_text(it->path() / "cmdline");
                if (cmd.find(mark) != std::string::npos && cmd.find("vorn-invoke") == std::string::npos)
                    found.push_back(std::atoi(it->path().filename().c_str()));
            }
            return found;
        };
        // Wait until ffmpeg runs (however busy the machine; the deadline only guards a hang).
        const auto guard = std::chrono::steady_clock::now() + 300s;
        while (ffmpegs().empty() && std::chrono::steady_clock::now() < guard) std::this_thread::sleep_for(20ms);
        ASSERT_FALSE(ffmpegs().empty());
        ::kill(invoke->pid(), SIGKILL);
        invoke->wait();
        // Every run of the killed render must end, not just the one seen first: a run started
        // just before the kill may still be on its way.
        while (!ffmpegs().empty() && std::chrono::steady_clock::now() < guard) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(ffmpegs().empty()) << "ffmpeg outlived the program";
    }
    // And the lock on the hidden output with them: a child forked just before the kill holds a
    // copy of it until it is gone. Taking the lock waits for exactly that, then gives it back.
    for (const auto& e : rt::fs::directory_iterator(out.path)) {
        auto name = e.path().filename().string();
        if (name.rfind(".film.rendering-", 0) != 0 || !e.is_regular_file()) continue;
        int held = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        ::close(held);
    }
    ::close(feed);
    rt::fs::remove(input);
    // A leftover ".parts" folder, and the files of a render that is still running (its lock held).
    rt::fs::create_directory(out / ".film.rendering-0badc0de.parts");
    std::ofstream(out / ".film.rendering-0badc0de.parts" / "part0.mkv") << "x";
    auto live = out / ".other.rendering-12345678.mp4";
    std::ofstream(live) << "busy";
    rt::fs::create_directory(out / ".other.rendering-12345678.parts");
    int fd = ::open(live.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::ofstream(out / ".notes.rendering-later.txt") << "not ours";
    bool left = false;
    for (const auto& e : rt::fs::directory_iterator(out.path))
        left = left || e.path().filename().string().rfind(".film.rendering-", 0) == 0;
    EXPECT_TRUE(left);

    p.timeline.video_track = {rt::clip("ph", 0, 500)};
    auto done = render(p, "film.mp4");
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    ::close(fd);
    expect_clean_folder({"film.mp4", ".other.rendering-12345678.mp4", ".other.rendering-12345678.parts",
                         ".notes.rendering-later.txt"});
}
