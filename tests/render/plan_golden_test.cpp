// Every argument list the render plan writes for a corpus of projects, against the lists kept in
// tests/fixtures/render_args/: a change to how the plan is put together must leave the film the
// same. Set VORN_UPDATE_RENDER_ARGS=1 to write the files anew after a change meant to alter them.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "render/helpers.hpp"
#include "render/plan/plan.hpp"
#include "render/job/schedule.hpp"

using namespace vorn;

namespace {

// The space, the percent sign and the trailing slash are part of the test: this folder goes to
// build_render_passes as the work folder, so the kept lists show how such characters come out in
// paths.
const std::string kWork = "/work dir/r%1/";

// Without a codec the item has no probe at all, only a path and a size. With one, the probe
// repeats the item's size, so both sources agree.
project::MediaPoolItem photo(std::string id, std::string path, std::uint32_t w, std::uint32_t h,
                             std::optional<std::string> codec = std::nullopt) {
    auto m = rt::item(std::move(id), std::move(path), "photo", 0);
    m.width = w, m.height = h;
    if (codec) {
        m.probe.emplace();
        m.probe->v_codec = codec;
        m.probe->width = w, m.probe->height = h;
    }
    return m;
}

// The length is stored twice, in milliseconds on the item and in seconds in the probe: 8000
// becomes 8.0. With audio false, a_codec stays unset, which is how these projects describe a
// silent file.
project::MediaPoolItem video(std::string id, std::string path, std::uint64_t ms, bool audio = true) {
    auto m = rt::item(std::move(id), std::move(path), "video", ms);
    m.width = 1920, m.height = 1080;
    m.probe.emplace();
    m.probe->format = "mov,mp4,m4a,3gp,3g2,mj2";
    m.probe->v_codec = "h264";
    if (audio) m.probe->a_codec = "aac";
    m.probe->fps = 30;
    m.probe->width = 1920, m.probe->height = 1080;
    m.probe->duration_sec = static_cast<double>(ms) / 1000.0;
    return m;
}

// A photo has no in and out points, so both are 0 and the time on screen comes from
// still_duration_ms alone. The id is that of a pool item, not of the clip.
project::VideoClip still(std::string id, std::optional<std::string> t = std::nullopt, std::uint64_t ms = 3000) {
    auto c = rt::clip(std::move(id), 0, 0, std::move(t));
    c.still_duration_ms = ms;
    return c;
}

// Every text gets the same 300 ms fade in and 400 ms fade out. The payload is written without a
// check, so rt::text_clip has to return a clip that has one.
project::FxClip text(std::string kind, std::string words, std::uint64_t at, std::uint64_t ms) {
    auto c = rt::text_clip(std::move(kind), std::move(words), at, ms);
    c.payload->fade_in_ms = 300;
    c.payload->fade_out_ms = 400;
    return c;
}

project::Project photos_only() {
    auto p = rt::make_project();
    // Eleven names for the eleven turns of the loop below: upper-case and double endings, other
    // picture formats, and a space with a percent sign.
    const char* names[] = {"/m/a.jpg",      "/m/b.JPG",  "/m/c.jpeg", "/m/d.png", "/m/e 100%d.jpg", "/m/f.jpg",
                           "/m/g.heic.jpg", "/m/h.webp", "/m/i.jpg",  "/m/j.jpg", "/m/k.jpg"};
    for (int i = 0; i < 11; ++i) {
        std::string id = "p" + std::to_string(i);
        // h is computed from the w declared just before it, so every photo is 4:3: i = 0 gives
        // 4000x3000, i = 1 gives 1920x1440 and i = 2 gives 8000x6000.
        std::uint32_t w = i % 3 == 0 ? 4000 : i % 3 == 1 ? 1920 : 8000, h = w * 3 / 4;
        // Odd photos carry a probe that says mjpeg whatever their name ends in, so i = 3 is a .png
        // name with an mjpeg codec. Even ones have no probe.
        p.media_pool.push_back(photo(id, names[i], w, h, i % 2 ? std::optional<std::string>("mjpeg") : std::nullopt));
        p.timeline.video_track.push_back(still(id,
                                               i % 4 == 1 ? std::optional<std::string>("crossfade") : std::nullopt));
    }
    // The same photo twice: prepared once.
    p.timeline.video_track.push_back(still("p0", "dip_to_black", 2000));
    return p;
}

project::Project clips_only() {
    auto p = rt::make_project();
    p.media_pool.push_back(video("a", "/m/a.mp4", 20000));
    p.media_pool.push_back(video("b", "/m/b.mov", 8000, false));
    p.media_pool.push_back(video("c", "/m/c.mp4", 1500));
    // The last clip asks for 500 to 4000 ms of a file that is 1500 ms long, so the plan has to
    // deal with a range running past the end of its source.
    p.timeline.video_track = {rt::clip("a", 1000, 5000), rt::clip("b", 0, 3000), rt::clip("c", 500, 4000)};
    // The middle clip has no audio stream and this one has a stream that is muted: two different
    // ways for a clip to be silent beside the first, which is heard.
    p.timeline.video_track[2].mute_audio = true;
    return p;
}

project::Project mixed() {
    auto p = rt::make_project();
    p.media_pool.push_back(video("a", "/m/a.mp4", 20000));
    p.media_pool.push_back(photo("p", "/m/p.jpg", 4000, 3000, "mjpeg"));
    p.media_pool.push_back(video("b", "/m/b.mp4", 10000));
    p.media_pool.push_back(photo("q", "/m/q.png", 800, 600, "png"));
    // Sources a and b each appear twice with different ranges, b going back to its start the
    // second time. The 500 ms still has a slide on both sides, its own and the one of the clip
    // after it.
    p.timeline.video_track = {rt::clip("a", 0, 3000),
                              still("p", "crossfade"),
                              rt::clip("b", 2000, 6000, "dip_to_white"),
                              still("q", "slide_left", 500),
                              rt::clip("a", 9000, 12000, "slide_right"),
                              rt::clip("b", 0, 2000, "dip_to_black")};
    return p;
}

project::Project looks() {
    auto p = clips_only();
    p.media_pool.push_back(photo("p", "/m/p.jpg", 4000, 3000, "mjpeg"));
    p.timeline.video_track.push_back(still("p", "crossfade"));
    const char* names[] = {"bw", "teal_orange", "nonsense", "vintage"};
    // names is indexed by clip, and its four entries match the three clips of clips_only() plus
    // the photo added here. Another clip in clips_only() needs another name, or this reads past
    // the array.
    for (std::size_t i = 0; i < p.timeline.video_track.size(); ++i) p.timeline.video_track[i].filter = names[i];
    return p;
}

// The words hold quotes, colons, a percent sign, brackets, a semicolon and a line break, many of
// which mean something in ffmpeg's filter syntax. The times overlap too: the title runs to 4000 ms
// while the lower third starts at 2500, and that one ends at 5500 while the caption starts at
// 5000.
project::Project with_text(project::Project p) {
    auto title = text("title", "Anna & Ben: it's \"today\" 100%", 0, 4000);
    title.payload->subtitle = "12 June, St Mary's";
    title.payload->font_slug = "playfair-display";
    title.payload->animation = "fade";
    auto lower = text("lower_third", "The vows", 2500, 3000);
    lower.payload->text_color = "#FFEEDD";
    lower.payload->bg_color = "#000000";
    lower.payload->background = "box";
    auto caption = text("caption", "Line one\nline two {x} [y] ;z", 5000, 2500);
    caption.payload->position = "top";
    // This replaces any text the project already had. The last title is only spaces, so the lists
    // also record what the plan does with a text that has nothing to show.
    p.timeline.fx_track = {title, lower, caption, text("title", "   ", 100, 1000)};
    p.settings.end_fade_ms = 1500;
    return p;
}

project::Project with_music(project::Project p, bool pool_music) {
    project::MusicClip m;
    if (pool_music) {
        p.media_pool.push_back(rt::item("song", "/m/song's.mp3", "audio", 180000));
        m.media_id = "song";
    } else {
        // This id must be a key of the beds map in render_args, which is where its path comes
        // from. Just one of media_id and bed_id is set.
        m.bed_id = "bed1";
    }
    m.volume_db = -6;
    m.fade_in_ms = 1000;
    m.fade_out_ms = 2500;
    p.timeline.music_track = {m};
    p.settings.music_duck.duck_ratio = 0.4f;
    p.settings.music_duck.bed_target_lufs = -20;
    return p;
}

// Unlike with_music, this adds to its track instead of replacing it. The voice starts at 500 ms
// and uses only part of a 9000 ms recording.
project::Project with_voice(project::Project p) {
    p.media_pool.push_back(rt::item("vo", "/m/vo.wav", "audio", 9000));
    project::VoiceoverClip v;
    v.media_id = "vo", v.start_ms = 500, v.out_ms = 4000;
    p.timeline.voiceover_track.push_back(v);
    return p;
}

// A long show: several runs, photos of both kinds, silent runs, joins across run borders.
project::Project long_show() {
    auto p = rt::make_project();
    p.media_pool.push_back(video("a", "/m/a.mp4", 60000));
    p.media_pool.push_back(video("s", "/m/silent.mp4", 60000, false));
    // p4 and p9 are the .png names. Odd photos are 6000x4000 and even ones 4000x3000. Those whose
    // number divides by 3 have no probe, so p9 is known by name and size alone, while p4 has a
    // probe saying mjpeg.
    for (int i = 0; i < 10; ++i)
        p.media_pool.push_back(photo("p" + std::to_string(i),
                                     "/m/p" + std::to_string(i) + (i % 5 == 4 ? ".png" : ".jpg"), i % 2 ? 6000 : 4000,
                                     i % 2 ? 4000 : 3000, i % 3 ? std::optional<std::string>("mjpeg") : std::nullopt));
    const char* ts[] = {"crossfade", "dip_to_black", "slide_left", nullptr};
    for (int i = 0; i < 26; ++i) {
        // Every fourth entry is null and means no transition. It is tested first because a
        // std::string can't be built from a null pointer.
        std::optional<std::string> t = ts[i % 4] ? std::optional<std::string>(ts[i % 4]) : std::nullopt;
        // The order of these branches decides the overlaps: 17 is footage though it lies in 16 to
        // 21, and 19 is a short still though 19 % 7 is 5. The silent file is therefore used at 5
        // and 12 only.
        if (i % 7 == 3)
            p.timeline.video_track.push_back(rt::clip("a", 1000u * i, 1000u * i + 2500, t));
        else if (i >= 16 && i <= 21)
            p.timeline.video_track.push_back(still("p" + std::to_string(i % 10), t, 1500));
        else if (i % 7 == 5)
            p.timeline.video_track.push_back(rt::clip("s", 0, 4000, t));
        else
            p.timeline.video_track.push_back(still("p" + std::to_string(i % 10), t, 2000 + 100u * i));
    }
    // A clip much shorter than its two joins.
    p.timeline.video_track[9] = rt::clip("a", 0, 400, "crossfade");
    // Clip 10 would have had a slide. With a crossfade here and one on clip 9, the 400 ms clip is
    // joined the same way at both ends.
    p.timeline.video_track[10].transition_in = "crossfade";
    return with_music(with_text(p), false);
}

project::Project footage() {
    auto p = rt::make_project();
    auto pal = video("pal", "/m/pal.mov", 10000);
    // The pixels are wider than tall: 720 * 64 / 45 = 1024, so the 720x576 frame is shown as 16:9.
    // Only the probe is changed; the item still says 1920x1080.
    pal.probe->sample_aspect_ratio = "64:45", pal.probe->width = 720, pal.probe->height = 576, pal.probe->fps = 25;
    auto fields = video("tt", "/m/fields.mp4", 10000);
    fields.probe->field_order = "tt";
    auto bb = video("bb", "/m/bb.mp4", 10000);
    bb.probe->field_order = "bt";
    auto ts = video("ts", "/m/cam.MTS", 30000);
    ts.probe->format = "mpegts";
    auto named_ts = rt::item("m2", "/m/old.m2ts", "video", 30000);  // no probe: known by its name
    auto alpha = photo("logo", "/m/logo.png", 500, 500, "png");
    // A size of 0x0 and no probe: the project itself says nothing about how large this photo is.
    auto unknown = photo("u", "/m/u.jpg", 0, 0);
    p.media_pool = {pal, fields, bb, ts, named_ts, alpha, unknown};
    p.timeline.video_track = {rt::clip("pal", 0, 2000),
                              rt::clip("tt", 1000, 3000, "crossfade"),
                              rt::clip("bb", 0, 2000),
                              rt::clip("ts", 12000, 15000),
                              rt::clip("m2", 0, 2000, "dip_to_black"),
                              still("logo"),
                              still("u", "crossfade"),
                              rt::clip("ts", 3000, 5000)};
    return p;
}

// One argument to a line, so a changed list shows in a diff as the arguments that changed.
std::string show(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += "  " + s + "\n";
    return out;
}

// This text is the format of the kept files: a changed label, order or space here alters every one
// that holds passes, even when the plan is the same.
std::string describe(const render::RenderPasses& r) {
    std::ostringstream o;
    o << "total_ms " << r.total_ms << "\n";
    for (std::size_t i = 0; i < r.passes.size(); ++i) {
        const auto& p = r.passes[i];
        o << "pass " << i << " length " << p.length_s << " weight " << p.weight << " parallel " << p.parallel
          << " memory " << p.memory_mb << "\n after";
        for (auto a : p.after) o << " " << a;
        o << "\n reads\n" << show(p.reads) << " args\n" << show(p.args);
    }
    // The bodies can run over several lines, so a closing marker shows where each one stops.
    for (const auto& [path, body] : r.files) o << "file " << path << "\n" << body << "end of file\n";
    o << "temp files\n" << show(r.temp_files);
    for (const auto& [file, from] : r.made_from)
        o << "made " << file << " from " << from.first << " by " << from.second << "\n";
    return o.str();
}

// With `cores`, the runs and threads the render chooses for that many cores and the default budget.
std::string render_args(const project::Project& p, const std::string& preset_id, std::size_t chunk,
                        unsigned cores = 0) {
    const std::map<std::string, std::string> beds = {{"bed1", "/beds/first dance.m4a"}};
    // The preset is dereferenced unchecked; the test asserts that it exists before calling.
    auto preset = *render::find_preset(preset_id);
    std::string out;
    // The one run of a short film, as the job is given it, and as the render passes give it.
    // Font files named the same wherever the test runs; files without a keyframe index with a
    // keyframe every 4 s, sought a quarter second ahead.
    const render::PlanEnv env{[](std::string_view slug) {
                                  return std::optional<rt::fs::path>("/fonts/" + std::string(slug) + ".ttf");
                              },
                              [](const std::string&, std::uint64_t in_ms) -> std::uint64_t {
                                  // Integer division rounds down to the keyframe: 9000 gives 8000
                                  // and then 7750, while 3000 gives 0 and stays 0. The check keeps
                                  // the unsigned subtraction from wrapping round.
                                  const std::uint64_t key = in_ms / 4000 * 4000;
                                  return key > 250 ? key - 250 : 0;
                              }};
    // An error is written into the text like any other result, so a project the plan refuses is
    // held to its exact message.
    auto one = render::build_ffmpeg_args(p, preset, "/out/Film.mp4", beds, env);
    out += one ? "single total_ms " + std::to_string(one->total_ms) + "\n" + show(one->args)
               : "single error " + one.error() + "\n";
    int threads = render::kRunEncoderThreads;
    if (cores) {
        // The segments are built with the same env as the passes. The result overrides both the
        // case's chunk and the default threads, so this has to come before the loop below, which
        // copies chunk into its list.
        auto shape = render::shape_runs(cores, render::kRenderMemoryBudgetMb, render::build_segments(p, env), preset);
        out += "shape for " + std::to_string(cores) + " cores: clips per run " + std::to_string(shape.clips_per_run) +
               ", encoder threads " + std::to_string(shape.encoder_threads) + ", places " +
               std::to_string(shape.places) + "\n";
        chunk = shape.clips_per_run, threads = shape.encoder_threads;
    }
    for (std::size_t c : {std::size_t{0}, chunk}) {
        auto r = render::build_render_passes(p, preset, "/out/Film.mp4", beds, kWork, c, env, threads);
        out += "\npasses of " + std::to_string(c) + "\n" + (r ? describe(*r) : "error " + r.error() + "\n");
    }
    return out;
}

// A file that can't be opened and an empty one both give an empty string, which the test reports
// as a missing golden file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string();
}

}  // namespace

TEST(RenderPlanGolden, ArgumentListsStayTheSame) {
    struct Case {
        const char* name;
        project::Project project;
        const char* preset;
        std::size_t chunk;
        unsigned cores = 0;  // the chunk and threads chosen for so many cores
    } cases[] = {
        {"photos_only", photos_only(), "youtube_1080p", 4},
        {"clips_only", clips_only(), "youtube_1080p", 2},
        {"mixed_transitions", mixed(), "youtube_1080p", 3},
        {"looks", looks(), "youtube_1080p", 8},
        {"text", with_text(mixed()), "youtube_1080p", 3},
        {"music_pool", with_music(clips_only(), true), "youtube_1080p", 2},
        {"music_bed_voice", with_voice(with_music(mixed(), false)), "youtube_1080p", 4},
        {"long_show", long_show(), "youtube_1080p", 8},
        {"long_show_other_preset", long_show(), "reels_1080p", 6},
        {"footage", footage(), "youtube_1080p", 3},
        {"empty", rt::make_project(), "youtube_1080p", 8},
        {"long_show_16_cores", long_show(), "youtube_1080p", 0, 16},
    };
    // Only the variable's presence counts, so any value turns updating on, 0 included.
    const bool update = std::getenv("VORN_UPDATE_RENDER_ARGS") != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(render::find_preset(c.preset)) << c.preset;
        // The case's name is also its file's name, so names must differ, and a new case needs its
        // file written by an update run first.
        const std::string path = std::string(VORN_SOURCE_DIR) + "/tests/fixtures/render_args/" + c.name + ".txt";
        const std::string got = render_args(c.project, c.preset, c.chunk, c.cores);
        // The temporary stream closes at the end of this statement, so the read below sees the
        // finished file. An update run still compares, which shows up a file that could not be
        // written.
        if (update) std::ofstream(path, std::ios::binary) << got;
        const std::string want = slurp(path);
        // A missing file ends the whole test here, while a difference below is only recorded and
        // the remaining cases still run.
        ASSERT_FALSE(want.empty()) << "no golden file " << path;
        EXPECT_EQ(got, want);
    }
}
