// Which runs of a render start next, decided without starting any: side by side within the
// memory budget and the count, the room kept for a ready run that waits, runs that wait for what
// they read, and runs that are not parallel holding up the ones after them.
#include <gtest/gtest.h>

#include "render/job/job.hpp"
#include "render/plan/plan.hpp"
#include "render/presets.hpp"
#include "render/job/schedule.hpp"

using namespace vorn::render;

namespace {

constexpr auto W = RunState::Waiting, G = RunState::Going, E = RunState::Ended, F = RunState::Failed;

JobRun part(std::uint64_t mb, std::vector<std::size_t> after = {}) {
    JobRun r;
    r.parallel = true;
    r.memory_mb = mb;
    r.after = std::move(after);
    return r;
}
JobRun picture(std::uint64_t mb) {
    auto r = part(mb);
    r.picture = RunPicture{"/w/part.nut", 0, 1000};
    return r;
}
JobRun barrier(std::uint64_t mb, std::vector<std::size_t> after = {}) {
    auto r = part(mb, std::move(after));
    r.parallel = false;
    return r;
}

struct Case {
    const char* name;
    std::vector<JobRun> runs;
    std::vector<RunState> state;
    RunLimits limits;
    std::vector<std::size_t> start;
};

}  // namespace

TEST(RunSchedule, WhatStartsNext) {
    const Case cases[] = {
        {"parts fill the budget", {part(1000), part(1000), part(1000), part(1000)}, {W, W, W, W}, {3000, 0}, {0, 1, 2}},
        {"a freed place goes to the next part",
         {part(1000), part(1000), part(1000), part(1000)},
         {E, G, G, W},
         {3000, 0},
         {3}},
        {"the count caps the parts", {part(100), part(100), part(100)}, {W, W, W}, {3000, 2}, {0, 1}},
        {"the count counts the runs going", {part(100), part(100), part(100)}, {G, G, W}, {3000, 2}, {}},
        {"one run goes even over the budget", {part(5000), part(100)}, {W, W}, {3000, 0}, {0}},
        {"nothing goes beside a run over the budget", {part(5000), part(100)}, {G, W}, {3000, 0}, {}},
        // The join waits for every part, then goes alone.
        {"the join waits while parts go", {part(1000), part(1000), barrier(100)}, {E, G, W}, {3000, 0}, {}},
        {"the join goes once they have ended", {part(1000), part(1000), barrier(100)}, {E, E, W}, {3000, 0}, {2}},
        {"nothing passes a run that is not parallel", {barrier(100), part(100), part(100)}, {W, W, W}, {3000, 0}, {0}},
        {"nothing goes beside a run that is not parallel", {barrier(100), part(100)}, {G, W}, {3000, 0}, {}},
        {"a run that is not parallel ends the pass", {part(100), barrier(100), part(100)}, {W, W, W}, {3000, 0}, {0}},
        // A ready run that does not fit keeps its room from the runs after it...
        {"a waiting run keeps its room", {part(2000), part(2000), part(900)}, {G, W, W}, {3000, 0}, {}},
        // ...except a run of a fifth of that room or less (a sound or photo run).
        {"a small run goes beside the kept room", {part(2000), part(2000), part(400)}, {G, W, W}, {3000, 0}, {2}},
        {"just over a fifth is kept out", {part(2000), part(2000), part(401)}, {G, W, W}, {3000, 0}, {}},
        {"the small run still fits the budget", {part(2900), part(2000), part(400)}, {G, W, W}, {3000, 0}, {}},
        // Runs start when what they read is made; one that is not ready keeps no room.
        {"a run waits for the runs it reads", {part(100), part(100, {0}), part(100, {0})}, {G, W, W}, {3000, 0}, {}},
        {"and goes once they have ended", {part(100), part(100, {0}), part(100, {0})}, {E, W, W}, {3000, 0}, {1, 2}},
        {"a later ready run passes one not ready", {part(100), part(2500, {0}), part(2500)}, {G, W, W}, {3000, 0}, {2}},
        {"a failed run is never ready to be read", {part(100), part(100, {0})}, {F, W}, {3000, 0}, {}},
        {"a run after a missing run never goes", {part(100, {7})}, {W}, {3000, 0}, {}},
        {"all started: nothing", {part(100), barrier(100)}, {E, G}, {3000, 0}, {}},
        // Runs of clips take only their places; the short runs beside them still go.
        {"runs of clips fill their places",
         {picture(100), picture(100), picture(100), part(100)},
         {W, W, W, W},
         {3000, 0, 2},
         {0, 1, 3}},
        {"a freed place goes to the next run of clips",
         {picture(100), picture(100), picture(100)},
         {E, G, W},
         {3000, 0, 2},
         {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(runs_to_start_now(c.runs, c.state, c.limits), c.start) << c.name;
}

namespace {

// A film of `photos` photos with a clip after every `every` of them (camera photos, 1080p clips).
std::vector<RenderSegment> film_of(std::size_t photos, std::size_t clips) {
    std::vector<RenderSegment> segs;
    const std::size_t every = clips ? (photos + clips) / clips : 0;
    for (std::size_t i = 0; i < photos + clips; ++i) {
        RenderSegment s;
        s.is_still = !(every && i % every == every - 1 && clips-- > 0);
        s.duration_s = s.is_still ? 2.5f : 8.0f;
        s.path = s.is_still ? "/m/p.jpg" : "/m/c.mp4";
        segs.push_back(s);
    }
    return segs;
}

}  // namespace

// Runs, threads and places for a machine's cores and budget: the film alone in one run while one
// run has the machine, else runs in whole waves of the places; threads share out the cores;
// places and threads shrink until the runs fit the budget. Estimates are of a typical run.
TEST(RunSchedule, ShapeForTheMachine) {
    const auto preset = *find_preset("youtube_1080p");
    const auto short_show = film_of(8, 2), long_film = film_of(300, 20), three = film_of(3, 0);
    struct Row {
        const char* film;
        unsigned cores;
        std::uint64_t budget;
        std::size_t clips_per_run;  // 0: one run
        int threads;
        std::size_t places;
        std::uint64_t run_mb;
    } rows[] = {
        // One run over the short show while one run has the machine; a run a share of the cores beyond.
        {"short", 1, 3072, 0, 2, 1, 1318},
        {"short", 2, 3072, 0, 3, 1, 1342},
        {"short", 4, 3072, 0, 6, 1, 1413},
        {"short", 6, 3072, 0, 9, 1, 1485},
        {"short", 8, 3072, 5, 8, 2, 715},
        {"short", 16, 3072, 3, 8, 4, 675},
        {"short", 32, 3072, 3, 10, 4, 722},  // no fewer than two clips a run
        // The one run does not fit: runs of clips, one after another.
        {"short", 2, 1000, 5, 3, 1, 596},
        // Fewer threads, then fewer places, within a small budget.
        {"short", 16, 1500, 5, 5, 2, 644},
        // A long film: runs of up to 8 clips in whole waves of the places, a place for every three
        // cores where the memory allows.
        {"long", 2, 3072, 8, 3, 1, 670},
        {"long", 4, 3072, 8, 3, 2, 670},
        {"long", 8, 3072, 8, 4, 3, 694},
        {"long", 16, 3072, 8, 5, 4, 717},  // 6 threads would not fit four places
        {"long", 32, 3072, 8, 5, 4, 717},  // the budget, not the cores, caps the places
        {"long", 16, 8192, 8, 4, 6, 694},
        {"long", 16, 1500, 8, 16, 1, 978},   // one place left: it takes the cores
        {"long", 16, 600, 8, 2, 1, 646},     // nothing fits: one run at a time, with the fewest threads
        {"three", 16, 3072, 3, 16, 1, 850},  // too few clips to split
    };
    for (const auto& r : rows) {
        const auto& segs = std::string(r.film) == "short"  ? short_show
                           : std::string(r.film) == "long" ? long_film
                                                           : three;
        auto s = shape_runs(r.cores, r.budget, segs, preset);
        const std::string name = std::string(r.film) + " on " + std::to_string(r.cores) + " cores, " +
                                 std::to_string(r.budget) + " MB";
        EXPECT_EQ(s.clips_per_run, r.clips_per_run) << name;
        EXPECT_EQ(s.encoder_threads, r.threads) << name;
        EXPECT_EQ(s.places, r.places) << name;
        EXPECT_EQ(s.run_memory_mb, r.run_mb) << name;
    }
    // Every row within its budget whenever more than one run goes.
    for (unsigned cores : {2u, 4u, 8u, 12u, 16u, 24u, 32u, 64u})
        for (std::uint64_t budget : {1024u, 2048u, 3072u, 6144u}) {
            auto s = shape_runs(cores, budget, long_film, preset);
            if (s.places > 1) {
                EXPECT_LE(s.places * s.run_memory_mb, budget) << cores << " cores, " << budget << " MB";
            }
            EXPECT_LE(s.places, (cores + 2) / 3) << cores << " cores";
        }
}
