// Partition of a long film into runs of clips rendered side by side.
#include <algorithm>

#include "render/plan/steps.hpp"
#include "render/plan/timing.hpp"

namespace vorn::render {

std::int64_t Film::sample_at(std::int64_t frame) const {
    return std::llround(static_cast<double>(frame) * 48000.0 / fps);
}

std::vector<double> segment_starts_s(const std::vector<RenderSegment>& segs) {
    std::vector<double> start(segs.size(), 0.0);
    float at = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        float d = i > 0 && transition_filter_name(segs[i].transition_in)
                      ? join_length(segs[i - 1].duration_s, segs[i].duration_s)
                      : 0.0f;
        start[i] = i == 0 ? 0.0 : static_cast<double>(at - d);
        at = i == 0 ? segs[0].duration_s : at + (segs[i].duration_s - d);
    }
    return start;
}

namespace {

// A moving picture costs the encoder about half as much again as a still (measured at 1080p:
// 84 against 54 ms a frame, its decode included).
constexpr double kMovingCost = 1.5;

// Segments cut into runs in order, none costlier than `limit` (a segment costlier than that goes
// alone) nor of more than `most` segments: the run of each segment, and how many runs.
std::size_t cut_runs(const std::vector<double>& cost, std::size_t most, double limit,
                     std::vector<std::size_t>& run_of) {
    std::size_t r = 0, count = 0;
    double sum = 0;
    for (std::size_t i = 0; i < cost.size(); ++i) {
        if (count > 0 && (count == most || sum + cost[i] > limit)) ++r, count = 0, sum = 0;
        run_of[i] = r;
        sum += cost[i];
        ++count;
    }
    return cost.empty() ? 0 : r + 1;
}

// Which run each segment goes in, and each run's cost: no more runs than the clips per run ask
// for, cut so that the costliest run costs as little as it can. Cuts against fixed marks would
// leave the work the clip limit holds back to pile up in the last runs.
std::vector<std::size_t> runs_of_segments(const std::vector<RenderSegment>& segs, const FrameLayout& layout,
                                          std::size_t chunk_clips, std::vector<double>& run_cost) {
    const std::size_t n = segs.size();
    std::vector<double> cost(n, 0.0);
    double total = 0, largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cost[i] = static_cast<double>(layout.end[i] - layout.start[i]) * (segs[i].is_still ? 1.0 : kMovingCost);
        total += cost[i];
        largest = std::max(largest, cost[i]);
    }
    chunk_clips = std::max<std::size_t>(chunk_clips, 1);
    const std::size_t runs_wanted = (n + chunk_clips - 1) / chunk_clips;
    // A run may take a quarter more clips than asked, so that the work can be evened out.
    const std::size_t most = chunk_clips + chunk_clips / 4;
    std::vector<std::size_t> run_of(n, 0);
    // The least limit that still cuts into the runs wanted; at the film's whole cost only the
    // clip limit cuts, into no more runs than wanted.
    double lo = std::max(largest, total / static_cast<double>(std::max<std::size_t>(runs_wanted, 1))), hi = total;
    if (cut_runs(cost, most, lo, run_of) > runs_wanted) {
        for (int step = 0; step < 60 && hi - lo > 0.5; ++step) {
            const double mid = (lo + hi) / 2;
            (cut_runs(cost, most, mid, run_of) > runs_wanted ? lo : hi) = mid;
        }
        lo = hi;
    }
    const std::size_t runs = cut_runs(cost, most, lo, run_of);
    run_cost.assign(runs, 0.0);
    for (std::size_t i = 0; i < n; ++i) run_cost[run_of[i]] += cost[i];
    return run_of;
}

}  // namespace

std::vector<Run> partition_runs(const std::vector<RenderSegment>& segs, const FrameLayout& layout,
                                std::size_t chunk_clips) {
    std::vector<double> run_cost;
    const auto run_of = runs_of_segments(segs, layout, chunk_clips, run_cost);
    // A piece belongs to the run of its last segment (a blend goes with the clip it leads into).
    std::vector<Run> runs;
    for (std::size_t piece = 0; piece < layout.pieces.size();) {
        std::size_t owner = run_of[layout.pieces[piece].last];
        std::size_t end = piece;
        while (end < layout.pieces.size() && run_of[layout.pieces[end].last] == owner) ++end;
        Run run;
        run.first_piece = piece;
        run.end_piece = end;
        run.first_segment = run.last_segment = layout.pieces[piece].first;
        for (std::size_t k = piece; k < end; ++k) run.last_segment = std::max(run.last_segment, layout.pieces[k].last);
        run.cost = run_cost[owner];
        run.from_frame = layout.pieces[piece].from;
        run.to_frame = layout.pieces[end - 1].to;
        runs.push_back(std::move(run));
        piece = end;
    }
    return runs;
}

std::vector<std::size_t> start_order(const std::vector<Run>& runs) {
    // The costliest runs are started first, so that the last to end is not a long one started late.
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return runs[a].cost > runs[b].cost; });
    return order;
}

}  // namespace vorn::render
