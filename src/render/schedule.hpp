#pragma once
// Which runs of a render start next: a decision on what is waiting and going, nothing more, so
// that the rules can be tried without starting a process.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::render {

struct JobRun;

enum class RunState { Waiting, Going, Ended, Failed };  // Ended: exited well

struct RunLimits {
    // Parallel runs go side by side while their estimated peaks together stay within this (at
    // least one runs at a time).
    std::uint64_t memory_budget_mb = 3072;
    std::size_t max_side_by_side = 0;  // 0: no limit but the memory
};

// The runs to start now, in order, given each run's state (one per run of `runs`). A run starts
// once the runs it comes after have ended; only parallel runs go side by side, and nothing passes
// a run that is not parallel. A ready run that does not fit keeps its room, so that smaller runs
// after it don't leave it to the end; a run needing a fifth of that room or less still goes.
std::vector<std::size_t> runs_to_start_now(const std::vector<JobRun>& runs, const std::vector<RunState>& state,
                                           const RunLimits& limits);

}  // namespace vorn::render
