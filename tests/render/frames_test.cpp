// Which source pictures a render shows: the first frame of a clip is the source's frame at its
// in point, and clips whose in point lies at or past the end of their pictures still fill their
// planned length (and never hold up the joins after them).
#include <fstream>

#include "render/helpers.hpp"
#include "render/job/job.hpp"
#include "render/plan/plan.hpp"
#include "render/render.hpp"
#include "render/text/support.hpp"

using namespace vorn;
using namespace std::chrono_literals;

namespace {

render::RenderPreset frames_preset() {
    return {"test_frames", "Frames", "mp4", "libx264", 2000, "aac", 64, 160, 90, 30, false};
}

class RenderFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { render::add_private_preset(frames_preset()); }
    void SetUp() override { render::set_stall_limit(60s); }
    void TearDown() override {
        render::wait_for_jobs();
        render::set_stall_limit(120s);
    }

    rt::TempDir dir{"frames"};
    rt::Recorder rec;

    // Renders and answers the final report; a render stuck past the stall limit fails with its error.
    nlohmann::json render(project::Project p, const rt::fs::path& out) {
        auto id = render::render_start(rec, {std::move(p), "test_frames", out.string()});
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        if (!id.ok()) return {};
        return rec.wait_done(id.value(), 180s);
    }

    // The first frame, as 160x90 grey levels, of the film of `photo` shown for a second under
    // `caption`; empty, with the test failed, when the render or the decode does not succeed.
    std::string first_frame_under(const rt::fs::path& photo, project::FxClip caption, const std::string& name) {
        auto p = rt::make_project();
        p.settings.end_fade_ms = 0;
        p.media_pool = {rt::item("ph", photo.string(), "photo", 0)};
        p.timeline.video_track = {rt::clip("ph", 0, 1000)};
        p.timeline.fx_track = {std::move(caption)};
        auto out = dir / (name + ".mp4");
        auto done = render(p, out);
        if (done.is_null() || !done["error"].is_null()) {
            ADD_FAILURE() << name << ": the render did not succeed: " << done;
            return "";
        }
        auto r = platform::run_capture(rt::ffmpeg(), {"-v", "error", "-i", out.string(), "-frames:v", "1", "-f",
                                                      "rawvideo", "-pix_fmt", "gray", "-"});
        if (!r.ok() || !r->status.success()) {
            ADD_FAILURE() << name << ": " << (r.ok() ? r->err : r.error());
            return "";
        }
        return r->out;
    }
};

// The source picture shown at time t: the last frame that starts at or before it.
double shown_at(const std::vector<rt::FrameLuma>& frames, double t) {
    double luma = -1;
    for (const auto& f : frames)
        if (f.pts_s <= t + 1e-6) luma = f.luma;
    return luma;
}

}  // namespace

TEST_F(RenderFrames, ClipsStartOnTheirInPointAndPastTheEndHoldTheLastFrame) {
    for (int fps : {24, 25, 30, 60}) {
        SCOPED_TRACE("source at " + std::to_string(fps) + " fps");
        double seconds = fps == 60 ? 1.2 : 2.0;
        auto src = dir / ("n" + std::to_string(fps) + ".mp4");
        rt::make_numbered_video(src, fps, seconds, seconds);
        auto source = rt::frame_lumas(src);
        ASSERT_GT(source.size(), 20u);

        // No stored probe (as in older projects): the render finds the frame rate itself.
        auto p = rt::make_project();
        p.media_pool = {rt::item("n", src.string(), "video", static_cast<std::uint64_t>(seconds * 1000))};
        // The second clip starts at 5 s of a 2 s file, and is crossfaded in after the first.
        p.timeline.video_track = {rt::clip("n", 510, 1010), rt::clip("n", 5000, 6000, "crossfade")};
        auto out = dir / ("out" + std::to_string(fps) + ".mp4");
        auto done = render(p, out);
        ASSERT_FALSE(done.is_null());
        ASSERT_TRUE(done["error"].is_null()) << done["error"];
        EXPECT_EQ(done["total_ms"], 1000);

        auto got = rt::frame_lumas(out);
        ASSERT_EQ(got.size(), 30u);  // 1 s at 30 fps, not a frame more
        EXPECT_NEAR(got.front().luma, shown_at(source, 0.510), 1.5);
        EXPECT_NEAR(got.back().luma, source.back().luma, 1.5);
    }
}

TEST_F(RenderFrames, ASegmentWithoutAnyPictureIsBlackForItsLength) {
    // The container (and the stored length) says 2 s, but the pictures end after 1 s.
    auto src = dir / "short_video.mp4";
    rt::make_numbered_video(src, 30, 1.0, 2.0);
    auto p = rt::make_project();
    p.media_pool = {rt::item("s", src.string(), "video", 2000)};
    p.timeline.video_track = {rt::clip("s", 1500, 2500)};
    auto out = dir / "black.mp4";
    auto done = render(p, out);
    ASSERT_FALSE(done.is_null());
    ASSERT_TRUE(done["error"].is_null()) << done["error"];
    auto got = rt::frame_lumas(out);
    ASSERT_EQ(got.size(), 30u);
    for (const auto& f : got) EXPECT_NEAR(f.luma, 16, 1.5);

    // After another clip, through a timed join: the join doesn't wait for it.
    p.timeline.video_track = {rt::clip("s", 0, 1000), rt::clip("s", 1500, 2500, "dip_to_black")};
    done = render(p, dir / "joined.mp4");
    ASSERT_FALSE(done.is_null());
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    EXPECT_EQ(rt::frame_lumas(dir / "joined.mp4").size(), 42u);  // 1 + 1 - 0.6 s
}

// A photo decoded once and repeated gives the pictures of one decoded for every frame.
TEST(RenderStills, RepeatedPictureMatchesOneDecodedPerFrame) {
    rt::TempDir dir("still");
    auto photo = dir / "p.jpg";
    rt::make_photo(photo, 400, 300);
    auto p = rt::make_project();
    p.media_pool = {rt::item("ph", photo.string(), "photo", 0)};
    auto c = rt::clip("ph", 0, 2000);
    c.filter = "vintage";
    p.timeline.video_track = {c};
    auto plan = render::build_ffmpeg_args(p, rt::tiny_preset(), (dir / "new.mkv").string(), {});
    ASSERT_TRUE(plan.ok()) << plan.error();
    auto args = plan->args;
    auto g = std::find(args.begin(), args.end(), "-filter_complex") + 1;
    auto enc = std::find(args.begin(), args.end(), "-c:v");
    args.erase(enc, args.end() - 1);  // lossless instead of the preset's encoder
    args.insert(args.end() - 1, {"-c:v", "ffv1", "-c:a", "flac"});
    rt::run_ok(args);

    // The same still as one decode per frame: looped input, the chain with the frame-rate filter.
    std::string old_graph = *g;
    old_graph.replace(
        old_graph.find("[0:v]"), old_graph.find("[v0]") - old_graph.find("[0:v]"),
        "[0:v]scale=160:90:force_original_aspect_ratio=increase,crop=160:90,setsar=1,fps=10,format=yuv420p," +
            render::look_filter("vintage"));
    rt::run_ok({"-v",      "error", "-y",   "-loop",        "1",
                "-t",      "2.000", "-i",   photo.string(), "-filter_complex",
                old_graph, "-map",  "[v0]", "-map",         "[a0]",
                "-c:v",    "ffv1",  "-c:a", "flac",         (dir / "old.mkv").string()});

    auto r = platform::run_capture(
        rt::ffmpeg(), {"-v", "error", "-i", (dir / "new.mkv").string(), "-i", (dir / "old.mkv").string(), "-lavfi",
                       "[0:v][1:v]blend=all_mode=difference,signalstats,metadata=print:file=-", "-f", "null", "-"});
    ASSERT_TRUE(r.ok() && r->status.success()) << (r.ok() ? r->err : r.error());
    int frames = 0;
    std::istringstream in(r->out);
    for (std::string line; std::getline(in, line);)
        for (const char* key : {"YMAX=", "UMAX=", "VMAX="})
            if (auto at = line.find(std::string("signalstats.") + key); at != std::string::npos) {
                frames += key[0] == 'Y';
                EXPECT_LE(std::stod(line.substr(at + 12 + 5)), 2.0) << line;
            }
    EXPECT_GE(frames, 19);
    EXPECT_EQ(rt::frame_lumas(dir / "new.mkv").size(), 20u);
}

// JPEGs of different sizes and shapes read one after another through one decoder give each the
// same picture as the photo read by a run of its own; a "%" in a photo's or the folder's name is
// taken as it is.
TEST(RenderStills, PhotosThroughOneDecoderMatchEachReadAlone) {
    rt::TempDir dir("photo list");
    auto work = dir / "w%d";
    rt::fs::create_directories(work);
    const std::pair<int, int> sizes[] = {{400, 300}, {360, 640}, {640, 200}, {401, 301}};
    auto p = rt::make_project();
    std::vector<rt::fs::path> photos;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        photos.push_back(dir / ("p" + std::to_string(i) + (i == 1 ? "%d.jpg" : ".jpg")));
        rt::make_lavfi(photos.back(),
                       {"testsrc2=s=" + std::to_string(sizes[i].first) + "x" + std::to_string(sizes[i].second) +
                        ":d=1"},
                       {"-vf", "hue=h=" + std::to_string(40 * i), "-frames:v", "1", "-update", "1"});
        p.media_pool.push_back(rt::item("p" + std::to_string(i), photos.back().string(), "photo", 0));
        p.media_pool.back().width = static_cast<std::uint32_t>(sizes[i].first);
        p.media_pool.back().height = static_cast<std::uint32_t>(sizes[i].second);
        p.timeline.video_track.push_back(rt::clip("p" + std::to_string(i), 0, 1000));
    }
    p.timeline.video_track.push_back(rt::clip("p0", 0, 1000));
    auto r = render::build_render_passes(p, rt::tiny_preset(), (dir / "out.mp4").string(), {}, work.string(), 4);
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& [path, text] : r->files) std::ofstream(path, std::ios::binary) << text;
    std::size_t lists = 0;
    for (const auto& pass : r->passes)
        if (pass.args.back().find(".yuv") != std::string::npos) {
            lists += std::find(pass.args.begin(), pass.args.end(), "concat") != pass.args.end();
            rt::run_ok(pass.args);
        }
    EXPECT_GE(lists, 1u);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        auto alone = dir / ("alone" + std::to_string(i) + ".yuv");
        // Read alone as a run of photos would, halved in the decoder like the list.
        render::RenderSegment seg;
        seg.path = photos[i].string(), seg.is_still = true;
        seg.src_width = static_cast<std::uint32_t>(sizes[i].first),
        seg.src_height = static_cast<std::uint32_t>(sizes[i].second);
        ASSERT_EQ(render::jpeg_reduction(seg, rt::tiny_preset()), 1);
        rt::run_ok({"-v", "error", "-y", "-lowres", "1", "-pattern_type", "none", "-i", photos[i].string(), "-vf",
                    "scale=160:90:force_original_aspect_ratio=increase,crop=160:90,setsar=1,format=yuv420p",
                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", alone.string()});
        auto listed = work / ("photo" + std::to_string(i) + ".yuv");
        ASSERT_TRUE(rt::fs::exists(listed)) << listed;
        std::ifstream a(alone, std::ios::binary), b(listed, std::ios::binary);
        std::string x((std::istreambuf_iterator<char>(a)), {}), y((std::istreambuf_iterator<char>(b)), {});
        EXPECT_EQ(y.size(), 160u * 90 * 3 / 2) << i;
        EXPECT_TRUE(x == y) << "photo " << i << " differs from the photo read alone";
    }
}

// Cut points and blended frames land where the plan puts them, in one run and in runs of two
// clips: flat grey photos, so that every output frame tells which clips it shows and how much.
TEST_F(RenderFrames, CutsAndBlendsLandOnTheirFrames) {
    auto p = rt::make_project();
    const int greys[] = {30, 220, 120, 60, 180};
    for (int i = 0; i < 5; ++i) {
        auto photo = dir / ("g" + std::to_string(i) + ".png");
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%02x%02x%02x", greys[i], greys[i], greys[i]);
        rt::make_colour_photo(photo, colour, "64x48");
        p.media_pool.push_back(rt::item("g" + std::to_string(i), photo.string(), "photo", 0));
    }
    // A crossfades into B, a cut to C, then D (shorter than its two crossfades) between C and E:
    // for a moment C, D and E are all seen.
    p.timeline.video_track = {rt::clip("g0", 0, 1000), rt::clip("g1", 0, 1000, "crossfade"), rt::clip("g2", 0, 1000),
                              rt::clip("g3", 0, 800, "crossfade"), rt::clip("g4", 0, 1000, "crossfade")};
    for (std::size_t per_run : {render::kClipsPerRun, std::size_t(2)}) {
        SCOPED_TRACE("clips per run " + std::to_string(per_run));
        render::set_clips_per_run(per_run);
        auto out = dir / ("cuts" + std::to_string(per_run) + ".mp4");
        auto done = render(p, out);
        render::set_clips_per_run(render::kChosenClipsPerRun);
        ASSERT_FALSE(done.is_null());
        ASSERT_TRUE(done["error"].is_null()) << done["error"];
        EXPECT_EQ(done["total_ms"], 3000);
        auto got = rt::frame_lumas(out);
        ASSERT_EQ(got.size(), 90u);
        // A grey photo's brightness in the film (D is never seen alone).
        auto grey = [&](int i) { return 16.0 + greys[i] * 219.0 / 255.0; };
        double A = grey(0), B = grey(1), C = grey(2), D = grey(3), E = grey(4);
        auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
        for (int m = 0; m < 90; ++m) {
            double want;
            if (m < 12)
                want = A;
            else if (m < 30)
                want = mix(A, B, (m - 12) / 18.0);  // the crossfade: 0.6 s before B's end of overlap
            else if (m < 42)
                want = B;
            else if (m < 54)
                want = C;  // the cut at 1.4 s; D from 1.8 s, E from 2.0 s
            else if (m < 60)
                want = mix(C, D, (m - 54) / 18.0);
            else if (m < 72)
                want = mix(mix(C, D, (m - 54) / 18.0), E, (m - 60) / 18.0);
            else if (m < 78)
                want = mix(D, E, (m - 60) / 18.0);
            else
                want = E;
            EXPECT_NEAR(got[static_cast<std::size_t>(m)].luma, want, 3.0) << "frame " << m;
            EXPECT_NEAR(got[static_cast<std::size_t>(m)].pts_s, m / 30.0, 1e-3) << "frame " << m;
        }
    }
}

TEST_F(RenderFrames, ACaptionBoxIsCentredAcrossTheFrame) {
    // A white picture under a "bottom" caption on "strong": at 160x90 the box is 134 wide and
    // 12 high at y 71, so 13 columns of picture stay on each side of it.
    auto photo = dir / "white.png";
    rt::make_colour_photo(photo, "white", "320x180");
    auto caption = rt::text_clip("caption", ".", 0, 1000);
    caption.payload->position = "bottom";
    caption.payload->background = "strong";
    const auto frame = first_frame_under(photo, caption, "box");
    ASSERT_EQ(frame.size(), 160u * 90u);
    auto luma = [&](int x, int y) { return static_cast<unsigned char>(frame[static_cast<std::size_t>(y * 160 + x)]); };
    const int row = 73;  // inside the box, above the text
    for (int x : {2, 8, 152, 157}) EXPECT_GT(luma(x, row), 200) << "picture at x " << x;
    for (int x : {18, 40, 120, 142}) EXPECT_LT(luma(x, row), 80) << "box at x " << x;
    EXPECT_GT(luma(80, 60), 200);  // picture above the box
}

TEST_F(RenderFrames, CaptionsDrawTheirCatalogFaces) {
    // The same caption in two catalog faces and in none: white text on black, 160x90.
    auto photo = dir / "black.png";
    rt::make_colour_photo(photo, "black", "320x180");
    auto frame_of = [&](std::optional<std::string> slug, const std::string& name) {
        auto caption = rt::text_clip("caption", "Tomas & Ilse", 0, 1000);
        caption.payload->position = "center";
        caption.payload->background = "none";
        caption.payload->font_size = project::FontSize::number(320);
        caption.payload->font_slug = std::move(slug);
        return first_frame_under(photo, caption, name);
    };
    rt::EnvVar no_override("VORN_FONTS_DIR", std::nullopt);
    ASSERT_TRUE(render::find_font_file("great-vibes") && render::find_font_file("inter"));
    std::string script = frame_of("great-vibes", "great-vibes");
    std::string sans = frame_of("inter", "inter");
    std::string plain = frame_of(std::nullopt, "default");
    ASSERT_EQ(script.size(), 160u * 90u);
    ASSERT_EQ(sans.size(), script.size());
    ASSERT_EQ(plain.size(), script.size());

    // Of the pixels that either face inks, the share where the two disagree.
    auto apart = [](const std::string& a, const std::string& b) {
        std::size_t inked = 0, differ = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (x < 100 && y < 100) continue;
            ++inked;
            differ += std::abs(x - y) > 80;
        }
        return inked == 0 ? 0.0 : static_cast<double>(differ) / static_cast<double>(inked);
    };
    auto ink = [](const std::string& a) {
        return std::count_if(a.begin(), a.end(), [](char c) { return static_cast<unsigned char>(c) > 100; });
    };
    EXPECT_GT(ink(script), 150) << "the script caption drew nothing";
    EXPECT_GT(ink(sans), 150) << "the sans caption drew nothing";
    EXPECT_GT(apart(script, sans), 0.4);
    EXPECT_GT(apart(script, plain), 0.4);  // the chosen face, not ffmpeg's default one
    EXPECT_GT(apart(sans, plain), 0.2);
}
