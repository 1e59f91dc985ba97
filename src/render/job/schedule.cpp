#include "render/job/schedule.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "render/job/job.hpp"
#include "render/plan/plan.hpp"

namespace vorn::render {

namespace {

// Cores one run of clips is given when it has the machine to itself: its encoder's frame
// threads, its decoders and filters.
constexpr unsigned kCoresPerRun = 4;
// Cores one run of clips keeps busy beside others (measured at 1080p: 2.8 with 5 encoder
// threads, 3.7 with 16), so that the places fill the cores.
constexpr unsigned kBusyCoresPerRun = 3;
// A run of fewer clips is mostly its own start and the overlap it decodes again.
constexpr std::size_t kFewestClipsPerRun = 2;
// The most clips one ffmpeg over the whole film may hold (every open input keeps its frames).
constexpr std::size_t kMostClipsInOneRun = 2 * kClipsPerRun;

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// Encoder threads for runs going `places` at a time: one run alone gets what x264 itself would
// take of the cores; runs in one wave share out twice the cores (their frame threads wait on one
// another); runs in waves after one another half as many again as the cores (a run of photos
// keeps about half its frame threads busy).
int threads_for(unsigned cores, std::size_t places, bool waves) {
    std::size_t t = places <= 1 ? cores + cores / 2 : ceil_div((waves ? 6 : 8) * std::size_t{cores}, 4 * places);
    return static_cast<int>(std::clamp<std::size_t>(t, 2, 16));
}

// The estimate of a run of `clips` segments in a row, its photos prepared, on average over the
// film: the schedule itself keeps each run's own estimate within the budget as they start.
std::uint64_t typical_run_mb(const std::vector<RenderSegment>& segs, std::size_t clips, const RenderPreset& preset,
                             int threads) {
    std::vector<RenderSegment> window;
    std::uint64_t sum = 0, count = 0;
    for (std::size_t from = 0; from < segs.size(); from += std::max<std::size_t>(1, clips)) {
        window.assign(segs.begin() + static_cast<std::ptrdiff_t>(from),
                      segs.begin() + static_cast<std::ptrdiff_t>(std::min(segs.size(), from + clips)));
        for (auto& s : window)
            if (s.is_still && s.prepared.empty()) s.prepared = "prepared";
        sum += estimate_run_memory_mb(window, preset, threads);
        ++count;
    }
    return count ? sum / count : estimate_run_memory_mb({}, preset, threads);
}

struct Pass {
    const std::vector<JobRun>& runs;
    const std::vector<RunState>& state;
    const RunLimits& limits;
    std::vector<std::size_t> going;

    bool ready(std::size_t i) const {
        for (std::size_t k : runs[i].after)
            if (k >= state.size() || state[k] != RunState::Ended) return false;
        return true;
    }
    // `reserved`: the room kept for earlier runs that are ready but wait for it.
    bool may_start(std::size_t i, std::uint64_t reserved) const {
        if (!ready(i)) return false;
        if (going.empty()) return true;
        if (!runs[i].parallel) return false;
        if (limits.max_side_by_side && going.size() >= limits.max_side_by_side) return false;
        if (limits.picture_places && runs[i].picture) {
            std::size_t pictures = 0;
            for (std::size_t g : going) pictures += runs[g].picture ? 1 : 0;
            if (pictures >= limits.picture_places) return false;
        }
        // A sound or photo run ends soon and holds little.
        std::uint64_t used = runs[i].memory_mb + (runs[i].memory_mb * 5 <= reserved ? 0 : reserved);
        for (std::size_t g : going) {
            if (!runs[g].parallel) return false;
            used += runs[g].memory_mb;
        }
        return used <= limits.memory_budget_mb;
    }
};

}  // namespace

std::vector<std::size_t> runs_to_start_now(const std::vector<JobRun>& runs, const std::vector<RunState>& state,
                                           const RunLimits& limits) {
    Pass pass{runs, state, limits, {}};
    std::size_t first_waiting = 0;
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (state[i] == RunState::Going) pass.going.push_back(i);
        if (first_waiting == i && state[i] != RunState::Waiting) first_waiting = i + 1;
    }
    std::vector<std::size_t> start;
    std::uint64_t reserved = 0;
    for (std::size_t i = first_waiting; i < runs.size() && i < state.size(); ++i) {
        if (state[i] != RunState::Waiting) continue;
        bool barrier = !runs[i].parallel;
        if (!pass.may_start(i, reserved)) {
            if (barrier) break;
            if (pass.ready(i)) reserved += runs[i].memory_mb;
            continue;
        }
        start.push_back(i);
        pass.going.push_back(i);
        if (barrier) break;
    }
    return start;
}

RunShape shape_runs(unsigned cores, std::uint64_t memory_budget_mb, const std::vector<RenderSegment>& segs,
                    const RenderPreset& preset) {
    cores = std::max(1u, cores);
    const std::size_t n = segs.size();
    std::size_t by_cores = cores <= kCoresPerRun ? 1 : cores / kCoresPerRun;
    RunShape shape;
    // Alone on the machine, one run over a short film spends the least: no overlap decoded
    // twice, no join, no sound apart.
    if (by_cores == 1 && n <= kMostClipsInOneRun) {
        shape.clips_per_run = 0;
        shape.encoder_threads = threads_for(cores, 1, false);
        shape.run_memory_mb = estimate_run_memory_mb(segs, preset, shape.encoder_threads);
        if (shape.run_memory_mb <= memory_budget_mb) return shape;
    }
    // Runs of at most kClipsPerRun clips, as many as fill the places in whole waves, but no run
    // of fewer than two clips.
    auto runs_for = [&](std::size_t places) {
        std::size_t runs = ceil_div(std::max<std::size_t>(n, 1), kClipsPerRun);
        runs = ceil_div(runs, places) * places;
        return std::max<std::size_t>(1, std::min(runs, n / kFewestClipsPerRun));
    };
    // A film cut into more runs than places goes in waves, where every run has fewer threads
    // than it would take alone: more places keep the cores filled.
    if (runs_for(by_cores) > by_cores) by_cores = std::max(by_cores, ceil_div(cores, kBusyCoresPerRun));
    // The film's sound and the photos being prepared go beside the runs of clips.
    const std::uint64_t beside = estimate_sound_memory_mb(runs_for(by_cores) + 1) + estimate_prepare_memory_mb(1);
    for (std::size_t places = by_cores;; --places) {
        const std::size_t runs = runs_for(places);
        const std::size_t going = std::min(places, runs);
        shape.clips_per_run = std::max(ceil_div(std::max<std::size_t>(n, 1), runs), kFewestClipsPerRun);
        shape.places = going;
        shape.encoder_threads = threads_for(cores, going, runs > going);
        // Fewer threads before fewer places: the places are what keep the cores busy.
        for (;;) {
            shape.run_memory_mb = typical_run_mb(segs, shape.clips_per_run, preset, shape.encoder_threads);
            if (going * shape.run_memory_mb + beside <= memory_budget_mb || shape.encoder_threads <= kRunEncoderThreads)
                break;
            --shape.encoder_threads;
        }
        if (going * shape.run_memory_mb + beside <= memory_budget_mb) return shape;
        if (places == 1) break;
    }
    // Not even one run fits: it goes alone (the schedule lets one run over the budget), with
    // the fewest threads.
    while (shape.encoder_threads > 2 && shape.run_memory_mb > memory_budget_mb) {
        --shape.encoder_threads;
        shape.run_memory_mb = typical_run_mb(segs, shape.clips_per_run, preset, shape.encoder_threads);
    }
    return shape;
}

unsigned machine_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vorn::render
