// A render that needs a file of the user's that is gone, or that can't be read, says so by the
// user's name of the file, first; no text names a hidden working file.
#include <sys/stat.h>

#include <fstream>

#include "render/helpers.hpp"
#include "render/input_checks.hpp"
#include "render/job/job.hpp"
#include "render/job/picture_stop.hpp"
#include "render/plan/plan.hpp"
#include "render/render.hpp"

using namespace vorn;
using namespace std::chrono_literals;

namespace {

// Ids as the import makes them: the file in the media folder carries the id's first 8 hex digits.
constexpr const char* kPhotoId = "1a2b3c4d-0000-4000-8000-000000000001";
constexpr const char* kClipId = "5e6f7a8b-0000-4000-8000-000000000002";
constexpr const char* kSongId = "9c0d1e2f-0000-4000-8000-000000000003";

void expect_no_working_name(const std::string& text) {
    for (const char* hidden : {".rendering-", ".parts", ".yuv", ".ffconcat", ".nut", "vorn-graph-"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in: " << text;
}

std::size_t lines_after_sentence(const std::string& text) {
    auto at = text.find("\n\n");
    if (at == std::string::npos) return 0;
    std::size_t n = 0;
    for (auto i = at + 2; i < text.size(); ++i) n += text[i] == '\n';
    return n;
}

class InputErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { render::add_private_preset(rt::tiny_preset()); }
    void SetUp() override {
        good_photo = media / "good.jpg";
        good_clip = media / "clip.mp4";
        song = media / "song-9c0d1e2f.m4a";
        rt::make_photo(good_photo);
        rt::make_video(good_clip, 1.0);
        rt::make_audio(song, 2.0);
        render::set_bed_namer([](const std::string&) { return std::optional<std::string>(); });
    }
    void TearDown() override {
        render::wait_for_jobs();
        render::set_clips_per_run(render::kChosenClipsPerRun);
        render::set_bed_cacher([](AppHandle&, const std::string&) -> render::CachedBed {
            return Err{audio_beds::BedError::other("no backend")};
        });
    }

    rt::TempDir media{"media"};
    rt::TempDir out{"out"};
    rt::fs::path good_photo, good_clip, song;
    rt::Recorder rec;

    project::Project film(const std::string& photo, const std::string& clip) {
        auto p = rt::make_project();
        p.media_pool = {rt::item(kPhotoId, photo, "photo", 0), rt::item(kClipId, clip, "video", 1000),
                        rt::item(kSongId, song.string(), "audio", 2000)};
        p.timeline.video_track = {rt::clip(kPhotoId, 0, 1000), rt::clip(kClipId, 0, 1000, "crossfade")};
        project::MusicClip m;
        m.media_id = kSongId;
        p.timeline.music_track = {m};
        return p;
    }

    nlohmann::json render(const project::Project& p) {
        auto id = render::render_start(rec, {p, "test_tiny", (out / "film.mp4").string()});
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        if (!id.ok()) return {};
        return rec.wait_done(id.value());
    }
};

}  // namespace

TEST(InputNames, TheUsersNameOfAPoolFile) {
    struct Case {
        const char* id;
        const char* path;
        std::optional<std::string> source_name;
        const char* name;
    } cases[] = {
        {"25ae1ef1-aaaa-4bbb-8ccc-000000000000", "/m/first dance-25ae1ef1.mov", {}, "first dance.mov"},
        {"25AE1EF1-aaaa-4bbb-8ccc-000000000000", "/m/IMG_0003-25ae1ef1.jpg", {}, "IMG_0003.jpg"},
        {"25ae1ef1-aaaa-4bbb-8ccc-000000000000", "/m/IMG_0003.jpg", {}, "IMG_0003.jpg"},  // left in place
        {"25ae1ef1-aaaa-4bbb-8ccc-000000000000", "/m/25ae1ef1.jpg", {}, "25ae1ef1.jpg"},  // nothing before the id
        {"25ae1ef1-aaaa-4bbb-8ccc-000000000000", "/m/notes-25ae1ef1", {}, "notes"},       // no extension
        {"ph", "/m/p-ph.jpg", {}, "p-ph.jpg"},                                            // not an imported id
        {"25ae1ef1-aaaa-4bbb-8ccc-000000000000", "/m/IMG_0042-25ae1ef1.jpg", "IMG_0042.HEIC", "IMG_0042.HEIC"},
        {"25ae1ef1-aaaa-4bbb-8ccc-000000000000", "/m/IMG_0042-25ae1ef1.jpg", "  ", "IMG_0042.jpg"},
    };
    for (const auto& c : cases) {
        auto item = rt::item(c.id, c.path, "photo", 0);
        item.source_name = c.source_name;
        EXPECT_EQ(render::user_file_name(item), c.name) << c.path;
    }
}

// Where a film's picture stops, the clip due there is named by the user's file and its in point;
// inside a crossfade, the clip coming in.
TEST(PictureStop, NamesTheClipDueWhereThePictureStops) {
    auto p = rt::make_project();
    p.media_pool = {rt::item("k", "/m/IMG_0001.jpg", "photo", 0), rt::item("a", "/m/gop20s.MTS", "video", 45000),
                    rt::item("b", "/m/gop12s.MTS", "video", 45000)};
    p.timeline.video_track = {rt::clip("k", 0, 1000), rt::clip("gone", 0, 1000), rt::clip("a", 15000, 20000),
                              rt::clip("b", 23000, 26000, "crossfade")};
    const auto clips = render::clips_in_film(p);
    ASSERT_EQ(clips.size(), 3u);
    const struct {
        std::uint64_t at_ms;
        const char* sentence;
    } cases[] = {
        {0, "The photo “IMG_0001.jpg” gave no picture."},
        {500, "The picture stops in the photo “IMG_0001.jpg”."},
        {980, "The clip of “gop20s.MTS” from 15.000 s gave no picture."},  // a frame short of its start
        {3000, "The picture stops in the clip of “gop20s.MTS” from 15.000 s."},
        {5400, "The clip of “gop12s.MTS” from 23.000 s gave no picture."},  // at the crossfade
        {7000, "The picture stops in the clip of “gop12s.MTS” from 23.000 s."},
    };
    for (const auto& c : cases) EXPECT_EQ(render::picture_stop_sentence(clips, c.at_ms), c.sentence) << c.at_ms;
}

// Every file the film reads is looked at before anything runs; each that can't be read is named
// by the user's name, once, in one sentence of its own.
TEST_F(InputErrors, FilesThatCantBeReadAreNamedBeforeAnythingRuns) {
    rt::TempDir d("stand-in");
    auto calls = d / "calls";
    auto script = rt::write_recording_script(d / "ffmpeg", calls, rt::ffmpeg());
    rt::EnvVar v("VORN_FFMPEG", script.string());
    auto empty = media / "IMG_0005-1a2b3c4d.jpg";
    std::ofstream(empty).close();
    auto folder = media / "IMG_0006-1a2b3c4d.jpg";
    rt::fs::create_directory(folder);
    auto fifo = media / "live-5e6f7a8b.mov";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string moved = (media / "IMG_0003-1a2b3c4d.jpg").string();

    struct Case {
        const char* what;
        std::function<void(project::Project&)> change;
        std::string said;
    } cases[] = {
        {"a photo moved away", [&](project::Project& p) { p.media_pool[0].path = moved; },
         "IMG_0003.jpg is missing \xE2\x80\x94 put the file back at its place or remove its clip"},
        {"a photo and a clip moved away, each named once",
         [&](project::Project& p) {
             p.media_pool[0].path = moved;
             p.media_pool[1].path = (media / "dance-5e6f7a8b.mp4").string();
             p.timeline.video_track.push_back(rt::clip(kPhotoId, 0, 500));
         },
         "IMG_0003.jpg is missing \xE2\x80\x94 put the file back at its place or remove its clip\n"
         "dance.mp4 is missing \xE2\x80\x94 put the file back at its place or remove its clip"},
        {"a converted photo by the user's own name",
         [&](project::Project& p) {
             p.media_pool[0].path = moved;
             p.media_pool[0].source_name = "IMG_0003.HEIC";
         },
         "IMG_0003.HEIC is missing \xE2\x80\x94 put the file back at its place or remove its clip"},
        {"an empty file", [&](project::Project& p) { p.media_pool[0].path = empty.string(); },
         "IMG_0005.jpg is empty \xE2\x80\x94 put a copy that opens at its place or remove its clip"},
        {"a folder in its place", [&](project::Project& p) { p.media_pool[0].path = folder.string(); },
         "IMG_0006.jpg is a folder, not a file \xE2\x80\x94 put a copy that opens at its place or remove its clip"},
        {"a pipe", [&](project::Project& p) { p.media_pool[1].path = fifo.string(); },
         "live.mov is not a regular file \xE2\x80\x94 put a copy that opens at its place or remove its clip"},
        {"the user's own music",
         [&](project::Project& p) { p.media_pool[2].path = (media / "gone-9c0d1e2f.m4a").string(); },
         "The music \xE2\x80\x9Cgone.m4a\xE2\x80\x9D is missing \xE2\x80\x94 put the file back at its place or choose other music"},
    };
    bool cached = false;
    render::set_bed_cacher([&](AppHandle&, const std::string&) -> render::CachedBed {
        cached = true;
        return song.string();
    });
    for (const auto& c : cases) {
        auto p = film(good_photo.string(), good_clip.string());
        project::MusicClip bed;  // a catalog bed on a later music clip: not fetched for a film that can't be made
        bed.bed_id = "b7";
        p.timeline.music_track.push_back(bed);
        c.change(p);
        auto r = render::render_start(rec, {p, "test_tiny", (out / "film.mp4").string()});
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.said) << c.what;
        EXPECT_FALSE(cached) << c.what;
    }
    EXPECT_FALSE(rt::fs::exists(calls)) << "ffmpeg was started";
    EXPECT_TRUE(rt::fs::is_empty(out.path));

    // A catalog bed is looked at once it is local: by its name when the catalog knows it.
    auto p = film(good_photo.string(), good_clip.string());
    project::MusicClip bed;
    bed.bed_id = "b7";
    p.timeline.music_track = {bed};
    render::set_bed_cacher([&](AppHandle&, const std::string&) -> render::CachedBed { return folder.string(); });
    render::set_bed_namer([](const std::string& id) {
        return id == "b7" ? std::optional<std::string>("Golden Hour") : std::nullopt;
    });
    auto r = render::render_start(rec, {p, "test_tiny", (out / "film.mp4").string()});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "The music \xE2\x80\x9CGolden Hour\xE2\x80\x9D is a folder, not a file \xE2\x80\x94 choose other music");
    render::set_bed_namer([](const std::string&) { return std::optional<std::string>(); });
    r = render::render_start(rec, {p, "test_tiny", (out / "film.mp4").string()});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(
        r.error(),
        "The music \xE2\x80\x9CIMG_0006-1a2b3c4d.jpg\xE2\x80\x9D is a folder, not a file \xE2\x80\x94 choose other music");
    EXPECT_FALSE(rt::fs::exists(calls)) << "ffmpeg was started";
}

TEST(VideoFrames, CameraFootageIsTakenAndNoMore) {
    struct Case {
        std::uint64_t w, h;
        const char* said;  // null: taken
    } cases[] = {
        {7680, 4320, nullptr},   // 8K
        {8192, 4320, nullptr},   // DCI 8K
        {11520, 5760, nullptr},  // 360-degree 11K
        {8192, 8192, nullptr},
        {8193, 8192,
         "a.mp4 has frames of 8193x8192 (67 megapixels); videos up to 67 megapixels a frame are taken "
         "\xE2\x80\x94 import a smaller copy"},
        {65535, 65535,
         "a.mp4 has frames of 65535x65535 (4295 megapixels); videos up to 67 megapixels a frame are "
         "taken \xE2\x80\x94 import a smaller copy"},
    };
    for (const auto& c : cases) {
        auto refused = render::detail::video_frame_refusal("a.mp4", c.w, c.h);
        EXPECT_EQ(refused.has_value(), c.said != nullptr) << c.w << "x" << c.h;
        if (refused && c.said) {
            EXPECT_EQ(*refused, c.said);
        }
    }
}

// A video whose stream states frames no camera makes is named before any run decodes it: by its
// record, or by the probe the render makes of a file whose record is older.
TEST_F(InputErrors, AVideoStatingHugeFramesIsNamedBeforeAnyRun) {
    rt::TempDir d("stand-in");
    auto calls = d / "calls";
    auto script = rt::write_recording_script(d / "ffmpeg", calls, rt::ffmpeg());
    rt::EnvVar v("VORN_FFMPEG", script.string());
    // Two kilobytes stating frames of 12000x9000.
    const auto huge = media / "huge-5e6f7a8b.mp4";
    std::ofstream(huge, std::ios::binary) << "YUV4MPEG2 W12000 H9000 F25:1 Ip A1:1 C420jpeg\nFRAME\n"
                                          << std::string(2000, '\x10');
    auto stated = [](std::uint32_t w, std::uint32_t h) {
        project::MediaProbe probe;
        probe.width = w;
        probe.height = h;
        probe.v_codec = "h264";
        probe.field_order = "progressive";
        return probe;
    };
    const std::string said_16k =
        "clip.mp4 has frames of 16384x16384 (268 megapixels); videos up to 67 megapixels a frame are taken "
        "\xE2\x80\x94 import a smaller copy";
    const std::string said_huge =
        "huge.mp4 has frames of 12000x9000 (108 megapixels); videos up to 67 megapixels a frame are taken "
        "\xE2\x80\x94 import a smaller copy";
    struct Case {
        const char* what;
        std::function<void(project::MediaPoolItem&)> change;
        std::string said;
    } cases[] = {
        {"its record's probe", [&](project::MediaPoolItem& m) { m.probe = stated(16384, 16384); }, said_16k},
        {"its record's size",
         [&](project::MediaPoolItem& m) {
             m.width = 16384;
             m.height = 16384;
         },
         said_16k},
        {"the file's probe, without a record of one", [&](project::MediaPoolItem& m) { m.path = huge.string(); },
         said_huge},
        {"the file's probe, under an older record that says less",
         [&](project::MediaPoolItem& m) {
             m.path = huge.string();
             m.probe = stated(1920, 1080);
             m.probe->field_order.reset();
         },
         said_huge},
    };
    for (const auto& c : cases) {
        auto p = film(good_photo.string(), good_clip.string());
        c.change(p.media_pool[1]);
        auto r = render::render_start(rec, {p, "test_tiny", (out / "film.mp4").string()});
        // A size the record states is refused at once; one only the file states, by the probe that
        // is the render's first step, as its last event.
        std::string said = r.ok() ? std::string() : r.error();
        if (r.ok()) {
            auto done = rec.wait_done(r.value(), 60s);
            if (done["error"].is_string()) said = done["error"];
        }
        EXPECT_EQ(said, c.said) << c.what;
    }
    EXPECT_FALSE(rt::fs::exists(calls)) << "ffmpeg was started";
    EXPECT_TRUE(rt::fs::is_empty(out.path));
}

// A stream whose picture grows mid-file (640x360 for 2 s, then 12000x9000) passes every check of
// its stated size; its decoder stops at the first large frame, and the render fails by the clip's
// file name and the frame size, alone or among other clips.
TEST_F(InputErrors, AStreamThatGrowsMidFileFailsByItsName) {
    rt::TempDir d("grows");
    const auto small = d / "small.ts", large = d / "large.ts", list = d / "list.txt";
    rt::run_ok({"-v",          "error", "-y", "-f",       "lavfi", "-i",      "testsrc2=s=640x360:r=25:d=2",
                "-f",          "lavfi", "-i", "sine=d=2", "-c:v",  "libx264", "-preset",
                "ultrafast",   "-g",    "25", "-c:a",     "aac",   "-f",      "mpegts",
                small.string()});
    rt::run_ok(
        {"-v",        "error", "-y",  "-f",         "lavfi",  "-i",          "color=c=gray:s=12000x9000:r=25:d=0.2",
         "-f",        "lavfi", "-i",  "sine=d=0.2", "-c:v",   "libx264",     "-preset",
         "ultrafast", "-c:a",  "aac", "-f",         "mpegts", large.string()});
    std::ofstream(list) << "file '" << small.string() << "'\nfile '" << large.string() << "'\n";
    const std::string id = "7d8e9f00-0000-4000-8000-000000000004";
    const auto grown = media / "Party-7d8e9f00.ts";
    rt::run_ok({"-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", grown.string()});

    project::MediaProbe stated;
    stated.format = "mpegts";
    stated.v_codec = "h264";
    stated.a_codec = "aac";
    stated.width = 640;
    stated.height = 360;
    stated.fps = 25;
    stated.field_order = "progressive";
    // The size as the decoder met it (its coded width is a whole number of blocks).
    const std::string said =
        "Party.ts has frames of 12032x9000 (108 megapixels); videos up to 67 megapixels a frame are taken "
        "\xE2\x80\x94 import a smaller copy, or remove its clip";
    for (std::size_t per_run : {render::kClipsPerRun, std::size_t{1}}) {
        SCOPED_TRACE(per_run);
        render::set_clips_per_run(per_run);
        auto p = film(good_photo.string(), good_clip.string());
        p.media_pool.push_back(rt::item(id, grown.string(), "video", 2200));
        p.media_pool.back().probe = stated;
        p.timeline.video_track.push_back(rt::clip(id, 0, 2200));
        auto done = render(p);
        ASSERT_TRUE(done["error"].is_string()) << done;
        const std::string e = done["error"];
        EXPECT_EQ(e.rfind(said, 0), 0u) << e;
        expect_no_working_name(e);
        EXPECT_TRUE(rt::fs::is_empty(out.path));
    }
}

// A file that is there but does not decode fails in ffmpeg: the sentence names it, a few of
// ffmpeg's lines follow, and neither names a working file; in one run or in several.
TEST_F(InputErrors, AFileThatDoesNotDecodeIsNamedFirst) {
    auto broken = media / "broken-1a2b3c4d.jpg";
    std::ofstream(broken, std::ios::binary) << std::string("\xFF\xD8", 2) << std::string(600, 'j');
    auto junk_bed = media / "b7.3.m4a";
    {
        std::ofstream f(junk_bed, std::ios::binary);
        for (int i = 0; i < 4000; ++i) f.put(static_cast<char>((i * 7919) % 251));
    }
    for (std::size_t per_run : {render::kClipsPerRun, std::size_t{1}}) {
        render::set_clips_per_run(per_run);
        SCOPED_TRACE("clips per run " + std::to_string(per_run));
        auto p = film(broken.string(), good_clip.string());
        p.timeline.video_track.push_back(rt::clip(kClipId, 0, 500));
        auto done = render(p);
        ASSERT_TRUE(done["error"].is_string());
        std::string e = done["error"];
        EXPECT_EQ(
            e.rfind("broken.jpg can't be read \xE2\x80\x94 put a copy that opens at its place or remove its clip\n\n",
                    0),
            0u)
            << e;
        expect_no_working_name(e);
        EXPECT_LE(lines_after_sentence(e), 5u) << e;

        // A catalog bed that does not decode, by the name it has in the catalog.
        p = film(good_photo.string(), good_clip.string());
        project::MusicClip bed;
        bed.bed_id = "b7";
        p.timeline.music_track = {bed};
        render::set_bed_cacher([&](AppHandle&, const std::string&) -> render::CachedBed { return junk_bed.string(); });
        render::set_bed_namer([](const std::string&) { return std::optional<std::string>("Golden Hour"); });
        done = render(p);
        ASSERT_TRUE(done["error"].is_string());
        e = done["error"];
        EXPECT_EQ(
            e.rfind("The music \xE2\x80\x9CGolden Hour\xE2\x80\x9D can't be read \xE2\x80\x94 choose other music\n\n",
                    0),
            0u)
            << e;
        expect_no_working_name(e);
        EXPECT_LE(lines_after_sentence(e), 5u) << e;
        EXPECT_FALSE(rt::fs::exists(out / "film.mp4"));
    }

    // Photos known to be readable share one decoder; when one of them is not after all, the run
    // gives fewer pictures than it was asked for, and which one failed is not told apart.
    render::set_clips_per_run(2);
    auto p = film(good_photo.string(), good_clip.string());
    p.media_pool.push_back(rt::item("7d8e9fa0-0000-4000-8000-000000000004", broken.string(), "photo", 0));
    for (auto* m : {&p.media_pool[0], &p.media_pool[3]}) m->width = 400, m->height = 300;
    p.timeline.video_track = {rt::clip(kPhotoId, 0, 1000), rt::clip("7d8e9fa0-0000-4000-8000-000000000004", 0, 1000),
                              rt::clip(kClipId, 0, 1000)};
    auto done = render(p);
    ASSERT_TRUE(done["error"].is_string());
    std::string e = done["error"];
    EXPECT_EQ(
        e.rfind(
            "One of these photos can't be read: good.jpg, broken-1a2b3c4d.jpg \xE2\x80\x94 put a copy that opens at its place or remove its clip",
            0),
        0u)
        << e;
    expect_no_working_name(e);
    for (const auto& f : rt::fs::directory_iterator(out.path)) ADD_FAILURE() << "left behind: " << f.path().filename();
}

// A clip whose picture gives out before its sound and its record say (here it stops 1 s past the
// in point) leaves the film short; the failure names that clip by the user's file and in point,
// whether the film is one run or a run of its own gives out.
TEST_F(InputErrors, AShortPictureNamesTheClipItStopsAt) {
    auto short_clip = media / "first dance-5e6f7a8b.mp4";
    rt::make_lavfi(short_clip, {"testsrc2=s=160x90:r=10:d=1.5", "sine=f=440:d=4"},
                   {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    auto p = film(good_photo.string(), short_clip.string());
    p.media_pool[1].duration_ms = 4000;
    p.timeline.video_track = {rt::clip(kPhotoId, 0, 1000), rt::clip(kClipId, 500, 3500)};
    for (std::size_t per_run : {render::kClipsPerRun, std::size_t{1}}) {
        render::set_clips_per_run(per_run);
        SCOPED_TRACE("clips per run " + std::to_string(per_run));
        auto done = render(p);
        ASSERT_TRUE(done["error"].is_string());
        std::string e = done["error"];
        EXPECT_EQ(e.rfind("The render did not give the video that was asked for: ", 0), 0u) << e;
        EXPECT_NE(e.find("The picture stops in the clip of “first dance.mp4” from 0.500 s."), std::string::npos) << e;
        expect_no_working_name(e);
        EXPECT_FALSE(rt::fs::exists(out / "film.mp4"));
    }
}

// What ffmpeg says is read for the input it blames, and cut down to a few lines the user can read.
TEST(InputErrorLines, BlameAndShortDetail) {
    render::JobSetup setup;
    setup.final_path = "/v/film.mp4";
    setup.temp_path = "/v/.film.rendering-0a1b2c3d.mp4";
    setup.work_dir = "/v/.film.rendering-0a1b2c3d.parts";
    setup.sources = {{"/m/IMG_0003-1a2b3c4d.jpg", {"IMG_0003.jpg", false}},
                     {"/v/.film.rendering-0a1b2c3d.parts/photo2.yuv", {"IMG_0003.jpg", false}},
                     {"/c/b7.3.m4a", {"Golden Hour", true}},
                     {"/m/clip.mp4", {"clip.mp4", false}}};
    const std::vector<std::string> args = {"-i",
                                           "file:/m/clip.mp4",
                                           "-f",
                                           "rawvideo",
                                           "-i",
                                           "file:/v/.film.rendering-0a1b2c3d.parts/photo2.yuv",
                                           "-stream_loop",
                                           "-1",
                                           "-i",
                                           "file:/c/b7.3.m4a",
                                           "file:/v/.film.rendering-0a1b2c3d.mp4"};
    struct Case {
        const char* lines;
        std::optional<std::string> blamed;
        bool gone;
    } cases[] = {
        {"file:/v/.film.rendering-0a1b2c3d.parts/photo2.yuv: No such file or directory\n",
         "/v/.film.rendering-0a1b2c3d.parts/photo2.yuv", true},
        {"[aac @ 0x5566] channel element 1.0 is not allocated\nError while decoding stream #2:0: Invalid data found "
         "when processing input\n",
         "/c/b7.3.m4a", false},
        {"file:/c/b7.3.m4a: Invalid data found when processing input\n", "/c/b7.3.m4a", false},
        {"Unknown encoder 'no_such_encoder'\n", std::nullopt, false},
        {"[mjpeg @ 0x1] No JPEG data found in image\n", std::nullopt, false},  // three inputs: which one is not told
    };
    for (const auto& c : cases) {
        auto got = render::failing_input(c.lines, args, setup.sources);
        ASSERT_EQ(got.has_value(), c.blamed.has_value()) << c.lines;
        if (!got) continue;
        EXPECT_EQ(got->path, *c.blamed) << c.lines;
        EXPECT_EQ(got->gone, c.gone) << c.lines;
    }
    // One input of the user's and words about an unreadable input: that input.
    auto one = render::failing_input("[mjpeg @ 0x1] No JPEG data found in image\n",
                                     {"-framerate", "10", "-i", "file:/m/IMG_0003-1a2b3c4d.jpg", "file:/x.yuv"},
                                     setup.sources);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->path, "/m/IMG_0003-1a2b3c4d.jpg");

    std::string raw;
    for (int i = 0; i < 25; ++i)
        raw +=
            "[mjpeg @ 0x55d0c1a2b3c0] No JPEG data found in image\nError while decoding stream #1:0: Invalid data "
            "found when processing input\n";
    raw += "[swscaler @ 0x5] deprecated pixel format used, make sure you did set range correctly\n";
    raw += "file:/v/.film.rendering-0a1b2c3d.parts/photo2.yuv: No such file or directory\n";
    raw += "Error opening output file:/v/.film.rendering-0a1b2c3d.mp4.\n";
    raw += "[concat @ 0x6] Impossible to open '/v/.film.rendering-0a1b2c3d.parts/part3.nut'\n";
    raw += "Could not open /tmp/vorn-graph-AbC123 for the graph\n";
    EXPECT_EQ(render::short_detail(raw, setup, 4),
              "Error while decoding stream #1:0: Invalid data found when processing input\n"
              "\xE2\x80\x9CIMG_0003.jpg\xE2\x80\x9D: No such file or directory\n"
              "Error opening output /v/film.mp4.\n"
              "[concat] Impossible to open 'a working file'\n");
    EXPECT_EQ(render::short_detail(raw, setup, 12).find("[mjpeg] No JPEG data found in image\n"), 0u);
}
