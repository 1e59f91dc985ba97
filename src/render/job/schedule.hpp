#pragma once
// Which runs of a render start next: a decision on what is waiting and going, nothing more, so
// that the rules can be tried without starting a process.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::render {

struct JobRun;
struct RenderSegment;
struct RenderPreset;

// How a film is cut into runs of clips on a machine: how many clips a run takes (0: the whole
// film in one run), the threads of each run's encoder, how many runs of clips go side by side,
// and the estimated peak of one of them with those threads.
struct RunShape {
    std::size_t clips_per_run = 8;
    int encoder_threads = 4;
    std::size_t places = 1;
    std::uint64_t run_memory_mb = 0;
};
// The shape for `cores` cores and a memory budget, from the film's segments: a pure function,
// so that it can be tried for any machine. A run beside others keeps about three cores busy; the
// film is cut into as many runs as fill the places in even waves, and the encoder threads share
// out the cores the places leave; places shrink (and threads first) until the runs fit the budget.
RunShape shape_runs(unsigned cores, std::uint64_t memory_budget_mb, const std::vector<RenderSegment>& segs,
                    const RenderPreset& preset);
// The cores this process may run on (its affinity mask, so that pinning counts), at least 1.
unsigned machine_cores();

enum class RunState { Waiting, Going, Ended, Failed };  // Ended: exited well

struct RunLimits {
    // Parallel runs go side by side while their estimated peaks together stay within this (at
    // least one runs at a time).
    std::uint64_t memory_budget_mb = 3072;
    std::size_t max_side_by_side = 0;  // 0: no limit but the memory
    // Runs of clips (those making a picture) going at once at most (0: no limit of their own).
    std::size_t picture_places = 0;
};

// The runs to start now, in order, given each run's state (one per run of `runs`). A run starts
// once the runs it comes after have ended; only parallel runs go side by side, and nothing passes
// a run that is not parallel. A ready run that does not fit keeps its room, so that smaller runs
// after it don't leave it to the end; a run needing a fifth of that room or less still goes.
std::vector<std::size_t> runs_to_start_now(const std::vector<JobRun>& runs, const std::vector<RunState>& state,
                                           const RunLimits& limits);

}  // namespace vorn::render
