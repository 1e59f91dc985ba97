// Which runs of a render start next, decided without starting any: side by side within the
// memory budget and the count, the room kept for a ready run that waits, runs that wait for what
// they read, and runs that are not parallel holding up the ones after them.
#include <gtest/gtest.h>

#include "render/job.hpp"
#include "render/schedule.hpp"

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
    };
    for (const auto& c : cases) EXPECT_EQ(runs_to_start_now(c.runs, c.state, c.limits), c.start) << c.name;
}
