// Camera-size photos in a film of any length: weighed by their headers, made the film's picture
// first by the photo tool (decoded reduced, in a child of its own), and as sharp in the film as
// ffmpeg's own scaling of the original.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "media/picture_copies.hpp"
#include "render/helpers.hpp"
#include "render/job/job.hpp"
#include "render/plan/plan.hpp"
#include "render/render.hpp"
#include "support/hostile_pictures.hpp"
#include "support/temp_dir.hpp"

using namespace vorn;

namespace {

render::RenderPreset preset(const std::string& id) { return *render::find_preset(id); }

bool reads_input(const render::RenderPass& pass, const std::string& path) {
    for (std::size_t i = 0; i + 1 < pass.args.size(); ++i)
        if (pass.args[i] == "-i" && (pass.args[i + 1] == "file:" + path || pass.args[i + 1] == path)) return true;
    return false;
}

// A film of photos at these paths, a second each, in order; items carry no size.
project::Project photo_film(const std::vector<std::string>& paths) {
    auto p = rt::make_project();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string id = "p" + std::to_string(i);
        if (std::none_of(p.media_pool.begin(), p.media_pool.end(), [&](const auto& m) { return m.path == paths[i]; }))
            p.media_pool.push_back(rt::item(id, paths[i], "photo", 0));
        const auto& m = *std::find_if(p.media_pool.begin(), p.media_pool.end(),
                                      [&](const auto& it) { return it.path == paths[i]; });
        p.timeline.video_track.push_back(rt::clip(m.id, 0, 1000));
    }
    return p;
}

// A frame's grey samples.
std::vector<std::uint8_t> grey_frame(const std::vector<std::string>& input_and_filters) {
    std::vector<std::string> a = {"-v", "error"};
    a.insert(a.end(), input_and_filters.begin(), input_and_filters.end());
    a.insert(a.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    auto r = platform::run_capture(rt::ffmpeg(), a);
    if (!r || !r->status.success()) return {};
    return {r->out.begin(), r->out.end()};
}

// The mean difference between neighbouring samples: what a blur takes away.
double detail(const std::vector<std::uint8_t>& g, int w) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i + w + 1 < g.size(); ++i) {
        sum += std::abs(int(g[i + 1]) - int(g[i])) + std::abs(int(g[i + w]) - int(g[i]));
        n += 2;
    }
    return n ? sum / n : 0;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return 10 * std::log10(255.0 * 255.0 / (se / a.size() + 1e-9));
}

}  // namespace

// Only what the header says counts: these pictures are headers with a few junk bytes.
TEST(PhotoShrink, LargePhotosAreMadeSmallBeforeTheRunThatShowsThem) {
    rt::TempDir d("shrink-plan");
    const std::string big = (d / "big.png").string(), big2 = (d / "big2.png").string(),
                      small = (d / "small.png").string();
    vorn::test::spit(big, vorn::test::hostile_png(6000, 4000, 8, 64));
    vorn::test::spit(big2, vorn::test::hostile_png(8000, 5000, 8, 64));
    vorn::test::spit(small, vorn::test::hostile_png(1600, 1200, 8, 64));
    const auto hd = preset("youtube_1080p");
    const std::string work = (d / "work").string();

    // A short film: one tool run for the large photo (shown twice), then the one ffmpeg, which
    // reads its picture as raw RGB of the frame's size and the small photo as it is.
    auto short_film = render::build_render_passes(photo_film({big, small, big}), hd, "/out/o.mp4", {}, work);
    ASSERT_TRUE(short_film.ok()) << short_film.error();
    const auto& passes = short_film->passes;
    ASSERT_EQ(passes.size(), 2u);
    const std::string picture = work + "/photo-small0.rgb";
    EXPECT_TRUE(passes[0].photo_tool);
    EXPECT_TRUE(passes[0].parallel);
    EXPECT_EQ(passes[0].args, (std::vector<std::string>{"-i", big, "-o", picture, "--frame", "1920x1080"}));
    const auto& film = passes[1];
    EXPECT_FALSE(film.photo_tool);
    EXPECT_FALSE(reads_input(film, big));
    EXPECT_TRUE(reads_input(film, small));
    EXPECT_EQ(std::count(film.args.begin(), film.args.end(), "file:" + picture), 2);
    const auto at = std::find(film.args.begin(), film.args.end(), "file:" + picture) - film.args.begin();
    EXPECT_EQ(std::vector<std::string>(film.args.begin() + at - 9, film.args.begin() + at),
              (std::vector<std::string>{"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "1920x1080", "-framerate",
                                        "30", "-i"}));
    EXPECT_EQ(film.after, std::vector<std::size_t>{0});
    EXPECT_EQ(film.reads, std::vector<std::string>{picture});
    EXPECT_EQ(short_film->made_from.at(picture), (std::pair<std::string, std::size_t>{big, 0}));

    // A long film: each large photo made small once, before the first run of clips showing it;
    // no ffmpeg reads a large photo itself.
    auto long_film = render::build_render_passes(photo_film({big, small, big2, small, big, big2}), hd, "/out/o.mp4", {},
                                                 work, 2);
    ASSERT_TRUE(long_film.ok()) << long_film.error();
    std::size_t tools = 0;
    for (std::size_t i = 0; i < long_film->passes.size(); ++i) {
        const auto& pass = long_film->passes[i];
        if (pass.photo_tool) {
            ++tools;
            continue;
        }
        EXPECT_FALSE(reads_input(pass, big) || reads_input(pass, big2)) << i;
        for (const auto& f : pass.reads) {
            if (auto made = long_film->made_from.find(f); made != long_film->made_from.end()) {
                EXPECT_NE(std::find(pass.after.begin(), pass.after.end(), made->second.second), pass.after.end());
            }
        }
    }
    EXPECT_EQ(tools, 2u);

    // An item without a size is sized from its header, as seen.
    auto segs = render::build_segments(photo_film({big}));
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(std::make_pair(segs[0].src_width, segs[0].src_height),
              (std::pair<std::uint32_t, std::uint32_t>{6000, 4000}));
}

class PhotoShrinkRender : public ::testing::Test {
protected:
    void TearDown() override { render::wait_for_jobs(); }
    rt::TempDir d{"shrink-render"};
    rt::Recorder rec;
    nlohmann::json render(project::Project p, const std::string& preset_id, const rt::fs::path& out) {
        auto id = render::render_start(rec, {std::move(p), preset_id, out.string()});
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        if (!id.ok()) return {};
        return rec.wait_done(id.value());
    }
};

// A camera-size photo (24 megapixels of edges, text and gradients) in a short film: the film's
// frame shows the same picture as ffmpeg's own scaling of the original, as sharp. (On pure noise
// the reduced decode keeps less: its filter takes out what would alias.)
TEST_F(PhotoShrinkRender, ACameraPhotoIsAsSharpAsFfmpegsOwnScaling) {
    const auto camera = d / "camera.jpg";
    rt::run_ok({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=6000x4000:d=1", "-frames:v", "1", "-q:v", "2",
                camera.string()});
    auto p = photo_film({camera.string()});
    const auto out = d / "film.mp4";
    auto done = render(p, "youtube_1080p", out);
    ASSERT_TRUE(done["error"].is_null()) << done;
    auto film = grey_frame({"-ss", "0.5", "-i", out.string()});
    auto own = grey_frame({"-i", camera.string(), "-vf",
                           "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080"});
    ASSERT_EQ(film.size(), 1920u * 1080u);
    ASSERT_EQ(own.size(), film.size());
    EXPECT_GT(psnr(film, own), 28.0);
    // The encoder takes some of the finest detail from any film: against ffmpeg's own scaling of
    // the original through the same encoder, as much is left.
    const auto encoded = d / "own.mp4";
    rt::run_ok({"-v",
                "error",
                "-y",
                "-loop",
                "1",
                "-framerate",
                "30",
                "-t",
                "1",
                "-i",
                camera.string(),
                "-vf",
                "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,format=yuv420p",
                "-c:v",
                "libx264",
                "-b:v",
                "8000k",
                "-r",
                "30",
                encoded.string()});
    auto own_film = grey_frame({"-ss", "0.5", "-i", encoded.string()});
    EXPECT_GT(detail(film, 1920), 0.95 * detail(own_film, 1920)) << detail(film, 1920) << " " << detail(own_film, 1920);
    rt::fs::remove(encoded);
    // Nothing of the work is left beside the film.
    for (const auto& e : rt::fs::directory_iterator(d.path))
        EXPECT_TRUE(e.path() == camera || e.path() == out) << e.path();
}

// A long film makes its large photos small the same way: rendered in runs of one clip, it shows
// what the one run shows.
TEST_F(PhotoShrinkRender, InRunsAsInOneRun) {
    const auto large = d / "large.jpg", small = d / "small.jpg";
    rt::run_ok({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=6000x4000:d=1", "-vf", "hue=h=90", "-frames:v",
                "1", "-q:v", "4", large.string()});
    rt::make_photo(small);
    auto p = photo_film({large.string(), small.string(), large.string()});
    auto one = render(p, "test_tiny_shrink", d / "one.mp4");
    render::set_clips_per_run(1);
    auto runs = render(p, "test_tiny_shrink", d / "runs.mp4");
    render::set_clips_per_run(render::kClipsPerRun);
    ASSERT_TRUE(one["error"].is_null()) << one;
    ASSERT_TRUE(runs["error"].is_null()) << runs;
    auto a = rt::frame_lumas(d / "one.mp4"), b = rt::frame_lumas(d / "runs.mp4");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 30u);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i].luma, b[i].luma, 2.0) << i;
}

// A picture just under the import's line, a few hundred bytes claiming half a gigabyte of
// pixels, fails the render by the photo's name, decoded by nothing but the bounded tool; laid out
// as the tool reads none (subsampled YCbCr), it is not handed to ffmpeg's lenient decoder either.
TEST_F(PhotoShrinkRender, ANearLineBombFailsByItsName) {
    rt::make_photo(d / "fine.jpg");
    for (const auto& [name, photometric] : {std::pair<std::string, unsigned>{"bomb.png", 2}, {"ycbcr-bomb.tif", 6}}) {
        SCOPED_TRACE(name);
        const auto bomb = d / name;
        vorn::test::spit(bomb, vorn::test::hostile_tiff(12000, 12000, photometric == 6 ? 3 : 4, 8, photometric));
        auto p = photo_film({(d / "fine.jpg").string(), bomb.string()});
        auto passes = render::build_render_passes(p, preset("test_tiny_shrink"), "/out/o.mp4", {}, "/work");
        ASSERT_TRUE(passes.ok()) << passes.error();
        ASSERT_TRUE(passes->passes[0].photo_tool);
        EXPECT_TRUE(passes->passes[0].layout_fallback.empty());
        auto done = render(p, "test_tiny_shrink", d / "film.mp4");
        ASSERT_TRUE(done["error"].is_string()) << done;
        EXPECT_EQ(done["error"].get<std::string>().rfind(name + " can't be read", 0), 0u) << done["error"];
        EXPECT_FALSE(rt::fs::exists(d / "film.mp4"));
    }
}

// A large TIFF of subsampled YCbCr, which the photo tool's library does not read and ffmpeg's
// decoder does, is decoded by ffmpeg in the tool's place, bounded as the tool is, and the film
// shows what ffmpeg's own scaling of it shows.
TEST_F(PhotoShrinkRender, ATiffTheToolCantReadIsDecodedByFfmpegInItsPlace) {
    const auto tiff = d / "scan.tif";
    rt::run_ok({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=4800x3600", "-frames:v", "1", "-pix_fmt",
                "yuv420p", "-compression_algo", "deflate", tiff.string()});
    auto p = photo_film({tiff.string()});
    const auto tiny = preset("test_tiny_shrink");
    auto planned = render::build_render_passes(p, tiny, "/out/o.mp4", {}, "/work");
    ASSERT_TRUE(planned.ok()) << planned.error();
    ASSERT_EQ(planned->passes.size(), 2u);
    const auto& tool = planned->passes[0];
    ASSERT_TRUE(tool.photo_tool);
    EXPECT_FALSE(reads_input(planned->passes[1], tiff.string()));
    // The same raw RGB picture, one thread, no picture beyond the line, a bounded time.
    const auto& f = tool.layout_fallback;
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), "file:/work/photo-small0.rgb");
    auto at = [&](const std::string& a) { return std::find(f.begin(), f.end(), a) - f.begin(); };
    const auto input = at("-i");
    ASSERT_LT(input + 1, static_cast<std::ptrdiff_t>(f.size()));
    EXPECT_EQ(f[input + 1], "file:" + tiff.string());
    EXPECT_LT(at("-threads"), input);
    EXPECT_EQ(f[at("-threads") + 1], "1");
    EXPECT_EQ(f[at("-filter_threads") + 1], "1");
    EXPECT_EQ(f[at("-max_pixels") + 1], "200000000");
    EXPECT_LT(at("-timelimit"), input);
    EXPECT_EQ(f[at("-pix_fmt") + 1], "rgb24");

    // Each ffmpeg run notes its arguments and its address-space limit: the one in the tool's place
    // runs under the tool's.
    const auto calls = d / "calls";
    const auto stand_in = rt::write_script(
        d / "ffmpeg-rec", "#!/bin/sh\n{ echo \"$@\"; grep 'Max address space' /proc/$$/limits; } >> '" +
                              calls.string() + "'\nexec " + rt::ffmpeg() + " \"$@\"\n");
    const auto out = d / "film.mp4";
    nlohmann::json done;
    {
        rt::EnvVar program("VORN_FFMPEG", stand_in.string());
        done = render(p, "test_tiny_shrink", out);
    }
    ASSERT_TRUE(done["error"].is_null()) << done;
    const std::string log = vorn::test::slurp(calls);
    const auto fallback = log.find("-max_pixels");
    ASSERT_NE(fallback, std::string::npos) << log;
    if (auto limit = media::picture_tool_address_space()) {
        const auto at = log.find("Max address space", fallback);
        ASSERT_NE(at, std::string::npos) << log;
        std::istringstream line(log.substr(at + std::strlen("Max address space")));
        std::string soft;
        line >> soft;
        EXPECT_EQ(soft, std::to_string(*limit));
    }
    const std::string size = std::to_string(tiny.width) + ":" + std::to_string(tiny.height);
    auto film = grey_frame({"-ss", "0.5", "-i", out.string()});
    auto own = grey_frame({"-i", tiff.string(), "-vf",
                           "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size});
    ASSERT_EQ(film.size(), std::size_t{tiny.width} * tiny.height);
    EXPECT_GT(psnr(film, own), 28.0);
}

// A large WebP is weighed by its header and made the film's picture first by the photo tool, as a
// JPEG is: no run of clips reads it at its own size, and the film shows what ffmpeg's own scaling
// of it shows.
TEST_F(PhotoShrinkRender, ALargeWebPIsPreparedLikeAJpeg) {
    const auto webp = d / "camera.webp";
    rt::run_ok({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=6000x4000", "-frames:v", "1", "-c:v", "libwebp",
                "-compression_level", "0", "-quality", "90", webp.string()});
    auto p = photo_film({webp.string()});
    const auto tiny = preset("test_tiny_shrink");
    auto planned = render::build_render_passes(p, tiny, "/out/o.mp4", {}, "/work");
    ASSERT_TRUE(planned.ok()) << planned.error();
    ASSERT_EQ(planned->passes.size(), 2u);
    EXPECT_TRUE(planned->passes[0].photo_tool);
    EXPECT_EQ(planned->passes[0].args[1], webp.string());
    EXPECT_FALSE(reads_input(planned->passes[1], webp.string()));

    const auto out = d / "film.mp4";
    auto done = render(p, "test_tiny_shrink", out);
    ASSERT_TRUE(done["error"].is_null()) << done;
    const std::string size = std::to_string(tiny.width) + ":" + std::to_string(tiny.height);
    auto film = grey_frame({"-ss", "0.5", "-i", out.string()});
    auto own = grey_frame({"-i", webp.string(), "-vf",
                           "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size});
    ASSERT_EQ(film.size(), std::size_t{tiny.width} * tiny.height);
    EXPECT_GT(psnr(film, own), 28.0);
}

namespace {
struct TinyShrinkPreset {
    TinyShrinkPreset() {
        auto p = rt::tiny_preset();
        p.id = "test_tiny_shrink";
        render::add_private_preset(p);
    }
} tiny_shrink_preset;
}  // namespace
