#pragma once
// What the files of the render plan share: how numbers and graphs are written, a segment's
// inputs and chain, the sound of segments, the encoder options. Used by the plan's own files only.
#include <cstdint>
#include <string>
#include <vector>

#include "render/plan/plan.hpp"

namespace vorn::render::detail {

// Numbers and lists as the argument lists and graphs write them.
std::string fixed(double v, int digits);
std::string u(std::uint64_t v);
std::uint32_t whole(float v);
std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b);
float ms_to_s(std::uint64_t ms);
std::string join_parts(const std::vector<std::string>& parts);
std::string concat_quote(const std::string& path);

// Why a project gives no segment: no clip at all, or clips whose media has left the pool.
std::string no_segments_text(const project::Project& p);
// The length of the timed join of `b` into `a`.
float join_length(const RenderSegment& a, const RenderSegment& b);

std::string photo_fit(const RenderPreset& preset);
std::string photo_picture(const RenderSegment& s, const RenderPreset& preset);
// The chain of segment `s` as input `i`, labelled "v<i>"; `joined` when pieces cut it by frames.
void segment_chain(GraphParts& g, const RenderSegment& s, std::size_t i, const RenderPreset& preset, bool joined);

void add_segment_inputs(std::vector<std::string>& args, const RenderSegment& s, const RenderPreset& preset,
                        int decoder_threads);
GraphParts audio_graph(const std::vector<RenderSegment>& segs, const std::vector<std::size_t>& audio_input,
                       bool own_inputs);
// The preset's encoders and the progress output of a run writing the finished film.
void add_encoder_options(std::vector<std::string>& args, const RenderPreset& preset);
RenderPass pass_of(std::vector<std::string> args, float length_s);

// The inputs and graph parts of a run of segments: picture chains and joins, sound chains and joins.
struct SegmentGraph {
    std::vector<std::string> inputs;
    std::vector<std::string> parts;
    std::string vlabel, alabel;
    float length_s = 0;
    std::size_t next_input = 0;
};
// `video_parts`, when given, is the picture of these segments (inputs numbered from 0) built
// elsewhere. Without `sound` the graph is the picture alone.
SegmentGraph segment_graph(const std::vector<RenderSegment>& segs, const RenderPreset& preset,
                           const GraphParts* video_parts = nullptr, bool sound = true, int decoder_threads = 0);

}  // namespace vorn::render::detail
