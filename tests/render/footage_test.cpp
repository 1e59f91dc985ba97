// Footage as cameras and phones write it, through a real render: non-square pixels shown at their
// display aspect, interlaced frames made whole, clips from files without a keyframe index opened
// at the keyframe before their in point, and transparent photos over black.
#include <cmath>
#include <fstream>
#include <thread>

#include "media/probe.hpp"
#include "render/helpers.hpp"
#include "render/job/job.hpp"
#include "render/plan/keyframes.hpp"
#include "render/plan/plan.hpp"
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
        rt::make_lavfi(src,
                       {"color=black:s=" + std::to_string(s.w) + "x" + std::to_string(s.h) + ":r=25:d=1," + box +
                        ",setsar=" + sar},
                       {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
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
// whole as the source deinterlaced by ffmpeg itself, also from an older record that lacks the field
// order; one whose record calls it progressive stays combed.
TEST_F(Footage, InterlacedClipsAreDeinterlacedByTheirFieldOrder) {
    auto src = dir / "fields.mp4";
    rt::make_lavfi(src, {"color=black:s=320x180:r=50:d=1", "color=white:s=24x180:r=50:d=1"},
                   {"-filter_complex",
                    "[0:v][1:v]overlay=x='20+t*250':y=0,format=yuv420p,tinterlace=mode=interleave_top,setfield=tff[v]",
                    "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4", "-flags", "+ilme+ildct",
                    "-x264-params", "tff=1"});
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

    // Items of older projects, without any probe or with one made before the field order was
    // kept: the render probes them and finds the fields.
    p.media_pool[0].probe.reset();
    ASSERT_TRUE(render(p, "test_fields", dir / "unprobed.mp4"));
    double unprobed = comb(grey_frame(dir / "unprobed.mp4", n, 320, 180));
    p.media_pool[0].probe = video_probe();
    ASSERT_TRUE(render(p, "test_fields", dir / "older.mp4"));
    double older = comb(grey_frame(dir / "older.mp4", n, 320, 180));

    p.media_pool[0].probe = video_probe(std::nullopt, "progressive");  // the record is believed
    ASSERT_TRUE(render(p, "test_fields", dir / "combed.mp4"));
    double combed = comb(grey_frame(dir / "combed.mp4", n, 320, 180));
    EXPECT_LT(unprobed, want + 1.0);
    EXPECT_LT(older, want + 1.0);

    // The bar's edges are upright: whole frames have (next to) no line-to-line difference.
    EXPECT_LT(whole, want + 1.0) << "reference " << want << ", combed " << combed;
    EXPECT_GT(combed, want + 5.0) << "reference " << want << ", deinterlaced " << whole;
}

// DV from a camcorder or a digitised tape (PAL in .avi, NTSC as a raw .dv stream) states no field
// order, yet is interlaced bottom field first: the import records it so, the render deinterlaces
// it as whole as ffmpeg's own bwdif frame (within twice its comb), from an older record without a
// field order too. Progressive footage with fine lines of its own is never deinterlaced.
TEST_F(Footage, DvIsDeinterlacedBottomFieldFirstAndProgressiveFootageNever) {
    struct Dv {
        const char* name;
        const char* size;
        const char* field_rate;
        const char* rate;
        const char* pix_fmt;
        render::RenderPreset preset;  // the picture's display size: all its lines kept
    } sources[] = {
        {"pal.avi",
         "720x576",
         "50",
         "25",
         "yuv420p",
         {"test_dv_pal", "DV PAL", "mp4", "libx264", 8000, "aac", 64, 768, 576, 25, false}},
        {"ntsc.dv",
         "720x480",
         "60000/1001",
         "30000/1001",
         "yuv411p",
         {"test_dv_ntsc", "DV NTSC", "mp4", "libx264", 8000, "aac", 64, 640, 480, 30, false}},
    };
    const int n = 8;
    for (const auto& dv : sources) {
        SCOPED_TRACE(dv.name);
        render::add_private_preset(dv.preset);
        const int w = static_cast<int>(dv.preset.width), h = static_cast<int>(dv.preset.height);
        // A white bar moving across black, woven from fields shown bottom first.
        auto src = dir / dv.name;
        rt::make_lavfi(src,
                       {std::string("color=black:s=") + dv.size + ":r=" + dv.field_rate + ":d=1",
                        std::string("color=white:s=40x") + (dv.size + 4) + ":r=" + dv.field_rate + ":d=1"},
                       {"-filter_complex",
                        "[0:v][1:v]overlay=x='40+t*1000':y=0,format=yuv420p,tinterlace=mode=interleave_bottom,"
                        "setfield=bff[v]",
                        "-map", "[v]", "-c:v", "dvvideo", "-pix_fmt", dv.pix_fmt, "-r", dv.rate});
        ASSERT_EQ(rt::probe(src).stream("video")->value("field_order", "unknown"), "unknown");
        auto recorded = media::media_probe(src.string());
        ASSERT_TRUE(recorded.ok()) << media::error_text(recorded.error());
        EXPECT_EQ(recorded->field_order, "bb");

        auto reference = dir / (std::string(dv.name) + ".ref.mkv");
        rt::run_ok({"-v", "error", "-y", "-i", src.string(), "-vf",
                    "bwdif=mode=send_frame:parity=bff,scale=" + std::to_string(w) + ":" + std::to_string(h), "-c:v",
                    "ffv1", reference.string()});
        const double want = comb(grey_frame(reference, n, w, h));

        auto p = rt::make_project();
        p.media_pool = {rt::item("dv", src.string(), "video", 1000)};
        p.media_pool[0].probe = *recorded;
        p.timeline.video_track = {rt::clip("dv", 0, 800)};
        auto whole = dir / (std::string(dv.name) + ".mp4");
        ASSERT_TRUE(render(p, dv.preset.id, whole));
        const double got = comb(grey_frame(whole, n, w, h));
        // An older record of the same file, made before the field order was kept.
        p.media_pool[0].probe->field_order.reset();
        auto older = dir / (std::string(dv.name) + ".older.mp4");
        ASSERT_TRUE(render(p, dv.preset.id, older));
        const double got_older = comb(grey_frame(older, n, w, h));
        // Woven, as the render made it when it believed DV progressive.
        p.media_pool[0].probe->field_order = "progressive";
        auto woven = dir / (std::string(dv.name) + ".woven.mp4");
        ASSERT_TRUE(render(p, dv.preset.id, woven));
        const double combed = comb(grey_frame(woven, n, w, h));

        EXPECT_GT(want, 0.0);
        EXPECT_LE(got, 2 * want) << "bwdif " << want << ", woven " << combed;
        EXPECT_LE(got_older, 2 * want) << "bwdif " << want << ", woven " << combed;
        EXPECT_GT(combed, 4 * want) << "bwdif " << want << ", deinterlaced " << got;
    }

    // Progressive footage whose picture is fine lines: the lines stay, with a record saying so
    // and with an older one that says nothing.
    auto lines = dir / "lines.mp4";
    rt::make_lavfi(lines,
                   {"color=black:s=320x180:r=25:d=1,format=yuv420p,geq=lum='if(mod(Y\\,2)\\,200\\,40)':cb=128:cr=128"},
                   {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
    ASSERT_EQ(rt::probe(lines).stream("video")->value("field_order", ""), "progressive");
    const double source = comb(grey_frame(lines, n, 320, 180));
    ASSERT_GT(source, 100.0);
    for (std::optional<std::string> order : {std::optional<std::string>("progressive"), std::optional<std::string>()}) {
        SCOPED_TRACE(order.value_or("no field order"));
        auto p = rt::make_project();
        p.media_pool = {rt::item("l", lines.string(), "video", 1000)};
        p.media_pool[0].probe = video_probe(std::nullopt, order);
        p.timeline.video_track = {rt::clip("l", 0, 600)};
        auto out = dir / ("lines-" + order.value_or("older") + ".mp4");
        ASSERT_TRUE(render(p, "test_fields", out));
        EXPECT_GT(comb(grey_frame(out, n, 320, 180)), 0.8 * source);
    }
}

// A camcorder project's clips are read (probes of records that lack the field order, keyframe
// lookups of transport streams) as the render's first step: render_start answers while none of
// that reading has finished, the step is told at once, and the render then goes to its end. Each
// ffprobe waits until the test lets go, so no timing is assumed.
TEST_F(Footage, RenderStartAnswersBeforeTheClipsAreRead) {
    const auto real = platform::locate_ffprobe();
    const auto go = dir / "go", finished = dir / "finished";
    rt::fs::create_directories(finished);
    auto script = rt::write_script(dir / "ffprobe", "#!/bin/sh\ni=0\nwhile [ ! -e '" + go.string() +
                                                        "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n'" +
                                                        real + "' \"$@\"\nrc=$?\ntouch '" + finished.string() +
                                                        "'/$$\nexit $rc\n");
    auto p = rt::make_project();
    for (int i = 0; i < 3; ++i) {
        const std::string id = "c" + std::to_string(i);
        auto file = dir / ("0000" + std::to_string(i) + ".MTS");
        rt::make_lavfi(file, {"testsrc2=s=160x90:r=25:d=3", "sine=d=3"},
                       {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-c:a", "aac", "-f", "mpegts"});
        p.media_pool.push_back(rt::item(id, file.string(), "video", 3000));
        auto probe = video_probe();  // recorded before the field order was kept
        probe.format = "mpegts";
        probe.a_codec = "aac";
        p.media_pool.back().probe = probe;
        p.timeline.video_track.push_back(rt::clip(id, 1200, 2200));
    }
    rt::EnvVar v("VORN_FFPROBE", script.string());
    auto id = render::render_start(rec, {p, "test_sync", (dir / "film.mp4").string()});
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_TRUE(rt::fs::is_empty(finished)) << "render_start waited for a probe or a lookup";
    // The first step is told before anything of it has finished.
    nlohmann::json step;
    for (int i = 0; i < 60000 && step.is_null(); ++i) {
        for (const auto& e : rec.of(id.value()))
            if (e.contains("step") && step.is_null()) step = e;
        if (step.is_null()) std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(step.is_null());
    EXPECT_EQ(step["step"], "Reading the clips");
    EXPECT_EQ(step["done"], false);
    EXPECT_EQ(step["total_ms"], 3000);
    EXPECT_TRUE(rt::fs::is_empty(finished));
    // Cancelled during the step, it ends as a cancelled render, with nothing left beside the film.
    render::render_cancel(id.value());
    std::ofstream(go) << "";
    auto cancelled = rec.wait_done(id.value(), 180s);
    ASSERT_FALSE(cancelled.is_null());
    EXPECT_EQ(cancelled["error"], "Render cancelled.");
    render::wait_for_jobs();
    EXPECT_FALSE(rt::fs::exists(dir / "film.mp4"));
    for (const auto& e : rt::fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".film.rendering-"), std::string::npos) << e.path();

    auto again = render::render_start(rec, {p, "test_sync", (dir / "film.mp4").string()});
    ASSERT_TRUE(again.ok()) << again.error();
    auto done = rec.wait_done(again.value(), 180s);
    ASSERT_FALSE(done.is_null());
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    EXPECT_FALSE(rt::fs::is_empty(finished));
    EXPECT_TRUE(rt::fs::exists(dir / "film.mp4"));
}

// A camcorder's transport stream of 45 s at 10 fps, its keyframes `gop_s` apart, its clock starting
// at 30 s: frame N is a flat grey 16 + 3 (N mod 70), but every frame at 1.5 s past an even second
// is white and the sound beeps then. Lossless, so that each frame can be told apart after decoding.
rt::fs::path make_camcorder_file(const rt::fs::path& file, int gop_s) {
    const std::string keyint = std::to_string(gop_s * 10);
    rt::make_lavfi(
        file,
        {"color=black:s=64x64:r=10:d=45,format=yuv420p,"
         "geq=lum='if(eq(mod(N\\,20)\\,15)\\,235\\,16+3*mod(N\\,70))':cb=128:cr=128",
         "sine=f=1000:d=45:sample_rate=48000,volume=enable='not(between(mod(t\\,2)\\,1.5\\,1.55))':volume=0"},
        {"-c:v", "libx264", "-qp", "0", "-bf", "2", "-x264-params",
         "keyint=" + keyint + ":min-keyint=" + keyint + ":scenecut=0", "-c:a", "ac3", "-output_ts_offset", "30", "-f",
         "mpegts"});
    return file;
}

// Clips of camcorder files trimmed far from a keyframe (keyframes 20 s and 12 s apart, in points
// up to 18 s past one) show their own frames from the in point on, with their beep on their flash:
// each alone, in a film with crossfades, and in the same film rendered a few clips per run.
TEST_F(Footage, TransportStreamClipsShowTheirOwnFramesAtAnyKeyframeDistance) {
    auto gop20 = make_camcorder_file(dir / "gop20s_ac3.MTS", 20);
    auto gop12 = make_camcorder_file(dir / "gop12s_ac3.MTS", 12);
    // The source's frames decoded from its start: what an exact seek shows.
    const auto frames20 = rt::frame_lumas(gop20), frames12 = rt::frame_lumas(gop12);
    ASSERT_EQ(frames20.size(), 450u);
    ASSERT_EQ(frames12.size(), 450u);
    auto black = dir / "black.jpg";
    rt::make_lavfi(black, {"color=black:s=64x64:d=1"}, {"-frames:v", "1"});

    struct Clip {
        const char* id;
        std::uint64_t in_ms, out_ms;
    };
    const Clip clips[] = {
        {"a", 15000, 20000},  // 20 s GOP: its keyframe 15 s back
        {"b", 11000, 11900},  // 12 s GOP: just before the second keyframe
        {"c", 23000, 23800},  // 12 s GOP: just before the third
        {"d", 38000, 41000},  // 20 s GOP: 18 s past its keyframe, 4 s from the file's end
    };
    auto project = [&](const std::vector<std::pair<std::string, std::optional<std::string>>>& track) {
        auto p = rt::make_project();
        for (const auto& c : clips) {
            bool twenty = c.id[0] == 'a' || c.id[0] == 'd';
            p.media_pool.push_back(rt::item(c.id, (twenty ? gop20 : gop12).string(), "video", 45000));
            p.media_pool.back().probe = video_probe(std::nullopt, "progressive");
            p.media_pool.back().probe->a_codec = "ac3";
            p.media_pool.back().probe->format = "mpegts";
            p.media_pool.back().probe->fps = 10;
        }
        p.media_pool.push_back(rt::item("k", black.string(), "photo", 0));
        for (const auto& [id, join] : track) {
            const Clip* c = nullptr;
            for (const auto& x : clips)
                if (id == x.id) c = &x;
            p.timeline.video_track.push_back(c ? rt::clip(id, c->in_ms, c->out_ms, join)
                                               : rt::clip("k", 0, 1000, join));
        }
        return p;
    };
    const std::optional<std::string> cut, fade = "crossfade";
    // Three crossfades, each beside a long clip; the short clips between hard cuts.
    const std::vector<std::pair<std::string, std::optional<std::string>>> film = {{"k", cut}, {"a", fade}, {"b", cut},
                                                                                  {"c", cut}, {"k", cut},  {"d", fade},
                                                                                  {"k", fade}};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::optional<std::string>>> track;
        std::size_t clips_per_run = render::kClipsPerRun;
    };
    std::vector<Case> cases;
    for (const auto& c : clips) cases.push_back({c.id, {{c.id, cut}}});
    cases.push_back({"crossfaded film", film});
    cases.push_back({"crossfaded film, two clips a run", film, 2});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        render::set_clips_per_run(c.clips_per_run);
        auto out = dir / ("film-" + std::to_string(&c - cases.data()) + ".mp4");
        bool ok = render(project(c.track), "test_sync", out);
        render::set_clips_per_run(render::kChosenClipsPerRun);
        ASSERT_TRUE(ok);
        const auto got = rt::frame_lumas(out);
        const auto sound = rt::sound_samples(out);
        // Each clip's own frames (outside its blends) against the source's, 3 film frames a source frame.
        double at_s = 0, prev_s = 0;
        for (std::size_t i = 0; i < c.track.size(); ++i) {
            const auto& [id, join] = c.track[i];
            const Clip* clip = nullptr;
            for (const auto& x : clips)
                if (id == x.id) clip = &x;
            const double len_s = clip ? (clip->out_ms - clip->in_ms) / 1000.0 : 1.0;
            const double head_s = i > 0 && join ? std::min({0.6, prev_s, len_s}) : 0.0;
            double tail_s = 0;
            if (i + 1 < c.track.size() && c.track[i + 1].second) {
                const auto& next = c.track[i + 1].first;
                double next_s = 1.0;
                for (const auto& x : clips)
                    if (next == x.id) next_s = (x.out_ms - x.in_ms) / 1000.0;
                tail_s = std::min({0.6, len_s, next_s});
            }
            const double start_s = at_s - head_s;
            at_s = start_s + len_s, prev_s = len_s;
            if (!clip) continue;
            SCOPED_TRACE(std::string("clip ") + id);
            const auto& source = id == "a" || id == "d" ? frames20 : frames12;
            const auto first = static_cast<std::size_t>(std::llround(start_s * 30));
            const auto from = static_cast<std::size_t>(std::llround((start_s + head_s) * 30));
            const auto to = static_cast<std::size_t>(std::llround((start_s + len_s - tail_s) * 30));
            ASSERT_LE(to, got.size());
            std::size_t wrong = 0;
            double flash_s = -1;
            for (std::size_t k = from; k < to; ++k) {
                const std::size_t n = clip->in_ms / 100 + (k - first) / 3;
                ASSERT_LT(n, source.size());
                if (std::abs(got[k].luma - source[n].luma) > 1.5 && wrong++ < 3)
                    ADD_FAILURE() << "film frame " << k << " has luma " << got[k].luma << ", source frame " << n
                                  << " has " << source[n].luma;
                if (flash_s < 0 && got[k].luma > 230 && k > from && got[k - 1].luma <= 230) flash_s = got[k].pts_s;
            }
            ASSERT_GE(flash_s, 0.0) << "no flash in the clip's own frames";
            // The beep that starts nearest the flash, found within 0.3 s of it.
            double beep_s = -1;
            const auto lo = static_cast<std::size_t>(std::max(0.0, (flash_s - 0.3) * 8000));
            for (std::size_t s = lo; s < sound.size() && s < (flash_s + 0.3) * 8000; ++s)
                if (std::abs(sound[s]) > 2000) {
                    beep_s = static_cast<double>(s) / 8000.0;
                    break;
                }
            ASSERT_GE(beep_s, 0.0) << "no beep near the flash at " << flash_s << " s";
            EXPECT_NEAR(flash_s - beep_s, 0.0, 1.0 / 30) << "flash at " << flash_s << " s, beep at " << beep_s;
        }
    }
}

// The keyframe each opening is found from, read from the file's packets: at the in point itself,
// a whole GOP back, and in a file that is one GOP; each file and in point looked up once, also
// when looked up side by side ahead of the plan.
TEST(KeyframeFinder, FindsTheKeyframeAtOrBeforeTheInPoint) {
    rt::TempDir dir{"keyframes"};
    auto gop12 = make_camcorder_file(dir / "gop12.MTS", 12);
    auto whole = make_camcorder_file(dir / "onegop.m2ts", 60);
    struct Case {
        const rt::fs::path* file;
        std::uint64_t in_ms;
        double keyframe_s;  // from the file's first picture
    };
    const Case cases[] = {
        {&gop12, 11900, 0}, {&gop12, 12000, 12}, {&gop12, 23800, 12}, {&gop12, 44900, 36}, {&whole, 44000, 0},
    };
    auto reader = render::ffprobe_packet_reader();
    render::KeyframeFinder finder(reader);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file->filename().string() + " at " + std::to_string(c.in_ms));
        auto start = reader.start_time(c.file->string());
        ASSERT_TRUE(start.ok()) << start.error();
        auto opening = render::find_opening(reader, c.file->string(), *start, c.in_ms);
        ASSERT_TRUE(opening.ok()) << opening.error();
        ASSERT_TRUE(opening->keyframe_s);
        // The clock starts with the sound, a few milliseconds before the first picture at 31.4 s.
        EXPECT_NEAR(*opening->keyframe_s, 31.4 + c.keyframe_s, 0.001);
        // Opened a little ahead of the keyframe, never after it.
        const double keyframe_ms = (*opening->keyframe_s - *start) * 1000;
        EXPECT_LE(static_cast<double>(opening->seek_ms), keyframe_ms);
        EXPECT_GE(static_cast<double>(opening->seek_ms), keyframe_ms - 1000);
        EXPECT_EQ(finder.seek_ms(c.file->string(), c.in_ms), opening->seek_ms);
        EXPECT_EQ(finder.seek_ms(c.file->string(), c.in_ms), opening->seek_ms);
    }
    EXPECT_EQ(finder.lookups(), std::size(cases));
    // Looked up side by side ahead of the plan, the same openings, each once.
    render::KeyframeFinder ahead(reader);
    std::vector<std::pair<std::string, std::uint64_t>> wanted;
    for (const auto& c : cases) wanted.insert(wanted.end(), 2, {c.file->string(), c.in_ms});
    ahead.prefetch(wanted);
    EXPECT_EQ(ahead.lookups(), std::size(cases));
    for (const auto& c : cases)
        EXPECT_EQ(ahead.seek_ms(c.file->string(), c.in_ms), finder.seek_ms(c.file->string(), c.in_ms)) << c.in_ms;
    EXPECT_EQ(ahead.lookups(), std::size(cases));
    // A file ffprobe can't read is opened at its start.
    std::ofstream(dir / "broken.MTS") << "not a stream";
    EXPECT_EQ(finder.seek_ms((dir / "broken.MTS").string(), 5000), 0u);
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
        std::vector<std::string> args = {"-frames:v", "1"};
        if (photo.extension() == ".webp") args.insert(args.end(), {"-c:v", "libwebp", "-lossless", "1"});
        rt::make_lavfi(photo, {picture}, args);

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
