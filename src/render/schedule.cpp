/*
 * Picks which waiting runs may start now, from the state of each run and the limits; it starts
 * nothing and leaves the caller's states as they are. One walk in list order adds each pick to the
 * runs going, so later candidates are weighed against it. A run that is not parallel ends the
 * walk, picked or not, so nothing behind it overtakes it.
 */
#include "render/schedule.hpp"

#include "render/job.hpp"

namespace vorn::render {

namespace {

struct Pass {
    const std::vector<JobRun>& runs;
    const std::vector<RunState>& state;
    const RunLimits& limits;
    std::vector<std::size_t> going;

    // An index in `after` past the end of the states counts as not ended, which keeps the run from
    // starting.
    bool ready(std::size_t i) const {
        for (std::size_t k : runs[i].after)
            if (k >= state.size() || state[k] != RunState::Ended) return false;
        return true;
    }
    // `reserved`: the room kept for earlier runs that are ready but wait for it.
    bool may_start(std::size_t i, std::uint64_t reserved) const {
        if (!ready(i)) return false;
        // The memory budget is not asked here, so a run bigger than the whole budget still gets
        // its turn.
        if (going.empty()) return true;
        if (!runs[i].parallel) return false;
        if (limits.max_side_by_side && going.size() >= limits.max_side_by_side) return false;
        // A sound or photo run ends soon and holds little.
        std::uint64_t used = runs[i].memory_mb + (runs[i].memory_mb * 5 <= reserved ? 0 : reserved);
        // With 1000 MB reserved, a 200 MB run counts only itself (200 * 5 = 1000), but a 300 MB
        // run counts as 1300.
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
            // A run still waiting for others to end reserves nothing, as it could not use the room
            // yet.
            if (pass.ready(i)) reserved += runs[i].memory_mb;
            continue;
        }
        start.push_back(i);
        pass.going.push_back(i);
        if (barrier) break;
    }
    return start;
}

}  // namespace vorn::render
