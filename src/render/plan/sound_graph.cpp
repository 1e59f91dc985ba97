// The segments' sound: each clip's sound (or silence) padded to its length, joined by
// crossfades or concat as their pictures are.
#include "render/plan/parts.hpp"
#include "render/vocabulary.hpp"

namespace vorn::render {

using namespace detail;

// Input numbers of each segment's sound when the sound is read through inputs of its own;
// `own_inputs` when they are the segments' own inputs (opened early for a file without index).
GraphParts detail::audio_graph(const std::vector<RenderSegment>& segs, const std::vector<std::size_t>& audio_input,
                               bool own_inputs) {
    GraphParts g;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const auto& s = segs[i];
        std::string d = three_decimals(s.duration_s);
        if (s.is_still || s.mute || !s.has_audio) {
            g.parts.push_back("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:" + d +
                              ",asetpts=PTS-STARTPTS[a" + u(i) + "]");
            continue;
        }
        std::string part = "[" + u(audio_input[i]) + ":a]";
        if (own_inputs && s.lead_s > 0) {
            const std::string lead = three_decimals(s.lead_s);
            part += "atrim=start=" + lead + ":end=" + three_decimals(s.lead_s + s.duration_s) + ",asetpts=PTS-" + lead +
                    "/TB,";
        }
        part += "aresample=async=1:first_pts=0,asetpts=PTS-STARTPTS";
        // Sound a few samples short of its picture drifts at every join, and a crossfade whose
        // first input is shorter than the fade outputs nothing: each clip's sound is padded.
        if (s.pad || segs.size() > 1) part += ",apad=whole_dur=" + d;
        g.parts.push_back(part + "[a" + u(i) + "]");
    }
    std::string P = "a0";
    for (std::size_t k = 1; k < segs.size(); ++k) {
        auto N = transition_filter_name(segs[k].transition_in);
        std::string out = "ax" + u(k);
        if (N)
            g.parts.push_back("[" + P + "][a" + u(k) +
                              "]acrossfade=d=" + three_decimals(join_length(segs[k - 1], segs[k])) + "[" + out + "]");
        else
            g.parts.push_back("[" + P + "][a" + u(k) + "]concat=n=2:v=0:a=1[" + out + "]");
        P = out;
    }
    g.label = P;
    return g;
}

GraphParts build_audio_graph(const std::vector<RenderSegment>& segs) {
    std::vector<std::size_t> same(segs.size());
    for (std::size_t i = 0; i < same.size(); ++i) same[i] = i;
    return audio_graph(segs, same, true);
}

}  // namespace vorn::render
