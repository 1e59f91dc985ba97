// The steps of a render of several runs, each by its own result: which clips go in which run,
// which photos share a decoder, a run's inputs, reads and lengths.
#include <algorithm>

#include "render/helpers.hpp"
#include "render/plan/steps.hpp"

using namespace vorn;
using render::RenderSegment;

namespace {

RenderSegment still(std::string path, float seconds, std::optional<std::string> t = std::nullopt) {
    RenderSegment s;
    s.path = std::move(path);
    s.is_still = true;
    s.has_audio = false;
    s.duration_s = seconds;
    s.transition_in = std::move(t);
    return s;
}

RenderSegment clip(std::string path, float start, float seconds, std::optional<std::string> t = std::nullopt) {
    RenderSegment s;
    s.path = std::move(path);
    s.start_s = start;
    s.duration_s = seconds;
    s.transition_in = std::move(t);
    return s;
}

RenderSegment photo(std::string path, std::uint32_t w, std::uint32_t h, std::string codec = "") {
    auto s = still(std::move(path), 2);
    s.src_width = w, s.src_height = h, s.codec = std::move(codec);
    return s;
}

// The film's facts for `segs`, as the plan works them out, at 10 frames a second.
struct TestFilm {
    project::Project project = rt::make_project();
    render::RenderPreset preset = rt::tiny_preset();
    std::map<std::string, std::string> beds;
    render::PlanEnv env{[](std::string_view) { return std::optional<rt::fs::path>(); }};
    render::Film film;
    explicit TestFilm(std::vector<RenderSegment> segs, render::RenderPreset p = rt::tiny_preset())
        : preset(p),
          film{project,
               preset,
               beds,
               env,
               "/w/",
               {},
               render::frame_layout(segs, preset.fps),
               double(preset.fps),
               render::video_track_length_s(render::track_pieces(segs)),
               render::segment_starts_s(segs)} {
        film.segments = std::move(segs);
    }
};

struct Span {
    std::size_t first_segment, last_segment, first_piece, end_piece;
    std::int64_t from, to;
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Span& s) {
    return o << "segments " << s.first_segment << ".." << s.last_segment << " pieces " << s.first_piece << "-"
             << s.end_piece << " frames " << s.from << "-" << s.to;
}

}  // namespace

TEST(PlanRuns, PartitionGroupsClipsIntoEvenRuns) {
    struct Case {
        const char* name;
        std::vector<RenderSegment> segs;
        std::size_t chunk;
        std::vector<Span> want;
    } cases[] = {
        {"even stills",
         {still("a", 1), still("b", 1), still("c", 1), still("d", 1), still("e", 1), still("f", 1)},
         2,
         {{0, 1, 0, 2, 0, 20}, {2, 3, 2, 4, 20, 40}, {4, 5, 4, 6, 40, 60}}},
        // A moving picture costs half as much again as a still: the cut comes before the clip.
        {"a clip weighs more",
         {still("a", 1), still("b", 1), clip("c", 0, 1), still("d", 1)},
         2,
         {{0, 1, 0, 2, 0, 20}, {2, 3, 2, 4, 20, 40}}},
        // The blend into the next run's first clip goes with that clip, which reads the one before again.
        {"a join across the cut",
         {still("a", 2), still("b", 2), still("c", 2, "crossfade"), still("d", 2)},
         2,
         {{0, 1, 0, 2, 0, 34}, {1, 3, 2, 5, 34, 74}}},
        // A run may take a quarter more clips than asked to even the work out, never more; a
        // long one goes alone.
        {"no more than the most",
         {still("a", 1), still("b", 1), still("c", 1), still("d", 1), still("e", 1), still("f", 1), still("g", 1),
          still("h", 1), still("i", 90)},
         4,
         {{0, 4, 0, 5, 0, 50}, {5, 7, 5, 8, 50, 80}, {8, 8, 8, 9, 80, 980}}},
        // Where the clip limit cuts the stills short, the clips after them still spread over the
        // runs left instead of piling up in the last (370 frames' work against 250).
        {"stills held back leave no pile at the end",
         {still("s0", 1),  still("s1", 1),    still("s2", 1),    still("s3", 1),    still("s4", 1),
          still("s5", 1),  still("s6", 1),    still("s7", 1),    still("s8", 1),    still("s9", 1),
          still("s10", 1), still("s11", 1),   still("s12", 1),   still("s13", 1),   still("s14", 1),
          still("s15", 1), clip("c16", 0, 8), clip("c17", 0, 8), clip("c18", 0, 8), clip("c19", 0, 8)},
         4,
         {{0, 4, 0, 5, 0, 50},
          {5, 9, 5, 10, 50, 100},
          {10, 14, 10, 15, 100, 150},
          {15, 17, 15, 18, 150, 320},
          {18, 19, 18, 20, 320, 480}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = render::frame_layout(c.segs, 10);
        auto runs = render::partition_runs(c.segs, layout, c.chunk);
        std::vector<Span> got;
        for (const auto& r : runs)
            got.push_back({r.first_segment, r.last_segment, r.first_piece, r.end_piece, r.from_frame, r.to_frame});
        EXPECT_EQ(got, c.want);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back().to_frame, layout.frames);
    }
}

TEST(PlanRuns, CostliestRunsStartFirst) {
    std::vector<render::Run> runs(4);
    const double costs[] = {1, 3, 2, 3};
    for (std::size_t i = 0; i < 4; ++i) runs[i].cost = costs[i];
    EXPECT_EQ(render::start_order(runs), (std::vector<std::size_t>{1, 3, 2, 0}));
}

TEST(PlanPhotos, JpegsOfOneReductionShareADecoder) {
    // At 1920x1080: a 4000x3000 JPEG decodes at half size, an 8000x6000 one at a quarter.
    std::vector<RenderSegment> segs = {
        photo("/m/a.jpg", 4000, 3000),           // known by its size
        photo("/m/b.JPG", 4000, 3000, "mjpeg"),  // by its probe
        photo("/m/c.jpg", 1920, 1080),           // the only one of its reduction
        photo("/m/d.png", 4000, 3000, "png"),
        photo("/m/e.jpg", 0, 0),  // nothing known: a run of its own names it if it fails
        photo("/m/f.jpeg", 8000, 6000, "mjpeg"),
        photo("/m/g.jpg", 4000, 3000, "png"),  // a PNG named .jpg
        photo("/m/h.jpeg", 8000, 6000),
        photo("/m/i.jpg", 3840, 2160, "mjpeg"),
    };
    auto preset = *render::find_preset("youtube_1080p");
    auto g = render::group_photos(segs, {8, 7, 6, 5, 4, 3, 2, 1, 0}, preset);
    EXPECT_EQ(g.shared, (std::map<int, std::vector<std::size_t>>{{1, {8, 1, 0}}, {2, {7, 5}}}));
    EXPECT_EQ(g.single, (std::vector<std::size_t>{2, 3, 4, 6}));
}

TEST(PlanPhotos, EachPhotoIsPreparedOnceBeforeTheRunsShowingIt) {
    auto preset = *render::find_preset("youtube_1080p");
    TestFilm t({photo("/m/a.jpg", 4000, 3000), photo("/m/b.jpg", 4000, 3000), photo("/m/c.png", 800, 600, "png"),
                photo("/m/a.jpg", 4000, 3000), photo("/m/d.png", 800, 600, "png")},
               preset);
    render::RenderPasses out;
    out.passes.resize(3);  // runs planned before
    render::PreparedPhotos prepared = {{"/m/d.png", {"/w/photo7.yuv", 1}}};
    std::size_t next_photo = 8;
    render::Run run;
    run.first_segment = 1, run.last_segment = 4;
    render::plan_photo_preparation(t.film, run, prepared, next_photo, out);
    // b.jpg and a.jpg share a decoder (pass 3); c.png is brought alone (pass 4); d.png was made by pass 1.
    ASSERT_EQ(out.passes.size(), 5u);
    EXPECT_EQ(next_photo, 11u);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < t.film.segments.size(); ++i) files.push_back(t.film.segments[i].prepared);
    EXPECT_EQ(files,
              (std::vector<std::string>{"", "/w/photo8.yuv", "/w/photo10.yuv", "/w/photo9.yuv", "/w/photo7.yuv"}));
    EXPECT_EQ(run.after, (std::vector<std::size_t>{3, 4, 1}));
    EXPECT_EQ(run.reads,
              (std::vector<std::string>{"/w/photo8.yuv", "/w/photo10.yuv", "/w/photo9.yuv", "/w/photo7.yuv"}));
    EXPECT_EQ(out.made_from.at("/w/photo9.yuv"), (std::pair<std::string, std::size_t>{"/m/a.jpg", 3}));
    EXPECT_EQ(out.made_from.at("/w/photo10.yuv"), (std::pair<std::string, std::size_t>{"/m/c.png", 4}));
    ASSERT_EQ(out.files.size(), 1u);
    EXPECT_EQ(out.files[0].second, "ffconcat version 1.0\nfile 'file:/m/b.jpg'\nfile 'file:/m/a.jpg'\n");
    EXPECT_FLOAT_EQ(out.passes[3].length_s, 2.0f / 30);  // two pictures at 30 frames a second
}

TEST(PlanRunSound, ARunReadsOnlyItsAudibleClips) {
    auto muted = clip("/m/m.mp4", 0, 2);
    muted.mute = true;
    auto no_sound = clip("/m/n.mp4", 0, 2);
    no_sound.has_audio = false;
    TestFilm t({clip("/m/a.mp4", 0, 2), clip("/m/b.mp4", 1.5f, 2), still("/m/p.jpg", 2), muted, no_sound});
    auto runs = render::partition_runs(t.film.segments, t.film.layout, 3);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].last_segment, 2u);

    auto sound = render::run_sound_pass(t.film, runs[0], 0);
    ASSERT_TRUE(sound);
    auto& a = sound->args;
    EXPECT_EQ(std::count(a.begin(), a.end(), "-i"), 2);
    const std::vector<std::string> second = {"-ss", "1.500", "-t", "2.000", "-vn", "-i", "file:/m/b.mp4"};
    EXPECT_NE(std::search(a.begin(), a.end(), second.begin(), second.end()), a.end());
    EXPECT_EQ(a.back(), "file:/w/sound0.nut");
    EXPECT_EQ(runs[0].sound_file, "/w/sound0.nut");
    EXPECT_FLOAT_EQ(sound->length_s, 6.0f);

    // Nothing to hear: silence of the run's samples, made by the film's sound run.
    EXPECT_FALSE(render::run_sound_pass(t.film, runs[1], 1));
    EXPECT_EQ(runs[1].silence_samples, 4 * 48000);
    EXPECT_TRUE(runs[1].sound_file.empty());
}

TEST(PlanRunPicture, ARunEncodesItsFramesAndNamesThemForTheJoin) {
    TestFilm t({still("/m/a.jpg", 2), still("/m/b.jpg", 2), still("/m/c.jpg", 2, "crossfade"), clip("/m/d.mp4", 0, 2)});
    auto runs = render::partition_runs(t.film.segments, t.film.layout, 2);
    ASSERT_EQ(runs.size(), 2u);
    auto& run = runs[1];
    run.after = {4};
    run.reads = {"/w/photo1.yuv"};
    auto pass = render::run_picture_pass(t.film, run, 1);
    // The run reads b again for the blend into c: its three segments are its inputs.
    EXPECT_EQ(std::count(pass.args.begin(), pass.args.end(), "-i"), 3);
    EXPECT_EQ(pass.args.back(), "file:/w/part1.nut");
    EXPECT_FLOAT_EQ(pass.length_s, 4.0f);  // frames 34 to 74
    EXPECT_TRUE(pass.parallel);
    EXPECT_EQ(pass.after, run.after);
    EXPECT_EQ(pass.reads, run.reads);
    EXPECT_EQ(run.list_entry, "file 'file:/w/part1.nut'\nduration 4.000000\n");
}

TEST(PlanFilmSound, RunsSoundJoinedInFilmOrderWithSilenceForQuietRuns) {
    TestFilm t({clip("/m/a.mp4", 0, 2), still("/m/b.jpg", 2)});
    std::vector<render::Run> runs(3);
    runs[0].sound_file = "/w/sound0.nut", runs[0].sound_pass = 5;
    runs[1].silence_samples = 96000;
    runs[2].sound_file = "/w/sound2.nut", runs[2].sound_pass = 2;
    auto pass = render::film_sound_pass(t.film, runs);
    EXPECT_EQ(pass.after, (std::vector<std::size_t>{5, 2}));
    EXPECT_EQ(pass.reads, (std::vector<std::string>{"/w/sound0.nut", "/w/sound2.nut"}));
    auto graph = *(std::find(pass.args.begin(), pass.args.end(), "-filter_complex") + 1);
    EXPECT_NE(graph.find("atrim=end_sample=96000[aquiet1];[0:a][aquiet1][1:a]concat=n=3:v=0:a=1"), std::string::npos)
        << graph;
    EXPECT_EQ(pass.args.back(), "file:/w/sound.mov");
    EXPECT_FLOAT_EQ(pass.length_s, t.film.length_s);
}
