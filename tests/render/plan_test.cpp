// The render plan: argument list, segments, video/audio joins, music and end fade.
#include <algorithm>

#include "render/helpers.hpp"
#include "render/plan/plan.hpp"

using namespace vorn;
using render::build_ffmpeg_args;

namespace {

render::RenderPreset preset(const std::string& id) { return *render::find_preset(id); }

std::string graph_of(const render::RenderPlan& p) {
    auto it = std::find(p.args.begin(), p.args.end(), "-filter_complex");
    return it == p.args.end() ? "" : *(it + 1);
}

bool has_part(const render::RenderPlan& p, const std::string& part) {
    std::string g = ";" + graph_of(p) + ";";
    return g.find(";" + part + ";") != std::string::npos;
}

render::RenderPlan plan_of(const project::Project& p, const std::map<std::string, std::string>& beds = {},
                           const std::string& preset_id = "youtube_1080p") {
    render::PlanEnv env{[](std::string_view) { return std::optional<rt::fs::path>(); }};
    auto r = build_ffmpeg_args(p, preset(preset_id), "/out/P.mp4", beds, env);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : render::RenderPlan{};
}

// Two-second video clips a, b, c with pool items long enough to need no padding.
project::Project three_clips(std::optional<std::string> t1, std::optional<std::string> t2) {
    auto p = rt::make_project();
    for (auto id : {"a", "b", "c"})
        p.media_pool.push_back(rt::item(id, std::string("/m/") + id + ".mp4", "video", 60000));
    p.timeline.video_track = {rt::clip("a", 0, 2000), rt::clip("b", 0, 2000, t1), rt::clip("c", 0, 2000, t2)};
    return p;
}

}  // namespace

TEST(RenderPlan, SingleClipGivesTheThirtyOneArguments) {
    auto p = rt::make_project();
    p.media_pool.push_back(rt::item("m1", "/media/clip.mp4", "video", 10000));
    p.timeline.video_track = {rt::clip("m1", 0, 4000)};
    auto plan = plan_of(p);
    std::vector<std::string> want = {
        "-y",
        "-hide_banner",
        "-loglevel",
        "warning",
        "-max_pixels",
        "67108864",
        "-t",
        "4.000",
        "-i",
        "file:/media/clip.mp4",
        "-filter_complex",
        "[0:v]scale=w='max(1920,round(1080*dar))':h='max(1080,round(1920/dar))',crop=1920:1080,setsar=1,"
        "fps=30:start_time=0,format=yuv420p,null[v0];[0:a]aresample=async=1:first_pts=0,asetpts=PTS-STARTPTS[a0]",
        "-map",
        "[v0]",
        "-map",
        "[a0]",
        "-c:v",
        "libx264",
        "-b:v",
        "8000k",
        "-pix_fmt",
        "yuv420p",
        "-r",
        "30",
        "-c:a",
        "aac",
        "-b:a",
        "192k",
        "-movflags",
        "+faststart",
        "-progress",
        "pipe:1",
        "file:/out/P.mp4"};
    EXPECT_EQ(plan.args, want);
    // Thirty-one, and the two of the video decoder's pixel limit.
    EXPECT_EQ(plan.args.size(), 33u);
    EXPECT_EQ(plan.total_ms, 4000u);
}

TEST(RenderPlan, SegmentInputs) {
    struct Case {
        const char* kind;
        std::uint64_t in, out;
        std::optional<std::uint64_t> still_ms;
        std::vector<std::string> want;   // the input's arguments before "-i"
        std::optional<double> fps = {};  // the probed frame rate; 25 when unknown
    } cases[] = {
        {"video", 5000, 4000, {}, {"-ss", "5.000", "-t", "0.033"}},
        {"video", 0, 3000, {}, {"-t", "3.000"}},
        // A photo is read once at the output's frame rate; its length is cut in the graph.
        {"photo", 2000, 2000, {}, {"-framerate", "30"}},
        // The seek goes to the start of the frame shown at the in point: seeking into the middle
        // of a frame would drop it and start one frame late.
        {"video", 1, 3001, {}, {"-t", "3.000"}},
        {"video", 500, 1500, {}, {"-ss", "0.480", "-t", "1.000"}},
        {"video", 500, 1500, {}, {"-ss", "0.500", "-t", "1.000"}, 30.0},
        {"video", 500, 1500, {}, {"-ss", "0.467", "-t", "1.000"}, 30000.0 / 1001},
        {"video", 1000, 2000, {}, {"-ss", "1.000", "-t", "1.000"}, 24.0},
        // An in point past the media's end goes back to the start of its last whole frame.
        {"video", 20000, 22000, {}, {"-ss", "9.960", "-t", "2.000"}},
        {"video", 20000, 22000, {}, {"-ss", "9.983", "-t", "2.000"}, 60.0},
        {"video", 9990, 10990, {}, {"-ss", "9.966", "-t", "1.000"}, 30.0},
    };
    for (const auto& c : cases) {
        auto p = rt::make_project();
        p.media_pool.push_back(rt::item("m", "/m/x", c.kind, 10000));
        if (c.fps) {
            p.media_pool[0].probe = project::MediaProbe{};
            p.media_pool[0].probe->fps = c.fps;
        }
        auto vc = rt::clip("m", c.in, c.out);
        vc.still_duration_ms = c.still_ms;
        p.timeline.video_track = {vc};
        auto plan = plan_of(p);
        std::vector<std::string> got(plan.args.begin() + 4, std::find(plan.args.begin(), plan.args.end(), "-i"));
        // Every video's decoder is bounded by the video line.
        if (std::string(c.kind) == "video") {
            ASSERT_GE(got.size(), 2u);
            EXPECT_EQ(got[0] + " " + got[1], "-max_pixels 67108864");
            got.erase(got.begin(), got.begin() + 2);
        }
        EXPECT_EQ(got, c.want) << c.kind << " " << c.in << "-" << c.out << " at " << c.fps.value_or(25);
    }
}

TEST(RenderPlan, StillLengths) {
    struct Case {
        std::uint64_t in, out;
        std::optional<std::uint64_t> still_ms;
        const char* trim;
    } cases[] = {
        {2000, 2000, {}, "trim=duration=2.500[v0]"},  // the settings' length
        {2000, 6000, {}, "trim=duration=4.000[v0]"},
        {2000, 2000, 0, "trim=duration=0.033[v0]"},  // a still of no length gets the 33 ms floor
    };
    for (const auto& c : cases) {
        auto p = rt::make_project();
        p.media_pool.push_back(rt::item("m", "/m/x.jpg", "photo", 0));
        auto vc = rt::clip("m", c.in, c.out);
        vc.still_duration_ms = c.still_ms;
        p.timeline.video_track = {vc};
        auto g = graph_of(plan_of(p));
        EXPECT_NE(g.find(c.trim), std::string::npos) << g;
    }
}

TEST(RenderPlan, EmptyTimelineAndMissingMedia) {
    auto p = rt::make_project();
    p.timeline.video_track = {rt::clip("gone", 0, 1000)};
    p.timeline.fx_track = {rt::text_clip("title", "Hi", 0, 1000)};
    auto r = build_ffmpeg_args(p, preset("youtube_1080p"), "/o.mp4", {});
    ASSERT_FALSE(r.ok());
    // Clips are there, their media is not: saying "empty" would send the user looking elsewhere.
    EXPECT_EQ(r.error(),
              "The timeline's clips use media that is no longer in the project. (Clip 1 names the media id “gone”.)");
    p.timeline.video_track.push_back(rt::clip("gone too", 0, 1000));
    EXPECT_EQ(
        build_render_passes(p, preset("youtube_1080p"), "/o.mp4", {}, "/w", 4).error(),
        "The timeline's clips use media that is no longer in the project. (Clip 1 of 2 names the media id “gone”.)");
    p.timeline.video_track.clear();
    EXPECT_EQ(build_ffmpeg_args(p, preset("youtube_1080p"), "/o.mp4", {}).error(),
              "Timeline is empty \xE2\x80\x94 add at least one clip.");

    // A, missing B, C: two inputs and C's transition joins them.
    p = three_clips(std::nullopt, "crossfade");
    p.media_pool.erase(p.media_pool.begin() + 1);
    auto plan = plan_of(p);
    EXPECT_EQ(std::count(plan.args.begin(), plan.args.end(), "file:/m/c.mp4"), 2);  // picture and sound
    EXPECT_EQ(std::count(plan.args.begin(), plan.args.end(), "file:/m/b.mp4"), 0);
    EXPECT_TRUE(has_part(plan, "[p1c0]format=yuv420p,extractplanes=y+u+v[p1q1ty][p1q1tu][p1q1tv]")) << graph_of(plan);
    EXPECT_TRUE(has_part(plan, "[p1b1]format=yuv420p,extractplanes=y+u+v[p1q1by][p1q1bu][p1q1bv]")) << graph_of(plan);
    EXPECT_TRUE(has_part(plan, "[p1q1ty][p1q1by]xfade=transition=fade:duration=0.600000:offset=0[p1q1xy]"))
        << graph_of(plan);
    EXPECT_TRUE(has_part(plan, "[p1q1tv][p1q1bv]xfade=transition=fade:duration=0.600000:offset=0[p1q1xv]"))
        << graph_of(plan);
    EXPECT_TRUE(has_part(plan, "[p1q1xy][p1q1xu][p1q1xv]mergeplanes=format=yuv420p:map1s=1:map2s=2[p1x1]"))
        << graph_of(plan);
    EXPECT_EQ(plan.total_ms, 3400u);
}

TEST(RenderPlan, VideoAndSoundJoins) {
    // Two crossfades: each clip's frames alone are cut out plainly, only the 18 frames of each
    // overlap are blended (a crossfade plane by plane, in the film's own format), and the pieces
    // follow one another.
    auto plan = plan_of(three_clips("crossfade", "crossfade"));
    for (const char* part : {
             "[v0]split=2[v0s0][v0s1]",
             "[v1]split=3[v1s0][v1s1][v1s2]",
             "[v0s0]trim=end_frame=42,setpts=PTS-STARTPTS[p0]",
             "[v0s1]trim=start_frame=42:end_frame=60,setpts=PTS-STARTPTS[p1c0]",
             "[v1s0]trim=end_frame=18,setpts=PTS-STARTPTS[p1b1]",
             "[p1c0]format=yuv420p,extractplanes=y+u+v[p1q1ty][p1q1tu][p1q1tv]",
             "[p1b1]format=yuv420p,extractplanes=y+u+v[p1q1by][p1q1bu][p1q1bv]",
             "[p1q1ty][p1q1by]xfade=transition=fade:duration=0.600000:offset=0[p1q1xy]",
             "[p1q1tv][p1q1bv]xfade=transition=fade:duration=0.600000:offset=0[p1q1xv]",
             "[p1q1xy][p1q1xu][p1q1xv]mergeplanes=format=yuv420p:map1s=1:map2s=2[p1x1]",
             "[v1s1]trim=start_frame=18:end_frame=42,setpts=PTS-STARTPTS[p2]",
             "[v1s2]trim=start_frame=42:end_frame=60,setpts=PTS-STARTPTS[p3c1]",
             "[v2s0]trim=end_frame=18,setpts=PTS-STARTPTS[p3b2]",
             "[v2s1]trim=start_frame=18:end_frame=60,setpts=PTS-STARTPTS[p4]",
             "[p0][p1][p2][p3][p4]concat=n=5:v=1:a=0,settb=1/30,setpts=N/(30*TB)[vx2]",
             "[a0][a1]acrossfade=d=0.600[ax1]",
         })
        EXPECT_TRUE(has_part(plan, part)) << part << "\n" << graph_of(plan);
    EXPECT_EQ(graph_of(plan).find("offset=1"), std::string::npos);  // no blend over the whole chain
    EXPECT_EQ(plan.total_ms, 4800u);
    // Sound of timed joins is read through inputs of its own (3..5), pictures through 0..2.
    EXPECT_TRUE(has_part(plan, "[3:a]aresample=async=1:first_pts=0,asetpts=PTS-STARTPTS,apad=whole_dur=2.000[a0]"));
    EXPECT_EQ(*(std::find(plan.args.begin(), plan.args.end(), "-map") + 1), "[vx2]");

    // A hard cut then a timed transition.
    plan = plan_of(three_clips("hard_cut", "slide_left"));
    for (const char* part : {
             "[v0]trim=end_frame=60,setpts=PTS-STARTPTS[p0]",
             "[v1s0]trim=end_frame=42,setpts=PTS-STARTPTS[p1]",
             "[p2c1][p2b2]xfade=transition=slideleft:duration=0.600000:offset=0,format=yuv420p[p2x2]",
             "[p0][p1][p2][p3]concat=n=4:v=1:a=0,settb=1/30,setpts=N/(30*TB)[vx2]",
             "[a0][a1]concat=n=2:v=0:a=1[ax1]",
         })
        EXPECT_TRUE(has_part(plan, part)) << part << "\n" << graph_of(plan);
    EXPECT_EQ(plan.total_ms, 5400u);

    // Only cuts: no sound inputs of their own; the first clip's transition is never read.
    plan = plan_of(three_clips(std::nullopt, "Crossfade"));
    EXPECT_EQ(plan.total_ms, 6000u);
    EXPECT_TRUE(has_part(plan, "[2:a]aresample=async=1:first_pts=0,asetpts=PTS-STARTPTS,apad=whole_dur=2.000[a2]"));
    EXPECT_EQ(graph_of(plan).find("xfade"), std::string::npos);

    // Short neighbours shorten the transition: a 0.4 s clip is blended whole into the next.
    auto p = three_clips("dip_to_black", std::nullopt);
    p.timeline.video_track[0].out_ms = 400;
    p.timeline.video_track[1].out_ms = 3000;
    plan = plan_of(p);
    EXPECT_TRUE(has_part(plan, "[v0]trim=end_frame=12,setpts=PTS-STARTPTS[p0c0]")) << graph_of(plan);
    EXPECT_TRUE(has_part(plan,
                         "[p0c0][p0b1]xfade=transition=fadeblack:duration=0.400000:offset=0,format=yuv420p[p0x1]"));

    // A clip shorter than its two transitions: the three clips are blended as one group, the
    // first join's blend kept apart from the frames the second join blends again.
    p = three_clips("crossfade", "crossfade");
    p.timeline.video_track[1].out_ms = 800;
    plan = plan_of(p);
    for (const char* part : {
             "[v0s1]trim=start_frame=42:end_frame=60,setpts=PTS-STARTPTS[p1c0]",
             "[v1]trim=end_frame=24,setpts=PTS-STARTPTS[p1b1]",
             "[p1c0]format=yuv420p,extractplanes=y+u+v[p1q1ty][p1q1tu][p1q1tv]",
             "[p1b1]format=yuv420p,extractplanes=y+u+v[p1q1by][p1q1bu][p1q1bv]",
             "[p1q1ty][p1q1by]xfade=transition=fade:duration=0.600000:offset=0[p1q1xy]",
             "[p1q1tv][p1q1bv]xfade=transition=fade:duration=0.600000:offset=0[p1q1xv]",
             "[p1q1xy][p1q1xu][p1q1xv]mergeplanes=format=yuv420p:map1s=1:map2s=2[p1x1]",
             "[p1x1]split=2[p1h2i][p1t2i]",
             "[p1h2i]trim=end_frame=6,setpts=PTS-STARTPTS[p1h2]",
             "[p1t2i]trim=start_frame=6:end_frame=24,setpts=PTS-STARTPTS[p1t2]",
             "[v2s0]trim=end_frame=18,setpts=PTS-STARTPTS[p1b2]",
             "[p1t2]format=yuv420p,extractplanes=y+u+v[p1q2ty][p1q2tu][p1q2tv]",
             "[p1b2]format=yuv420p,extractplanes=y+u+v[p1q2by][p1q2bu][p1q2bv]",
             "[p1q2ty][p1q2by]xfade=transition=fade:duration=0.600000:offset=0[p1q2xy]",
             "[p1q2tv][p1q2bv]xfade=transition=fade:duration=0.600000:offset=0[p1q2xv]",
             "[p1q2xy][p1q2xu][p1q2xv]mergeplanes=format=yuv420p:map1s=1:map2s=2[p1x2]",
             "[p1h2][p1x2]concat=n=2:v=1:a=0,settb=1/30[p1x2j]",
             "[p0][p1][p2]concat=n=3:v=1:a=0,settb=1/30,setpts=N/(30*TB)[vx2]",
         })
        EXPECT_TRUE(has_part(plan, part)) << part << "\n" << graph_of(plan);
    EXPECT_EQ(plan.total_ms, 3600u);
}

// The shared length of the picture track is the plan's total, whatever the joins.
TEST(RenderPlan, TrackLengthIsSharedWithThePlan) {
    for (auto [t1, t2] : std::vector<std::pair<const char*, const char*>>{
             {"crossfade", "crossfade"}, {"hard_cut", "slide_left"}, {"dip_to_white", "nope"}}) {
        auto p = three_clips(std::string(t1), std::string(t2));
        p.timeline.video_track[1].out_ms = 250;  // a short middle clip shortens both of its joins
        EXPECT_EQ(render::video_track_total_ms(p), plan_of(p).total_ms) << t1 << " " << t2;
    }
    EXPECT_EQ(render::video_track_total_ms(rt::make_project()), 0u);
    EXPECT_FLOAT_EQ(render::join_length(2.0f, 0.4f), 0.4f);
    EXPECT_FLOAT_EQ(render::join_length(2.0f, 3.0f), 0.6f);
}

TEST(RenderPlan, LooksAndSegmentKinds) {
    EXPECT_EQ(render::look_filter("warm"), "eq=saturation=1.10:gamma=0.95,colorbalance=rm=0.08:gm=0.02:bm=-0.05");
    for (auto v : {"Warm", "none", "sepia_tone", ""}) EXPECT_EQ(render::look_filter(v), "null") << v;

    auto p = rt::make_project();
    auto silent = rt::item("s", "/m/s.mp4", "video", 1000);  // known to be shorter than its clip
    silent.probe = project::MediaProbe{};
    silent.probe->v_codec = "h264";
    p.media_pool = {rt::item("ph", "/m/p.jpg", "photo", 0), silent, rt::item("au", "/m/a.m4a", "audio", 5000)};
    auto still = rt::clip("ph", 0, 0);
    still.filter = "bw";
    p.timeline.video_track = {still, rt::clip("s", 0, 3000), rt::clip("au", 0, 2000)};
    auto plan = plan_of(p, {}, "reels_1080p");
    // A photo is scaled and coloured once, then repeated for its length.
    EXPECT_TRUE(has_part(plan,
                         "[0:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,"
                         "format=yuv420p,hue=s=0,eq=contrast=1.08,loop=loop=-1:size=1,setpts=N/(30*TB),"
                         "trim=duration=2.500[v0]"));
    EXPECT_TRUE(has_part(plan,
                         "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:2.500,asetpts=PTS-STARTPTS[a0]"));
    // A file without sound gets silence; one shorter than its clip holds its last picture.
    EXPECT_TRUE(has_part(plan,
                         "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:3.000,asetpts=PTS-STARTPTS[a1]"));
    // Black of the clip's length follows it, so that even a stream that yields no picture fills it.
    EXPECT_TRUE(has_part(
        plan,
        "[1:v]scale=w='max(1080,round(1920*dar))':h='max(1920,round(1080/dar))',crop=1080:1920,"
        "setsar=1,fps=30:start_time=0,format=yuv420p,null,setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=3.000[vs1]"));
    EXPECT_TRUE(has_part(plan, "color=c=black:s=1080x1920:r=30:d=3.000,setsar=1,format=yuv420p[vb1]"));
    EXPECT_TRUE(has_part(plan, "[vs1][vb1]concat=n=2:v=1:a=0,settb=1/30,trim=duration=3.000[v1]"));
    // Sound on the picture track: a black picture and the file's sound.
    EXPECT_TRUE(has_part(plan, "color=c=black:s=1080x1920:r=30:d=2.000,setsar=1,format=yuv420p,null[v2]"));
    EXPECT_TRUE(has_part(plan, "[2:a]aresample=async=1:first_pts=0,asetpts=PTS-STARTPTS,apad=whole_dur=2.000[a2]"));
    EXPECT_EQ(std::find(plan.args.begin(), plan.args.end(), "-ss"), plan.args.end());
}

TEST(RenderPlan, MusicBedAndDucking) {
    auto p = rt::make_project();
    p.media_pool = {rt::item("v", "/m/v.mp4", "video", 60000), rt::item("song", "/m/song.mp3", "audio", 90000)};
    p.timeline.video_track = {rt::clip("v", 0, 2000)};
    project::MusicClip m;
    m.media_id = "missing";
    m.bed_id = "bed-1";
    p.timeline.music_track = {m};
    auto plan = plan_of(p, {{"bed-1", "/cache/bed-1.1.m4a"}});
    auto bed = std::find(plan.args.begin(), plan.args.end(), "-stream_loop");
    ASSERT_NE(bed, plan.args.end());
    EXPECT_EQ(std::vector<std::string>(bed, bed + 5),
              (std::vector<std::string>{"-stream_loop", "-1", "-i", "file:/cache/bed-1.1.m4a", "-filter_complex"}));
    EXPECT_TRUE(has_part(plan,
                         "[1:a]aresample=async=1,atrim=0:2.000,asetpts=PTS-STARTPTS,volume=0dB,"
                         "afade=t=in:st=0:d=1.000,afade=t=out:st=1.000:d=1.000[mbed_pre]"));
    EXPECT_TRUE(has_part(plan, "[a0]asplit=2[va_main][va_sc]"));
    EXPECT_TRUE(has_part(plan,
                         "[mbed_pre][va_sc]sidechaincompress=threshold=0.0708:ratio=2.67:attack=200:"
                         "release=600:level_sc=1.0:makeup=1[mbed]"));
    EXPECT_TRUE(has_part(plan, "[va_main][mbed]amix=inputs=2:duration=first:dropout_transition=0:normalize=0[a_out]"));
    EXPECT_EQ(*(std::find(plan.args.begin(), plan.args.end(), "[a_out]") - 1), "-map");

    // Duck settings are kept inside the compressor's limits.
    struct Duck {
        float lufs, ratio;
        const char* want;
    } ducks[] = {{0, 2.67f, "threshold=1.0000:ratio=2.67"},
                 {-100, 0.5f, "threshold=0.0010:ratio=1.00"},
                 {30, 100, "threshold=1.0000:ratio=20.00"}};
    for (const auto& d : ducks) {
        p.settings.music_duck = {d.lufs, d.ratio};
        EXPECT_NE(graph_of(plan_of(p, {{"bed-1", "/b"}})).find(d.want), std::string::npos) << d.want;
    }

    // The first clip's pool item wins over its bed; a later clip is ignored; volume and fades.
    p.settings.music_duck = {-23, 2.67f};
    p.timeline.video_track = {rt::clip("v", 0, 20000)};
    p.timeline.music_track[0].media_id = "song";
    p.timeline.music_track[0].volume_db = -3.5f;
    project::MusicClip second;
    second.bed_id = "bed-2";
    p.timeline.music_track.push_back(second);
    plan = plan_of(p, {{"bed-1", "/b1"}, {"bed-2", "/b2"}});
    EXPECT_NE(std::find(plan.args.begin(), plan.args.end(), "file:/m/song.mp3"), plan.args.end());
    EXPECT_EQ(std::find(plan.args.begin(), plan.args.end(), "file:/b2"), plan.args.end());
    EXPECT_NE(graph_of(plan).find("volume=-3.5dB,afade=t=in:st=0:d=1.500,afade=t=out:st=18.000:d=2.000"),
              std::string::npos);

    // No usable bed: no music at all.
    p.timeline.music_track = {second};
    plan = plan_of(p);
    EXPECT_EQ(std::find(plan.args.begin(), plan.args.end(), "-stream_loop"), plan.args.end());
    EXPECT_EQ(plan.args[std::find(plan.args.begin(), plan.args.end(), "[v0]") - plan.args.begin() + 2], "[a0]");
}

TEST(RenderPlan, EndFade) {
    std::string label = "vx1";
    EXPECT_EQ(render::build_end_fade(2000, 3.0f, label), "[vx1]fade=t=out:st=1.500:d=1.500:color=black[v_out]");
    EXPECT_EQ(label, "v_out");
    label = "v0";
    EXPECT_EQ(render::build_end_fade(2000, 10.0f, label), "[v0]fade=t=out:st=8.000:d=2.000:color=black[v_out]");
    for (auto [ms, L] : {std::pair<std::optional<std::uint64_t>, float>{std::nullopt, 5.0f}, {0, 5.0f}, {500, 0.2f}}) {
        label = "v0";
        EXPECT_FALSE(render::build_end_fade(ms, L, label));
        EXPECT_EQ(label, "v0");
    }
}

TEST(RenderPlan, NumberForms) {
    EXPECT_EQ(render::three_decimals(2.5f), "2.500");
    EXPECT_EQ(render::three_decimals(0.033f), "0.033");
    EXPECT_EQ(render::shortest_decimal(3.0f), "3");
    EXPECT_EQ(render::shortest_decimal(-6.0f), "-6");
    EXPECT_EQ(render::shortest_decimal(1.5f), "1.5");
    EXPECT_EQ(render::shortest_decimal(0.1f), "0.1");
    EXPECT_EQ(render::shortest_decimal(1e20f), "100000000000000000000");
}

TEST(RenderPlan, CostlierRunsStartFirstAndTheFilmKeepsItsOrder) {
    // Two photos, then two clips: the run of moving pictures is started first.
    auto p = rt::make_project();
    for (auto id : {"p", "q"}) {
        p.media_pool.push_back(rt::item(id, std::string("/m/") + id + ".jpg", "photo", 0));
        p.media_pool.back().width = 1920, p.media_pool.back().height = 1080;
    }
    for (auto id : {"a", "b"}) p.media_pool.push_back(rt::item(id, std::string("/m/") + id + ".mp4", "video", 60000));
    p.timeline.video_track = {rt::clip("p", 0, 2000), rt::clip("q", 0, 2000), rt::clip("a", 0, 2000),
                              rt::clip("b", 0, 2000)};
    auto r = render::build_render_passes(p, preset("youtube_1080p"), "/out/P.mp4", {}, "/w", 2);
    ASSERT_TRUE(r.ok());
    std::vector<std::string> outputs;
    for (const auto& pass : r->passes) outputs.push_back(pass.args.back());
    // The run of photos has no sound of its own: the film's sound makes its silence.
    EXPECT_EQ(outputs, (std::vector<std::string>{"file:/w/part1.nut", "file:/w/sound1.nut", "file:/w/photo%d.yuv",
                                                 "file:/w/part0.nut", "file:/w/sound.mov", "file:/out/P.mp4"}));
    std::map<std::string, std::string> files(r->files.begin(), r->files.end());
    EXPECT_EQ(files.at("/w/parts.ffconcat"),
              "ffconcat version 1.0\nfile 'file:/w/part0.nut'\nduration 4.000000\n"
              "file 'file:/w/part1.nut'\nduration 4.000000\n");
    // The run's two JPEGs go through one decoder, one after another, one raw picture each.
    EXPECT_EQ(files.at("/w/photos2.ffconcat"), "ffconcat version 1.0\nfile 'file:/m/p.jpg'\nfile 'file:/m/q.jpg'\n");
    const auto& photos = r->passes[2].args;
    EXPECT_EQ(std::vector<std::string>(photos.begin() + 4, photos.end()),
              (std::vector<std::string>{"-f",
                                        "concat",
                                        "-safe",
                                        "0",
                                        "-i",
                                        "file:/w/photos2.ffconcat",
                                        "-vf",
                                        "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,setsar=1,"
                                        "format=yuv420p",
                                        "-fps_mode",
                                        "passthrough",
                                        "-frames:v",
                                        "2",
                                        "-f",
                                        "image2",
                                        "-c:v",
                                        "rawvideo",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-start_number",
                                        "0",
                                        "-progress",
                                        "pipe:1",
                                        "file:/w/photo%d.yuv"}));
    EXPECT_EQ(r->passes[2].memory_mb, render::estimate_prepare_memory_mb(1));
    EXPECT_EQ(r->passes[3].reads, (std::vector<std::string>{"/w/photo0.yuv", "/w/photo1.yuv"}));
    EXPECT_EQ(r->passes[3].after, (std::vector<std::size_t>{2}));
    const auto& mix = r->passes[4].args;
    EXPECT_EQ(
        std::vector<std::string>(mix.begin() + 4, mix.begin() + 8),
        (std::vector<std::string>{"-i", "file:/w/sound1.nut", "-filter_complex",
                                  "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=end_sample=192000[aquiet0];"
                                  "[aquiet0][0:a]concat=n=2:v=0:a=1[ajoined];"
                                  "[ajoined]aformat=sample_rates=48000:channel_layouts=stereo[asound]"}));
    EXPECT_EQ(r->passes[4].after, (std::vector<std::size_t>{1}));
    EXPECT_EQ(r->passes[4].reads, (std::vector<std::string>{"/w/sound1.nut"}));
}

TEST(RenderPlan, WhichPhotosShareADecoder) {
    // JPEGs by name, known to be readable by their probe or their size, of the same reduction
    // share one list; a "%" in a name is read as the name itself, and in the folder's name it is
    // written "%%".
    auto p = rt::make_project();
    auto add = [&](const char* id, const char* path, std::uint32_t w, std::optional<std::string> codec) {
        auto it = rt::item(id, path, "photo", 0);
        if (w) it.width = w, it.height = w * 3 / 4;
        if (codec) it.probe = project::MediaProbe{}, it.probe->v_codec = codec;
        p.media_pool.push_back(it);
        p.timeline.video_track.push_back(rt::clip(id, 0, 1000));
    };
    add("a", "/m/a.JPG", 4000, std::nullopt);
    add("b", "/m/b%d.jpeg", 4000, std::string("mjpeg"));
    add("c", "/m/c.jpg", 1000, std::nullopt);        // not reduced: alone, so a run of its own
    add("d", "/m/d.png", 4000, std::nullopt);        // not a JPEG
    add("e", "/m/e.jpg", 4000, std::string("png"));  // named as one but not one
    add("f", "/m/f.jpg", 4000, std::nullopt);
    add("g", "/m/g.jpg", 0, std::nullopt);  // neither: maybe not readable at all
    // A second run showing the first photo again: it is prepared once.
    for (int i = 0; i < 6; ++i) p.timeline.video_track.push_back(rt::clip("a", 0, 1000));
    auto r = render::build_render_passes(p, preset("youtube_1080p"), "/out/P.mp4", {}, "/w%x", 7);
    ASSERT_TRUE(r.ok());
    std::map<std::string, std::string> files(r->files.begin(), r->files.end());
    EXPECT_EQ(files.at("/w%x/photos0.ffconcat"),
              "ffconcat version 1.0\nfile 'file:/m/a.JPG'\n"
              "file 'file:/m/b%d.jpeg'\noption pattern_type none\n"
              "file 'file:/m/f.jpg'\n");
    const auto& list = r->passes[0].args;
    EXPECT_EQ(std::vector<std::string>(list.begin() + 4, list.begin() + 6), (std::vector<std::string>{"-lowres", "1"}));
    EXPECT_EQ(list.back(), "file:/w%%x/photo%d.yuv");
    EXPECT_EQ(*(std::find(list.begin(), list.end(), "-frames:v") + 1), "3");
    // The others a few to a run, each an input of its own, numbered after the list.
    ASSERT_EQ(r->passes[1].args.back(), "file:/w%x/photo6.yuv");
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i + 1 < r->passes[1].args.size(); ++i)
        if (r->passes[1].args[i] == "-i") inputs.push_back(r->passes[1].args[i + 1]);
    EXPECT_EQ(inputs, (std::vector<std::string>{"file:/m/c.jpg", "file:/m/d.png", "file:/m/e.jpg", "file:/m/g.jpg"}));
    const auto& run = r->passes[2];
    EXPECT_EQ(run.after, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(run.reads,
              (std::vector<std::string>{"/w%x/photo0.yuv", "/w%x/photo1.yuv", "/w%x/photo3.yuv", "/w%x/photo4.yuv",
                                        "/w%x/photo5.yuv", "/w%x/photo2.yuv", "/w%x/photo6.yuv"}));
    EXPECT_EQ(r->passes[3].args.back(), "file:/w%x/part1.nut");
    EXPECT_EQ(r->passes[3].after, (std::vector<std::size_t>{0}));
}

TEST(RenderPlan, CameraJpegsAreDecodedReduced) {
    // Halved in the decoder while the picture still covers the 1920x1080 frame.
    struct Case {
        const char* path;
        std::uint32_t w, h;
        int reduction;
    } cases[] = {{"/m/a.jpg", 4000, 3000, 1},  {"/m/a.JPG", 3840, 2160, 1},    {"/m/a.jpg", 3839, 3000, 0},
                 {"/m/a.jpeg", 8000, 6000, 2}, {"/m/a.JPEG", 16000, 12000, 3}, {"/m/a.jpg", 40000, 30000, 3},
                 {"/m/a.png", 4000, 3000, 0},  {"/m/a.jpg", 0, 0, 0},          {"/m/jpg", 4000, 3000, 0},
                 {"/m/a.jpg", 6000, 2000, 0}};
    for (const auto& c : cases) {
        render::RenderSegment s;
        s.path = c.path, s.is_still = true, s.src_width = c.w, s.src_height = c.h;
        EXPECT_EQ(render::jpeg_reduction(s, preset("youtube_1080p")), c.reduction)
            << c.path << " " << c.w << "x" << c.h;
    }
    // In a render of runs the reduction comes before the photo's input.
    auto p = rt::make_project();
    auto big = rt::item("p", "/m/p.jpg", "photo", 0);
    big.width = 4000, big.height = 3000;
    p.media_pool.push_back(big);
    p.timeline.video_track = {rt::clip("p", 0, 2000), rt::clip("p", 0, 2000), rt::clip("p", 0, 2000)};
    auto r = render::build_render_passes(p, preset("youtube_1080p"), "/out/P.mp4", {}, "/w", 2);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::vector<std::string>(r->passes[0].args.begin() + 4, r->passes[0].args.begin() + 10),
              (std::vector<std::string>{"-lowres", "1", "-framerate", "30", "-i", "file:/m/p.jpg"}));
}

TEST(RenderPlan, MasteringPreset) {
    auto p = rt::make_project();
    p.media_pool.push_back(rt::item("m1", "/m.mov", "video", 10000));
    p.timeline.video_track = {rt::clip("m1", 0, 1000)};
    auto plan = plan_of(p, {}, "prores_422_1080p");
    EXPECT_EQ(std::find(plan.args.begin(), plan.args.end(), "-b:v"), plan.args.end());
    auto ba = std::find(plan.args.begin(), plan.args.end(), "-b:a");
    EXPECT_EQ(*(ba + 1), "1536k");
    EXPECT_EQ(*(std::find(plan.args.begin(), plan.args.end(), "-c:v") + 1), "prores_ks");
}

TEST(RenderPlan, LongTimelinesAreSplitIntoRuns) {
    auto p = three_clips("crossfade", std::nullopt);
    p.media_pool.push_back(rt::item("ph", "/m/ph.jpg", "photo", 0));
    p.timeline.video_track.push_back(rt::clip("ph", 0, 2000, "crossfade"));
    p.settings.end_fade_ms = 1000;
    render::PlanEnv env{[](std::string_view) { return std::optional<rt::fs::path>(); }};
    auto r = render::build_render_passes(p, preset("youtube_1080p"), "/out/P.mp4", {}, "/w", 2, env);
    ASSERT_TRUE(r.ok());
    // The first run of pictures and its sound, the photo brought to the film's size for the
    // second run, the second run and its sound, the film's sound, the join.
    ASSERT_EQ(r->passes.size(), 7u);
    const auto& voice1 = r->passes[4].args;
    EXPECT_EQ(std::vector<std::string>(voice1.begin() + 4, voice1.begin() + 9),
              (std::vector<std::string>{"-t", "2.000", "-vn", "-i", "file:/m/c.mp4"}));
    EXPECT_EQ(std::vector<std::string>(voice1.end() - 13, voice1.end()),
              (std::vector<std::string>{"-map", "[arun]", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2", "-progress",
                                        "pipe:1", "-f", "nut", "file:/w/sound1.nut"}));
    const auto& sound = r->passes[5].args;
    EXPECT_EQ(std::vector<std::string>(sound.begin() + 4, sound.end()),
              (std::vector<std::string>{"-i", "file:/w/sound0.nut", "-i", "file:/w/sound1.nut", "-filter_complex",
                                        "[0:a][1:a]concat=n=2:v=0:a=1[ajoined];"
                                        "[ajoined]aformat=sample_rates=48000:channel_layouts=stereo[asound]",
                                        "-map", "[asound]", "-c:a", "aac", "-b:a", "192k", "-progress", "pipe:1", "-f",
                                        "mov", "file:/w/sound.mov"}));
    EXPECT_EQ(r->passes[5].after, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(r->passes[5].reads, (std::vector<std::string>{"/w/sound0.nut", "/w/sound1.nut"}));
    EXPECT_EQ(r->passes[2].args,
              (std::vector<std::string>{"-y", "-hide_banner", "-loglevel", "warning", "-framerate", "30", "-i",
                                        "file:/m/ph.jpg", "-vf",
                                        "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,setsar=1,"
                                        "format=yuv420p",
                                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-progress",
                                        "pipe:1", "file:/w/photo0.yuv"}));
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(r->passes[i].parallel) << i;
    EXPECT_FALSE(r->passes[6].parallel);
    EXPECT_TRUE(r->passes[0].after.empty());
    EXPECT_EQ(r->passes[3].after, (std::vector<std::size_t>{2}));  // it reads the prepared photo
    EXPECT_EQ(r->passes[3].reads, (std::vector<std::string>{"/w/photo0.yuv"}));
    // Run 0: a, b crossfaded (3.4 s). Run 1: a hard cut, so c starts fresh, then a crossfade.
    EXPECT_FLOAT_EQ(r->passes[0].length_s, 3.4f);
    EXPECT_FLOAT_EQ(r->passes[3].length_s, 3.4f);
    EXPECT_GT(r->passes[0].memory_mb, 0u);
    EXPECT_EQ(r->passes[0].args.back(), "file:/w/part0.nut");
    EXPECT_EQ(r->total_ms, 6800u);
    // Each run is finished and encoded: text and the end fade at their times in the film, the
    // preset's encoder with a few threads, no sound.
    const auto& run1 = r->passes[3].args;
    EXPECT_EQ(std::vector<std::string>(run1.begin() + 4, run1.begin() + 25),
              (std::vector<std::string>{"-threads",
                                        "2",
                                        "-max_pixels",
                                        "67108864",
                                        "-t",
                                        "2.000",
                                        "-i",
                                        "file:/m/c.mp4",
                                        "-f",
                                        "rawvideo",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-video_size",
                                        "1920x1080",
                                        "-framerate",
                                        "30",
                                        "-color_range",
                                        "tv",
                                        "-i",
                                        "file:/w/photo0.yuv",
                                        "-filter_complex"}));
    auto g1 = *(std::find(run1.begin(), run1.end(), "-filter_complex") + 1);
    EXPECT_NE(
        g1.find("[1:v]setsar=1,format=yuv420p,null,loop=loop=-1:size=1,setpts=N/(30*TB),trim=duration=2.000[v1];"),
        std::string::npos)
        << g1;
    EXPECT_NE(g1.find(";[vx1]setpts=PTS+102[vfilm];[vfilm]fade=t=out:st=5.800:d=1.000:color=black[v_out];"
                      "[v_out]setpts=PTS-STARTPTS[vrun]"),
              std::string::npos)
        << g1;
    EXPECT_EQ(g1.find(":a]"), std::string::npos) << g1;
    EXPECT_EQ(std::vector<std::string>(run1.end() - 17, run1.end()),
              (std::vector<std::string>{"-map", "[vrun]", "-c:v", "libx264", "-b:v", "8000k", "-pix_fmt", "yuv420p",
                                        "-r", "30", "-threads", "4", "-progress", "pipe:1", "-f", "nut",
                                        "file:/w/part1.nut"}));
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(r->files[0].first, "/w/parts.ffconcat");
    EXPECT_EQ(r->files[0].second,
              "ffconcat version 1.0\nfile 'file:/w/part0.nut'\nduration 3.400000\n"
              "file 'file:/w/part1.nut'\nduration 3.400000\n");
    // The last run copies the pictures and the sound.
    const auto& last = r->passes[6].args;
    EXPECT_EQ(std::vector<std::string>(last.begin() + 4, last.end()),
              (std::vector<std::string>{"-f", "concat", "-safe", "0", "-i", "file:/w/parts.ffconcat", "-i",
                                        "file:/w/sound.mov", "-map", "0:v", "-map", "1:a", "-c", "copy", "-movflags",
                                        "+faststart", "-progress", "pipe:1", "file:/out/P.mp4"}));
    EXPECT_LT(r->passes[6].weight, 1.0f);

    // A timed join into a run's first clip: the run reads the previous clip again and keeps only
    // the frames of the overlap; the run before ends where the overlap begins. No run reads
    // another run's output.
    p.timeline.video_track[2].transition_in = "crossfade";
    r = render::build_render_passes(p, preset("youtube_1080p"), "/out/P.mp4", {}, "/w", 2, env);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->passes.size(), 7u);
    const auto& first = r->passes[0].args;
    auto graph = *(std::find(first.begin(), first.end(), "-filter_complex") + 1);
    EXPECT_NE(graph.find("[v1s1]trim=start_frame=18:end_frame=42,setpts=PTS-STARTPTS[p2];"
                         "[p0][p1][p2]concat=n=3:v=1:a=0,settb=1/30,setpts=N/(30*TB)[vx1];"),
              std::string::npos)
        << graph;
    EXPECT_FLOAT_EQ(r->passes[0].length_s, 2.8f);
    const auto& second = r->passes[3].args;
    EXPECT_EQ(std::vector<std::string>(second.begin() + 4, second.begin() + 12),
              (std::vector<std::string>{"-threads", "2", "-max_pixels", "67108864", "-t", "2.000", "-i",
                                        "file:/m/b.mp4"}));
    graph = *(std::find(second.begin(), second.end(), "-filter_complex") + 1);
    EXPECT_NE(graph.find("[v0]trim=start_frame=42:end_frame=60,setpts=PTS-STARTPTS[p0c0]"), std::string::npos) << graph;
    for (const auto& pass : r->passes)
        for (const auto& a : pass.args) EXPECT_EQ(a.find("tail"), std::string::npos) << a;
    EXPECT_EQ(r->total_ms, 6200u);
    EXPECT_FLOAT_EQ(r->passes[0].length_s + r->passes[3].length_s, 6.2f);
    // 84 frames: the first run's sound is cut to the same 2.8 s; the second run's sound starts
    // 1.4 s into the clip before, where the overlap begins.
    graph = *(std::find(r->passes[1].args.begin(), r->passes[1].args.end(), "-filter_complex") + 1);
    EXPECT_NE(graph.find("[ax1]aresample=48000,apad=whole_len=134400,atrim=start_sample=0:end_sample=134400,"
                         "asetpts=PTS-STARTPTS[arun]"),
              std::string::npos)
        << graph;
    graph = *(std::find(r->passes[4].args.begin(), r->passes[4].args.end(), "-filter_complex") + 1);
    EXPECT_NE(graph.find(",atrim=start_sample=67200:end_sample="), std::string::npos) << graph;

    // Short timelines stay one run with the exact single-run arguments.
    r = render::build_render_passes(p, preset("youtube_1080p"), "/out/P.mp4", {}, "/w", 8, env);
    ASSERT_EQ(r->passes.size(), 1u);
    EXPECT_EQ(r->passes[0].args, plan_of(p).args);
}

// What camera footage adds to a clip's chain, and what the plain progressive square-pixel clip
// and a JPEG are spared: a deinterlacer by the probed field order, an early start and a cut by
// timestamps for files without a keyframe index (from the file's start when no keyframe was looked
// up), transparency over black for photos that may have it.
TEST(RenderPlan, FootageFiltersOnlyWhereTheFileNeedsThem) {
    struct Case {
        const char* path;
        const char* kind;
        std::optional<std::string> format, field_order;
        std::uint64_t in_ms;
        std::string parity;
        float lead_s;
        bool alpha;
    };
    const Case cases[] = {
        {"/m/plain.mp4", "video", "mov,mp4,m4a,3gp,3g2,mj2", std::nullopt, 5000, "", 0, false},
        {"/m/tt.mts", "video", "mpegts", "tt", 15000, "tff", 15.0f, false},
        {"/m/bt.mov", "video", "mov,mp4,m4a,3gp,3g2,mj2", "bt", 0, "tff", 0, false},
        {"/m/bb.mp4", "video", "mov,mp4,m4a,3gp,3g2,mj2", "bb", 0, "bff", 0, false},
        {"/m/tb.mkv", "video", "matroska,webm", "tb", 0, "bff", 0, false},
        {"/m/odd.mp4", "video", "mov,mp4,m4a,3gp,3g2,mj2", "progressive", 0, "", 0, false},
        {"/m/early.m2ts", "video", "mpegts", std::nullopt, 1200, "", 1.2f, false},
        {"/m/start.m2ts", "video", "mpegts", std::nullopt, 0, "", 0, false},
        {"/m/CAM0001.MTS", "video", std::nullopt, std::nullopt, 8000, "", 8.0f, false},  // no probe: by its name
        {"/m/dvd.vob", "video", "mpeg", std::nullopt, 24000, "", 24.0f, false},
        {"/m/a.png", "photo", std::nullopt, std::nullopt, 0, "", 0, true},
        {"/m/a.webp", "photo", std::nullopt, std::nullopt, 0, "", 0, true},
        {"/m/a.JPG", "photo", std::nullopt, std::nullopt, 0, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto p = rt::make_project();
        p.media_pool = {rt::item("m", c.path, c.kind, 60000)};
        if (c.format) {
            p.media_pool[0].probe.emplace();
            p.media_pool[0].probe->format = c.format;
            p.media_pool[0].probe->v_codec = "h264";
            p.media_pool[0].probe->a_codec = "aac";
            p.media_pool[0].probe->field_order = c.field_order;
        }
        p.timeline.video_track = {rt::clip("m", c.in_ms, c.in_ms + 2000)};
        auto segs = render::build_segments(p);
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].field_parity, c.parity);
        EXPECT_FLOAT_EQ(segs[0].lead_s, c.lead_s);
        EXPECT_EQ(segs[0].may_have_alpha, c.alpha);
        auto plan = plan_of(p);
        auto graph = graph_of(plan);
        EXPECT_EQ(graph.find("bwdif") != std::string::npos, !c.parity.empty()) << graph;
        EXPECT_EQ(graph.find("premultiply") != std::string::npos, c.alpha) << graph;
        EXPECT_EQ(graph.find("trim=start=") != std::string::npos, c.lead_s > 0) << graph;
    }

    // The early start: opened where the lookup says (ahead of a keyframe at 12 s) for as much
    // more, picture and sound cut at the in point by their timestamps and restamped from it.
    auto p = rt::make_project();
    p.media_pool = {rt::item("m", "/m/c.mts", "video", 60000)};
    p.timeline.video_track = {rt::clip("m", 15000, 17000)};
    std::vector<std::pair<std::string, std::uint64_t>> asked;
    render::PlanEnv env{[](std::string_view) { return std::optional<rt::fs::path>(); },
                        [&](const std::string& path, std::uint64_t in_ms) -> std::uint64_t {
                            asked.emplace_back(path, in_ms);
                            return 11750;
                        }};
    auto sought = build_ffmpeg_args(p, preset("youtube_1080p"), "/out/P.mp4", {}, env);
    ASSERT_TRUE(sought.ok()) << sought.error();
    auto plan = sought.value();
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::uint64_t>>{{"/m/c.mts", 15000}}));
    auto at = std::find(plan.args.begin(), plan.args.end(), "-ss");
    ASSERT_NE(at, plan.args.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 6),
              (std::vector<std::string>{"-ss", "11.750", "-t", "5.250", "-i", "file:/m/c.mts"}));
    EXPECT_TRUE(has_part(plan,
                         "[0:v]trim=start=3.250:end=5.250,setpts=PTS-3.250/TB,scale=w='max(1920,round(1080*dar))':"
                         "h='max(1080,round(1920/dar))',crop=1920:1080,setsar=1,fps=30:start_time=0,"
                         "format=yuv420p,null[v0]"))
        << graph_of(plan);
    EXPECT_TRUE(has_part(plan,
                         "[0:a]atrim=start=3.250:end=5.250,asetpts=PTS-3.250/TB,aresample=async=1:first_pts=0,"
                         "asetpts=PTS-STARTPTS[a0]"))
        << graph_of(plan);
    // A photo that may be transparent is premultiplied by its alpha, then made opaque.
    p.media_pool = {rt::item("m", "/m/logo.png", "photo", 0)};
    p.timeline.video_track = {rt::clip("m", 0, 2000)};
    EXPECT_TRUE(has_part(plan_of(p),
                         "[0:v]scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,"
                         "setsar=1,format=gbrap,premultiply=inplace=1,format=yuv420p,null,"
                         "loop=loop=-1:size=1,setpts=N/(30*TB),trim=duration=2.000[v0]"))
        << graph_of(plan_of(p));
}
