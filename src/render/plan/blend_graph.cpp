// The film's picture from its segments' chains: pieces of one segment cut by frames, the blends
// of timed joins, all joined by concat.
#include <algorithm>

#include "render/plan/parts.hpp"
#include "render/plan/timing.hpp"
#include "render/vocabulary.hpp"

namespace vorn::render {

using namespace detail;

namespace {

// Frames [a, b) of a picture, restamped from 0.
std::string cut(const std::string& in, std::int64_t a, std::int64_t b, const std::string& out) {
    std::string t = "[" + in + "]trim=";
    if (a > 0) t += "start_frame=" + std::to_string(a) + ":";
    return t + "end_frame=" + std::to_string(b) + ",setpts=PTS-STARTPTS[" + out + "]";
}

// The segments a run of pieces reads, from `base` on; a segment read by more than one piece is
// read through a split, one of its outputs for each.
struct PieceReader {
    std::size_t base = 0;
    std::vector<std::size_t> uses, taken;
    std::string frames_of(std::size_t seg) {
        std::size_t i = seg - base;
        return uses[i] < 2 ? "v" + u(i) : "v" + u(i) + "s" + u(taken[i]++);
    }
};

// The blend of `tail` into `in` as `blended`.
void add_xfade(std::vector<std::string>& parts, const std::string& transition, const std::string& xfade,
               const std::string& tail, const std::string& in, const std::string& planes, const std::string& blended) {
    if (transition != "fade") {
        parts.push_back("[" + tail + "][" + in + "]" + xfade + ",format=yuv420p[" + blended + "]");
        return;
    }
    // xfade takes only 4:4:4 here, so each blended frame would be converted three times:
    // a crossfade mixes each plane alone, so the film's own planes are mixed one by one.
    const std::string& X = planes;
    parts.push_back("[" + tail + "]format=yuv420p,extractplanes=y+u+v[" + X + "ty][" + X + "tu][" + X + "tv]");
    parts.push_back("[" + in + "]format=yuv420p,extractplanes=y+u+v[" + X + "by][" + X + "bu][" + X + "bv]");
    for (const char* plane : {"y", "u", "v"})
        parts.push_back("[" + X + "t" + plane + "][" + X + "b" + plane + "]" + xfade + "[" + X + "x" + plane + "]");
    parts.push_back("[" + X + "xy][" + X + "xu][" + X + "xv]mergeplanes=format=yuv420p:map1s=1:map2s=2[" + blended +
                    "]");
}

// A piece where segments overlap, as `out`. Only the overlap is blended: the outgoing picture's
// last frames with the incoming one's first, both cut to the same frames so xfade starts at 0
// and ends with its inputs.
void add_blend_piece(GraphParts& g, const std::vector<RenderSegment>& segs, const FrameLayout& layout,
                     const FramePiece& pc, const std::string& out, PieceReader& reader, const RenderPreset& preset) {
    const std::size_t base = reader.base;
    const std::string rate = u(preset.fps);
    std::string cur = out + "c" + u(pc.first - base);
    std::int64_t cur_from = pc.from, cur_to = layout.end[pc.first];
    g.parts.push_back(cut(reader.frames_of(pc.first), pc.from - layout.start[pc.first], cur_to - layout.start[pc.first],
                          cur));
    for (std::size_t j = pc.first + 1; j <= pc.last; ++j) {
        std::int64_t s = layout.start[j];
        std::int64_t b_to = std::min(layout.end[j], pc.to);
        std::string tail = cur, head;
        if (s > cur_from) {
            // Three clips at once: what came before this join keeps its frames, the rest blends.
            head = out + "h" + u(j - base), tail = out + "t" + u(j - base);
            g.parts.push_back("[" + cur + "]split=2[" + head + "i][" + tail + "i]");
            g.parts.push_back(cut(head + "i", 0, s - cur_from, head));
            g.parts.push_back(cut(tail + "i", s - cur_from, cur_to - cur_from, tail));
        }
        std::string in = out + "b" + u(j - base);
        g.parts.push_back(cut(reader.frames_of(j), 0, b_to - s, in));
        const auto transition = *transition_filter_name(segs[j].transition_in);
        std::string blended = out + "x" + u(j - base);
        const std::string xfade = "xfade=transition=" + transition +
                                  ":duration=" + fixed(static_cast<double>(cur_to - s) / preset.fps, 6) + ":offset=0";
        add_xfade(g.parts, transition, xfade, tail, in, out + "q" + u(j - base), blended);
        if (!head.empty()) {
            g.parts.push_back("[" + head + "][" + blended + "]concat=n=2:v=1:a=0,settb=1/" + rate + "[" + blended +
                              "j]");
            blended += "j";
        }
        cur = blended;
        cur_to = s + (b_to - s);
    }
    g.parts.push_back("[" + cur + "]null[" + out + "]");
}

}  // namespace

GraphParts build_piece_graph(const std::vector<RenderSegment>& segs, const FrameLayout& layout, std::size_t first_piece,
                             std::size_t end_piece, const RenderPreset& preset) {
    GraphParts g;
    const std::string rate = u(preset.fps);
    if (first_piece >= end_piece) return g;
    PieceReader reader;
    reader.base = layout.pieces[first_piece].first;
    std::size_t top = reader.base;
    for (std::size_t p = first_piece; p < end_piece; ++p) top = std::max(top, layout.pieces[p].last);
    const std::size_t count = top - reader.base + 1;
    // How many pieces read each segment's frames; more than one reads through a split.
    reader.uses.assign(count, 0);
    reader.taken.assign(count, 0);
    for (std::size_t p = first_piece; p < end_piece; ++p)
        for (std::size_t i = layout.pieces[p].first; i <= layout.pieces[p].last; ++i) ++reader.uses[i - reader.base];
    for (std::size_t i = 0; i < count; ++i)
        if (reader.uses[i] > 0) segment_chain(g, segs[reader.base + i], i, preset, true);
    for (std::size_t i = 0; i < count; ++i) {
        if (reader.uses[i] < 2) continue;
        std::string outs;
        for (std::size_t k = 0; k < reader.uses[i]; ++k) outs += "[v" + u(i) + "s" + u(k) + "]";
        g.parts.push_back("[v" + u(i) + "]split=" + u(reader.uses[i]) + outs);
    }
    std::string pieces;
    std::size_t np = 0;
    for (std::size_t p = first_piece; p < end_piece; ++p, ++np) {
        const auto& pc = layout.pieces[p];
        std::string out = "p" + u(np);
        if (pc.first == pc.last) {
            std::int64_t s = layout.start[pc.first];
            g.parts.push_back(cut(reader.frames_of(pc.first), pc.from - s, pc.to - s, out));
        } else {
            add_blend_piece(g, segs, layout, pc, out, reader, preset);
        }
        pieces += "[" + out + "]";
    }
    // The pieces follow one another, numbered afresh so that every frame lands on its own slot.
    g.label = "vx" + u(count - 1);
    g.parts.push_back(pieces + "concat=n=" + u(np) + ":v=1:a=0,settb=1/" + rate + ",setpts=N/(" + rate + "*TB)[" +
                      g.label + "]");
    return g;
}

GraphParts build_video_graph(const std::vector<RenderSegment>& segs, const RenderPreset& preset, float& length_s) {
    length_s = video_track_length_s(track_pieces(segs));
    if (segs.size() == 1) {
        GraphParts g;
        segment_chain(g, segs[0], 0, preset, false);
        g.label = "v0";
        return g;
    }
    auto layout = frame_layout(segs, preset.fps);
    return build_piece_graph(segs, layout, 0, layout.pieces.size(), preset);
}

}  // namespace vorn::render
