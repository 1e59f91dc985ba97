// Footage as cameras and phones write it, through a real render: non-square pixels shown at their
// display aspect, interlaced frames made whole, clips from files without a keyframe index placed
// by their timestamps, and transparent photos over black.
#include <cmath>
#include <fstream>

#include "render/helpers.hpp"
#include "render/job.hpp"
#include "render/plan.hpp"
#include "render/render.hpp"

using namespace vorn;
using namespace std::chrono_literals;

namespace {

render::RenderPreset fields_preset() {
    return {"test_fields", "Fields", "mp4", "libx264", 4000, "aac", 64, 320, 180, 25, false};
}
render::RenderPreset sync_preset() {
    return {"test_sync", "Sync", "mp4", "libx264", 2000, "aac", 64, 160, 90, 30, false};
}

class Footage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        render::add_private_preset(fields_preset());
        render::add_private_preset(sync_preset());
    }
    void SetUp() override { render::set_stall_limit(60s); }
    void TearDown() override {
        render::wait_for_jobs();
        render::set_stall_limit(120s);
    }

    rt::TempDir dir{"footage"};
    rt::Recorder rec;

    // Renders; whether it succeeded.
    ::testing::AssertionResult render(project::Project p, const std::string& preset, const rt::fs::path& out) {
        auto id = render::render_start(rec, {std::move(p), preset, out.string()});
        if (!id.ok()) return ::testing::AssertionFailure() << id.error();
        auto done = rec.wait_done(id.value(), 180s);
        if (done.is_null()) return ::testing::AssertionFailure() << "the render did not end";
        if (!done["error"].is_null()) return ::testing::AssertionFailure() << done["error"];
        return ::testing::AssertionSuccess();
    }
};

// A picture as grey levels, row by row.
struct Grey {
    int w = 0, h = 0;
    std::string px;
    int at(int x, int y) const { return static_cast<unsigned char>(px[static_cast<std::size_t>(y) * w + x]); }
};

// Frame `n` of a file's picture, `w`x`h`.
Grey grey_frame(const rt::fs::path& file, int n, int w, int h) {
    auto r = platform::run_capture(rt::ffmpeg(), {"-v", "error", "-i", file.string(), "-vf",
                                                  "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f",
                                                  "rawvideo", "-pix_fmt", "gray", "-"});
    Grey g;
    if (!r || !r->status.success() || r->out.size() != static_cast<std::size_t>(w) * h) return g;
    g.w = w, g.h = h, g.px = r->out;
    return g;
}

// Width over height of the bright shape's bounding box (0 when there is none).
double bright_aspect(const Grey& g) {
    int x0 = g.w, x1 = -1, y0 = g.h, y1 = -1;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.at(x, y) > 128)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 < 0) return 0;
    return static_cast<double>(x1 - x0 + 1) / (y1 - y0 + 1);
}

// Combing: how far each line is from the mean of its neighbours, averaged over the picture.
double comb(const Grey& g) {
    double sum = 0;
    for (int y = 1; y + 1 < g.h; ++y)
        for (int x = 0; x < g.w; ++x) sum += std::abs(g.at(x, y - 1) + g.at(x, y + 1) - 2 * g.at(x, y));
    return sum / (static_cast<double>(g.w) * (g.h - 2));
}

std::string three_decimals(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

project::MediaProbe video_probe(std::optional<std::string> sar = std::nullopt,
                                std::optional<std::string> fields = std::nullopt) {
    project::MediaProbe pr;
    pr.v_codec = "h264";
    pr.sample_aspect_ratio = std::move(sar);
    pr.field_order = std::move(fields);
    return pr;
}

}  // namespace

// A square drawn in the picture is square in the film, whatever shape the source's pixels have,
// in a landscape and a portrait film; the thumbnail's size is the display size too.
TEST_F(Footage, NonSquarePixelsAreShownAtTheirDisplayAspect) {
    struct Source {
        const char* name;
        int w, h;
        const char* sar;
        int box_w, box_h;  // stored pixels of a square of the displayed picture
    };
    const Source sources[] = {
        {"pal", 720, 576, "64:45", 180, 256},   // PAL 16:9
        {"ntsc", 720, 480, "32:27", 216, 256},  // NTSC 16:9
        {"hdv", 1440, 1080, "4:3", 225, 300},   // HDV
        {"square", 640, 360, nullptr, 200, 200},
    };
    for (const auto& s : sources) {
        auto src = dir / (std::string(s.name) + ".mp4");
        std::string box = "drawbox=x=" + std::to_string((s.w - s.box_w) / 2) +
                          ":y=" + std::to_string((s.h - s.box_h) / 2) + ":w=" + std::to_string(s.box_w) +
                          ":h=" + std::to_string(s.box_h) + ":color=white:t=fill";
        std::string sar = s.sar ? std::string(s.sar) : "1:1";
        sar[sar.find(':')] = '/';
        rt::run_ok({"-v", "error", "-y", "-f", "lavfi", "-i",
                    "color=black:s=" + std::to_string(s.w) + "x" + std::to_string(s.h) + ":r=25:d=1," + box +
                        ",setsar=" + sar,
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", src.string()});
        for (const char* preset : {"youtube_1080p", "reels_1080p"}) {
            SCOPED_TRACE(std::string(s.name) + " in " + preset);
            auto p = rt::make_project();
            p.media_pool = {rt::item("v", src.string(), "video", 1000)};
            p.media_pool[0].probe = video_probe(s.sar ? std::optional<std::string>(s.sar) : std::nullopt);
            p.timeline.video_track = {rt::clip("v", 0, 300)};
            auto out = dir / (std::string(s.name) + "-" + preset + ".mp4");
            ASSERT_TRUE(render(p, preset, out));
            auto pr = render::find_preset(preset);
            auto frame = grey_frame(out, 0, static_cast<int>(pr->width), static_cast<int>(pr->height));
            ASSERT_GT(frame.w, 0);
            double aspect = bright_aspect(frame);
            EXPECT_GE(aspect, 0.97);
            EXPECT_LE(aspect, 1.03);
        }
    }
}

// An interlaced clip (top field first, a bar moving across it) is shown without comb lines: as
// whole as the source deinterlaced by ffmpeg itself; without the field order it stays combed.
TEST_F(Footage, InterlacedClipsAreDeinterlacedByTheirFieldOrder) {
    auto src = dir / "fields.mp4";
    rt::run_ok({"-v",
                "error",
                "-y",
                "-f",
                "lavfi",
                "-i",
                "color=black:s=320x180:r=50:d=1",
                "-f",
                "lavfi",
                "-i",
                "color=white:s=24x180:r=50:d=1",
                "-filter_complex",
                "[0:v][1:v]overlay=x='20+t*250':y=0,format=yuv420p,tinterlace=mode=interleave_top,setfield=tff[v]",
                "-map",
                "[v]",
                "-c:v",
                "libx264",
                "-preset",
                "ultrafast",
                "-qp",
                "4",
                "-flags",
                "+ilme+ildct",
                "-x264-params",
                "tff=1",
                src.string()});
    ASSERT_EQ(rt::probe(src).stream("video")->value("field_order", ""), "tt");

    auto reference = dir / "reference.mkv";
    rt::run_ok({"-v", "error", "-y", "-i", src.string(), "-vf", "bwdif=mode=send_frame:parity=tff", "-c:v", "ffv1",
                reference.string()});
    const int n = 8;
    double want = comb(grey_frame(reference, n, 320, 180));

    auto p = rt::make_project();
    p.media_pool = {rt::item("i", src.string(), "video", 1000)};
    p.media_pool[0].probe = video_probe(std::nullopt, "tt");
    p.timeline.video_track = {rt::clip("i", 0, 600)};
    ASSERT_TRUE(render(p, "test_fields", dir / "whole.mp4"));
    double whole = comb(grey_frame(dir / "whole.mp4", n, 320, 180));

    // An item of an older project without a probe: the render probes it and finds the fields.
    p.media_pool[0].probe.reset();
    ASSERT_TRUE(render(p, "test_fields", dir / "unprobed.mp4"));
    double unprobed = comb(grey_frame(dir / "unprobed.mp4", n, 320, 180));

    p.media_pool[0].probe = video_probe();  // a record that says nothing of fields: taken as progressive
    ASSERT_TRUE(render(p, "test_fields", dir / "combed.mp4"));
    double combed = comb(grey_frame(dir / "combed.mp4", n, 320, 180));
    EXPECT_LT(unprobed, want + 1.0);

    // The bar's edges are upright: whole frames have (next to) no line-to-line difference.
    EXPECT_LT(whole, want + 1.0) << "reference " << want << ", combed " << combed;
    EXPECT_GT(combed, want + 5.0) << "reference " << want << ", deinterlaced " << whole;
}

// A trimmed clip from an MPEG-TS file with keyframes 10 s apart (x264's default of 250 frames; its
// times starting at 31 s): its first frame is the in point's, and a flash in its picture comes
// with the beep in its sound. With keyframes further apart still, the first frame that can be
// decoded is held from the in point and the flash still comes with the beep.
TEST_F(Footage, TransportStreamClipsKeepTheirInPointAndTheirSync) {
    // Frame n is grey 40 + n mod 150, but the frame at `flash_s` is white; the beep sounds then.
    auto make = [&](const rt::fs::path& file, int gop, int seconds, double flash_s) {
        const std::string d = std::to_string(seconds), f = std::to_string(static_cast<int>(flash_s * 25));
        const std::string t = three_decimals(flash_s), t_end = three_decimals(flash_s + 0.08);
        rt::run_ok({"-v",
                    "error",
                    "-y",
                    "-f",
                    "lavfi",
                    "-i",
                    "color=black:s=64x64:r=25:d=" + d + ",format=yuv420p,geq=lum='if(eq(N\\," + f +
                        ")\\,255\\,40+mod(N\\,150))':cb=128:cr=128",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=f=1000:d=" + d + ":sample_rate=48000,volume=enable='not(between(t," + t + "," + t_end +
                        "))':volume=0",
                    "-c:v",
                    "libx264",
                    "-qp",
                    "0",
                    "-g",
                    std::to_string(gop),
                    "-sc_threshold",
                    "0",
                    "-bf",
                    "2",
                    "-c:a",
                    "ac3",
                    "-output_ts_offset",
                    "30",
                    "-f",
                    "mpegts",
                    file.string()});
        return rt::frame_lumas(file);
    };
    auto camera = dir / "camera.mts", recorder = dir / "recorder.m2ts";
    auto camera_frames = make(camera, 250, 16, 14.48);
    auto recorder_frames = make(recorder, 500, 23, 20.48);  // keyframes at 0 s and 20 s only
    ASSERT_GT(camera_frames.size(), 390u);
    ASSERT_GT(recorder_frames.size(), 570u);
    // The source picture shown `s` seconds into a file.
    auto shown = [](const std::vector<rt::FrameLuma>& frames, double s) {
        double luma = -1;
        for (const auto& f : frames)
            if (f.pts_s - frames.front().pts_s <= s + 1e-6) luma = f.luma;
        return luma;
    };

    auto black = dir / "black.jpg";
    rt::run_ok({"-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=64x64:d=1", "-frames:v", "1", black.string()});
    struct Case {
        const char* name;
        bool probed;     // with a stored probe naming the format; else known by the file's name
        int photos = 0;  // 1 s photos before the clip (more than a run holds: runs of clips)
        std::optional<std::string> join;
        double clip_at = 0;  // where the clip starts in the film
        bool recorder = false;
    };
    const Case cases[] = {
        {"alone, probed", true, 0, std::nullopt, 0, false},
        {"alone, by its name", false, 0, std::nullopt, 0, false},
        {"crossfaded in (its sound read apart)", true, 1, "crossfade", 0.4, false},
        {"in the second run of a long film", true, 9, std::nullopt, 9.0, false},
        {"keyframes 20 s apart", true, 0, std::nullopt, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& src = c.recorder ? recorder : camera;
        // The in point lies mid-GOP; the flash is 2 s into the clip.
        const std::uint64_t in = c.recorder ? 18480 : 12480;
        auto p = rt::make_project();
        p.media_pool = {rt::item("c", src.string(), "video", c.recorder ? 23000 : 16000),
                        rt::item("k", black.string(), "photo", 0)};
        if (c.probed) {
            p.media_pool[0].probe = video_probe();
            p.media_pool[0].probe->a_codec = "ac3", p.media_pool[0].probe->format = "mpegts",
            p.media_pool[0].probe->fps = 25;
        }
        for (int i = 0; i < c.photos; ++i) p.timeline.video_track.push_back(rt::clip("k", 0, 1000));
        p.timeline.video_track.push_back(rt::clip("c", in, in + 2520, c.join));
        auto out = dir / (std::string("sync") + std::to_string(&c - cases) + ".mp4");
        ASSERT_TRUE(render(p, "test_sync", out));
        auto got = rt::frame_lumas(out);
        if (c.photos == 0) {
            ASSERT_EQ(got.size(), 76u);  // 2.52 s at 30 fps
            // The in point's frame; from the recorder, its first keyframe's held until its time.
            const double want = c.recorder ? shown(recorder_frames, 20.0) : shown(camera_frames, in / 1000.0);
            EXPECT_NEAR(got.front().luma, want, 1.5);
        }

        double flash = -1;
        for (const auto& f : got)
            if (f.luma > 240) {
                flash = f.pts_s;
                break;
            }
        auto sound = rt::sound_samples(out);
        double beep = -1;
        for (std::size_t i = 0; i < sound.size(); ++i)
            if (std::abs(sound[i]) > 2000) {
                beep = static_cast<double>(i) / 8000.0;
                break;
            }
        ASSERT_GE(flash, 0.0);
        ASSERT_GE(beep, 0.0);
        EXPECT_NEAR(flash, c.clip_at + 2.0, 1.0 / 30 + 0.005);
        EXPECT_NEAR(flash - beep, 0.0, 1.0 / 30) << "flash at " << flash << " s, beep at " << beep << " s";
    }
}

// A photo's transparent half is black in the film, as the preview shows it, not the colour hidden
// under it; in a short film (read in the run) and a long one (brought to size by a run of its own).
TEST_F(Footage, TransparentPhotosAreShownOverBlack) {
    // Left half opaque red; right half fully transparent over a hidden green.
    const std::string picture =
        "color=black:s=64x64:d=1,format=rgba,geq=r='if(lt(X,32),255,0)':g='if(lt(X,32),0,255)':b=0:"
        "a='if(lt(X,32),255,0)'";
    std::vector<rt::fs::path> photos = {dir / "alpha.png"};
    auto encoders = platform::run_capture(rt::ffmpeg(), {"-hide_banner", "-encoders"});
    if (encoders && encoders->out.find("libwebp") != std::string::npos) photos.push_back(dir / "alpha.webp");
    photos.push_back(dir / "alpha.tiff");
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.filename().string());
        std::vector<std::string> make = {"-v", "error", "-y", "-f", "lavfi", "-i", picture, "-frames:v", "1"};
        if (photo.extension() == ".webp") make.insert(make.end(), {"-c:v", "libwebp", "-lossless", "1"});
        make.push_back(photo.string());
        rt::run_ok(make);

        auto p = rt::make_project();
        p.media_pool = {rt::item("ph", photo.string(), "photo", 0)};
        p.timeline.video_track = {rt::clip("ph", 0, 500)};
        auto out = dir / (photo.stem().string() + photo.extension().string().substr(1) + ".mp4");
        ASSERT_TRUE(render(p, "test_sync", out));
        auto frame = grey_frame(out, 0, 160, 90);
        ASSERT_GT(frame.w, 0);
        EXPECT_LT(frame.at(130, 45), 24) << "the hidden colour shows";
        EXPECT_GT(frame.at(30, 45), 60) << "the opaque half is lost";

        // Brought to the film's size by a photo run of its own.
        p.timeline.video_track.push_back(rt::clip("ph", 0, 500));
        auto work = dir / ("w-" + photo.extension().string().substr(1));
        rt::fs::create_directories(work);
        auto passes = render::build_render_passes(p, sync_preset(), (dir / "long.mp4").string(), {}, work.string(), 1);
        ASSERT_TRUE(passes.ok()) << passes.error();
        rt::fs::path prepared;
        for (const auto& pass : passes->passes)
            if (pass.args.back().find(".yuv") != std::string::npos) {
                rt::run_ok(pass.args);
                prepared = pass.args.back().substr(5);
            }
        std::ifstream in(prepared, std::ios::binary);
        std::string yuv((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(yuv.size(), 160u * 90 * 3 / 2) << prepared;
        EXPECT_LT(static_cast<unsigned char>(yuv[45 * 160 + 130]), 24) << "the hidden colour shows";
        EXPECT_GT(static_cast<unsigned char>(yuv[45 * 160 + 30]), 60);
    }
}
