// One segment's picture chain: cut from its input, brought to the film's size, rate and format,
// coloured by its look, and held or padded to its length.
#include "render/plan/parts.hpp"
#include "render/vocabulary.hpp"

namespace vorn::render {

using namespace detail;

namespace {

// A clip's pictures are shown at their display aspect: non-square pixels (PAL and NTSC SD, HDV,
// anamorphic) are sized by their display width, read from the decoded stream itself, so that
// the cover is right whatever the record says; for square pixels the sizes are those of
// force_original_aspect_ratio=increase. The expressions are evaluated once, not per frame.
std::string clip_fit(const RenderPreset& preset) {
    const std::string W = u(preset.width), H = u(preset.height);
    return "scale=w='max(" + W + ",round(" + H + "*dar))':h='max(" + H + ",round(" + W + "/dar))',crop=" + W + ":" + H +
           ",setsar=1";
}

// What a clip's pictures need before they are sized: the frames before the in point of a file
// opened early dropped, by their timestamps (restamped from the in point), and interlaced
// frames made whole, one frame per frame, the first field as probed. Nothing for the plain case.
std::string clip_source_filters(const RenderSegment& s) {
    std::string f;
    if (s.lead_s > 0) {
        // Cut at both ends: the input's own length counts from its first decoded frame.
        const std::string lead = three_decimals(s.lead_s);
        f += "trim=start=" + lead + ":end=" + three_decimals(s.lead_s + s.duration_s) + ",setpts=PTS-" + lead + "/TB,";
    }
    if (!s.field_parity.empty()) f += "bwdif=mode=send_frame:parity=" + s.field_parity + ",";
    return f;
}

}  // namespace

// Scaled to cover the film's frame, then cropped to it.
std::string detail::photo_fit(const RenderPreset& preset) {
    const std::string W = u(preset.width), H = u(preset.height);
    return "scale=" + W + ":" + H + ":force_original_aspect_ratio=increase,crop=" + W + ":" + H + ",setsar=1";
}

// A photo's picture at the film's size and format. Transparent parts are shown over black, as
// the preview shows them: premultiplying by alpha is exactly that. JPEGs have no alpha.
std::string detail::photo_picture(const RenderSegment& s, const RenderPreset& preset) {
    return photo_fit(preset) + (s.may_have_alpha ? ",format=gbrap,premultiply=inplace=1" : "") + ",format=yuv420p";
}

// The chain of one segment: brought to the preset's size, rate and format, coloured by its look.
void detail::segment_chain(GraphParts& g, const RenderSegment& s, std::size_t i, const RenderPreset& preset,
                           bool joined) {
    const std::string W = u(preset.width), H = u(preset.height), rate = u(preset.fps);
    std::string look = look_filter(s.look);
    std::string d = three_decimals(s.duration_s);
    if (!s.has_video) {
        g.parts.push_back("color=c=black:s=" + W + "x" + H + ":r=" + rate + ":d=" + d + ",setsar=1,format=yuv420p," +
                          look + "[v" + u(i) + "]");
        return;
    }
    if (s.is_still && !s.prepared.empty()) {
        // Already at the film's size and format: only coloured, then repeated.
        g.parts.push_back("[" + u(i) + ":v]setsar=1,format=yuv420p," + look + ",loop=loop=-1:size=1,setpts=N/(" + rate +
                          "*TB),trim=duration=" + d + "[v" + u(i) + "]");
        return;
    }
    if (s.is_still) {
        // A photo is decoded, scaled and coloured once; its one picture is then repeated.
        g.parts.push_back("[" + u(i) + ":v]" + photo_picture(s, preset) + "," + look +
                          ",loop=loop=-1:size=1,setpts=N/(" + rate + "*TB),trim=duration=" + d + "[v" + u(i) + "]");
        return;
    }
    // Frames are placed by their timestamps from the in point: when the first frames can't be
    // decoded, the first one that can is held from the in point rather than shown early.
    std::string part = "[" + u(i) + ":v]" + clip_source_filters(s) + clip_fit(preset) + ",fps=" + rate +
                       ":start_time=0,format=yuv420p," + look;
    if (!s.pad) {
        // Joined pieces are cut by frame count: a source a frame short holds its last picture.
        g.parts.push_back(part + (joined ? ",tpad=stop_mode=clone:stop=2" : "") + "[v" + u(i) + "]");
        return;
    }
    // A source that ends early holds its last picture to the planned length; one that yields
    // no picture at all (its stream ends before the in point) shows black, so that joins
    // after it never wait for frames that don't come. Black follows the held picture rather than
    // lying under it: an overlay would convert and blend every frame of the clip.
    g.parts.push_back(part + ",setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=" + d + "[vs" + u(i) + "]");
    g.parts.push_back("color=c=black:s=" + W + "x" + H + ":r=" + rate + ":d=" + d + ",setsar=1,format=yuv420p[vb" +
                      u(i) + "]");
    g.parts.push_back("[vs" + u(i) + "][vb" + u(i) + "]concat=n=2:v=1:a=0,settb=1/" + rate + ",trim=duration=" + d +
                      "[v" + u(i) + "]");
}

}  // namespace vorn::render
