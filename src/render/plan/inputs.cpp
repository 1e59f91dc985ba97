// The inputs of a run of segments, and its graph of pictures and sound over them.
#include "media/photo_header.hpp"
#include "render/plan/parts.hpp"
#include "render/vocabulary.hpp"

namespace vorn::render {

using namespace detail;

namespace {

bool has_timed_join(const std::vector<RenderSegment>& segs) {
    for (std::size_t k = 1; k < segs.size(); ++k)
        if (transition_filter_name(segs[k].transition_in)) return true;
    return false;
}

}  // namespace

void detail::add_segment_inputs(std::vector<std::string>& args, const RenderSegment& s, const RenderPreset& preset,
                                int decoder_threads) {
    const std::uint32_t fps = preset.fps;
    if (s.is_still && !s.prepared.empty()) {
        // The raw picture carries no header: its size, format, rate and range are given here.
        const std::string size = u(preset.width) + "x" + u(preset.height);
        if (s.prepared_rgb)
            args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", u(fps),
                                     "-i", "file:" + s.prepared});
        else
            args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", size, "-framerate", u(fps),
                                     "-color_range", "tv", "-i", "file:" + s.prepared});
        return;
    }
    if (s.is_still) {
        // The image reader takes "%d" in a name as a numbered sequence; a photo is one file.
        if (s.path.find('%') != std::string::npos) args.insert(args.end(), {"-pattern_type", "none"});
        // Read once; the graph repeats the picture for the still's length.
        args.insert(args.end(), {"-framerate", u(fps), "-i", "file:" + s.path});
        return;
    }
    if (decoder_threads > 0 && s.has_video) args.insert(args.end(), {"-threads", std::to_string(decoder_threads)});
    // A stream whose picture grows past the line mid-file stops at that frame, before its decoder
    // allocates frames of that size.
    if (s.has_video) args.insert(args.end(), {"-max_pixels", std::to_string(media::kMaxVideoFramePixels)});
    // Opened early when the file has no index; the graph cuts at the in point.
    const float seek = s.start_s - s.lead_s;
    if (seek > 0) args.insert(args.end(), {"-ss", three_decimals(seek)});
    args.insert(args.end(), {"-t", three_decimals(s.duration_s + s.lead_s), "-i", "file:" + s.path});
}

SegmentGraph detail::segment_graph(const std::vector<RenderSegment>& segs, const RenderPreset& preset,
                                   const GraphParts* video_parts, bool sound, int decoder_threads) {
    SegmentGraph g;
    for (const auto& s : segs) add_segment_inputs(g.inputs, s, preset, decoder_threads);
    // A timed sound join asks for the next clip's sound early; read from the clip's own input,
    // that would decode and queue all of the clip's pictures too. The sound gets inputs of its own.
    std::vector<std::size_t> audio_input(segs.size());
    g.next_input = segs.size();
    if (!sound) {
        auto video = video_parts ? *video_parts : build_video_graph(segs, preset, g.length_s);
        g.parts = std::move(video.parts);
        g.vlabel = video.label;
        return g;
    }
    bool separate = has_timed_join(segs);
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const auto& s = segs[i];
        audio_input[i] = i;
        if (!separate || s.is_still || s.mute || !s.has_audio) continue;
        audio_input[i] = g.next_input++;
        if (s.start_s > 0) g.inputs.insert(g.inputs.end(), {"-ss", three_decimals(s.start_s)});
        g.inputs.insert(g.inputs.end(), {"-t", three_decimals(s.duration_s), "-vn", "-i", "file:" + s.path});
    }
    auto video = video_parts ? *video_parts : build_video_graph(segs, preset, g.length_s);
    auto audio = audio_graph(segs, audio_input, !separate);
    g.parts = std::move(video.parts);
    g.parts.insert(g.parts.end(), audio.parts.begin(), audio.parts.end());
    g.vlabel = video.label;
    g.alabel = audio.label;
    return g;
}

}  // namespace vorn::render
