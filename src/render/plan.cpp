#include "render/plan.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text_rules.hpp"
#include "render/plan_steps.hpp"
#include "render/timing.hpp"
#include "render/ustr.hpp"
#include "render/vocabulary.hpp"

namespace vorn::render {

using namespace detail;

std::string three_decimals(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
    return buf;
}

std::string shortest_decimal(float v) {
    if (v == 0) return "0";
    // The shortest digits that read back as the same float, then written out without exponent.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    std::string sign;
    if (sci[0] == '-') sign = "-", sci.erase(0, 1);
    auto e = sci.find('e');
    int exp = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int point = 1 + exp;  // digits before the decimal point
    std::string out;
    if (point <= 0)
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (static_cast<std::size_t>(point) >= digits.size())
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    else
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    return sign + out;
}

namespace detail {

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string u(std::uint64_t v) { return std::to_string(v); }

// Single precision to a whole pixel count: the fraction dropped, negatives give 0.
std::uint32_t whole(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

float ms_to_s(std::uint64_t ms) { return static_cast<float>(ms) / 1000.0f; }

}  // namespace detail

namespace {

const project::MediaPoolItem* find_item(const project::Project& p, const std::string& id) {
    for (const auto& m : p.media_pool)
        if (m.id == id) return &m;
    return nullptr;
}

// Frame numbers from times, with a little room for times that are whole frames but not exact.
double frame_index(double ms, double fps) { return std::floor(ms * fps / 1000.0 + 1e-6); }

// The start (rounded down to the millisecond) of the frame shown at `ms`.
std::uint64_t frame_start_ms(std::uint64_t ms, double fps) {
    double start = std::floor(frame_index(static_cast<double>(ms), fps) * 1000.0 / fps);
    return start > 0 ? std::min(static_cast<std::uint64_t>(start), ms) : 0;
}

// The start of the last whole frame of a source `known_ms` long.
std::uint64_t last_frame_start_ms(std::uint64_t known_ms, double fps) {
    double frames = frame_index(static_cast<double>(known_ms), fps);
    if (frames < 1) return 0;
    return static_cast<std::uint64_t>(std::floor((frames - 1) * 1000.0 / fps));
}

bool is_jpeg_name(const std::string& path) {
    auto ext = platform::lower_extension(path);
    return ext == ".jpg" || ext == ".jpeg";
}

// The field a deinterlacer takes first. ffprobe names the coded field, then the shown one: "tt"
// and "bt" show the top field first, "bb" and "tb" the bottom one.
std::string field_parity(const std::optional<std::string>& order) {
    if (!order) return {};
    if (*order == "tt" || *order == "bt") return "tff";
    if (*order == "bb" || *order == "tb") return "bff";
    return {};
}

// MPEG transport and program streams carry no index: a seek lands on whatever packet is near the
// time, and the pictures up to the next keyframe can't be decoded. Camcorders' .MTS/.M2TS are these.
bool lands_off_keyframes(const project::MediaPoolItem& item) {
    if (item.probe && item.probe->format) {
        const auto& f = *item.probe->format;
        return f.find("mpegts") != std::string::npos || f == "mpeg" || f == "mpegvideo";
    }
    static const char* const names[] = {".mts", ".m2ts", ".m2t",  ".ts",  ".tod",
                                        ".mod", ".mpg",  ".mpeg", ".vob", ".m2v"};
    auto ext = platform::lower_extension(item.path);
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return ext == n; });
}

// How far before the in point such a file is opened: a camcorder's keyframes are 0.5 to 1 s apart,
// a recorder left at x264's default up to 250 frames (10 s at 25 fps). Only decoding is spent on
// the lead: its frames are dropped before any filter. With keyframes even further apart the
// first frame that can be decoded is held from the in point, so the picture keeps time with its sound.
constexpr std::uint64_t kKeyframeLeadMs = 10000;

bool has_timed_join(const std::vector<RenderSegment>& segs) {
    for (std::size_t k = 1; k < segs.size(); ++k)
        if (transition_filter_name(segs[k].transition_in)) return true;
    return false;
}

float join_length(const RenderSegment& a, const RenderSegment& b) {
    return render::join_length(a.duration_s, b.duration_s);
}

}  // namespace

std::vector<TrackPiece> track_pieces(const std::vector<RenderSegment>& segs) {
    std::vector<TrackPiece> out;
    out.reserve(segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i)
        out.push_back({segs[i].duration_s, i > 0 && transition_filter_name(segs[i].transition_in).has_value()});
    return out;
}

std::uint64_t segment_length_ms(const project::VideoClip& clip, const project::MediaPoolItem& item,
                                const project::ProjectSettings& settings) {
    std::uint64_t len;
    if (item.kind == "photo")
        len = clip.out_ms > clip.in_ms ? clip.out_ms - clip.in_ms
                                       : clip.still_duration_ms.value_or(settings.still_duration_ms);
    else
        len = clip.out_ms >= clip.in_ms ? clip.out_ms - clip.in_ms : 0;
    // A still of no length never ends in ffmpeg; it gets the same floor as a clip.
    return std::max<std::uint64_t>(len, 33);
}

const project::MediaPoolItem* find_pool_item(const project::Project& p, const std::string& id) {
    return find_item(p, id);
}

// Why a project gives no segment: no clip at all, or clips whose media has left the pool.
std::string no_segments_text(const project::Project& p) {
    const auto& track = p.timeline.video_track;
    if (track.empty()) return kEmptyTimelineText;
    std::string text = "The timeline's clips use media that is no longer in the project.";
    text += " (Clip 1";
    if (track.size() > 1) text += " of " + std::to_string(track.size());
    return text + " names the media id “" + lossy_utf8(track[0].media_id) + "”.)";
}

std::vector<RenderSegment> build_segments(const project::Project& p) {
    std::vector<RenderSegment> out;
    for (const auto& clip : p.timeline.video_track) {
        const auto* item = find_item(p, clip.media_id);
        if (!item) continue;
        RenderSegment s;
        s.path = item->path;
        s.look = clip.filter.value_or("none");
        s.is_still = item->kind == "photo";
        s.mute = clip.mute_audio.value_or(false);
        s.transition_in = clip.transition_in;
        s.src_width = item->width.value_or(0);
        s.src_height = item->height.value_or(0);
        const auto& probe = item->probe;
        if (probe && probe->v_codec) s.codec = *probe->v_codec;
        if (s.is_still)
            s.may_have_alpha = !(is_jpeg_name(item->path) && (s.codec.empty() || s.codec == "mjpeg"));
        else if (probe)
            s.field_parity = field_parity(probe->field_order);
        std::uint64_t in = clip.in_ms;
        const std::uint64_t len = segment_length_ms(clip, *item, p.settings);
        if (!s.is_still) {
            s.has_video = !(item->kind == "audio" || (probe && probe->a_codec && !probe->v_codec));
            s.has_audio = !(probe && probe->v_codec && !probe->a_codec);
            double fps = probe && probe->fps && *probe->fps > 0 && std::isfinite(*probe->fps) ? *probe->fps : 25.0;
            // The media's known length: an in point past its last frame yields no picture at all.
            std::uint64_t known = item->duration_ms;
            if (known == 0 && probe && probe->duration_sec && *probe->duration_sec > 0)
                known = static_cast<std::uint64_t>(*probe->duration_sec * 1000.0);
            // Seeking drops every frame before the seek point, so seeking into the middle of a frame
            // would start on the next one: seek to the start of the frame shown at the in point.
            in = frame_start_ms(in, fps);
            if (known > 0) {
                in = std::min(in, last_frame_start_ms(known, fps));
                // Containers often state a little more than their streams hold.
                s.pad = in + len + 200 > known;
            } else {
                s.pad = true;
            }
        }
        if (!s.is_still && s.has_video && in > 0 && lands_off_keyframes(*item))
            s.lead_s = static_cast<float>(std::min(in, kKeyframeLeadMs)) / 1000.0f;
        s.start_s = static_cast<float>(in) / 1000.0f;
        s.duration_s = static_cast<float>(len) / 1000.0f;
        out.push_back(std::move(s));
    }
    return out;
}

FrameLayout frame_layout(const std::vector<RenderSegment>& segs, std::uint32_t fps) {
    FrameLayout l;
    const std::size_t n = segs.size();
    l.start.resize(n);
    l.end.resize(n);
    auto at = [&](float s) { return static_cast<std::int64_t>(std::llround(static_cast<double>(s) * fps)); };
    // The same sums as the track length, so that the last frame ends where the plan's length does.
    float track_s = 0;
    std::vector<bool> timed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        float d = 0;
        if (i > 0 && transition_filter_name(segs[i].transition_in))
            d = join_length(segs[i - 1], segs[i]), timed[i] = true;
        l.start[i] = i == 0 ? 0 : at(track_s - d);
        track_s = i == 0 ? segs[0].duration_s : track_s + (segs[i].duration_s - d);
        l.end[i] = std::max(at(track_s), l.start[i]);
        if (i > 0) l.start[i] = std::max(l.start[i], l.start[i - 1]), l.end[i] = std::max(l.end[i], l.end[i - 1]);
    }
    // A film shorter than half a frame still shows its last clip's first frame.
    if (n && l.end[n - 1] == 0) l.end[n - 1] = 1;
    l.frames = n ? l.end[n - 1] : 0;
    // A join blends only when its clips share frames.
    std::vector<bool> blend(n, false);
    for (std::size_t k = 1; k < n; ++k) blend[k] = timed[k] && l.end[k - 1] > l.start[k] && l.end[k] > l.start[k];
    // Joins whose overlaps share frames (a clip shorter than its two transitions) blend as one group.
    std::vector<std::size_t> group_last(n, 0);
    for (std::size_t k = n; k-- > 1;) {
        if (!blend[k]) continue;
        group_last[k] = k + 1 < n && blend[k + 1] && l.start[k + 1] < l.end[k - 1] ? group_last[k + 1] : k;
    }
    std::size_t group_first = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (blend[i] && (i == 1 || !blend[i - 1] || group_last[i - 1] != group_last[i])) group_first = i;
        if (blend[i] && group_last[i] == i)
            l.pieces.push_back({group_first - 1, i, l.start[group_first], l.end[i - 1]});
        std::int64_t a = blend[i] ? l.end[i - 1] : l.start[i];
        std::int64_t b = i + 1 < n && blend[i + 1] ? l.start[i + 1] : l.end[i];
        if (blend[i] && group_last[i] != i) continue;  // inside a group: no frames of its own
        if (b > a) l.pieces.push_back({i, i, a, b});
    }
    return l;
}

namespace detail {

// Scaled to cover the film's frame, then cropped to it.
std::string photo_fit(const RenderPreset& preset) {
    const std::string W = u(preset.width), H = u(preset.height);
    return "scale=" + W + ":" + H + ":force_original_aspect_ratio=increase,crop=" + W + ":" + H + ",setsar=1";
}

// A clip's pictures are shown at their display aspect: non-square pixels (PAL and NTSC SD, HDV,
// anamorphic) are sized by their display width, read from the decoded stream itself, so that
// the cover is right whatever the record says; for square pixels the sizes are those of
// force_original_aspect_ratio=increase. The expressions are evaluated once, not per frame.
std::string clip_fit(const RenderPreset& preset) {
    const std::string W = u(preset.width), H = u(preset.height);
    return "scale=w='max(" + W + ",round(" + H + "*dar))':h='max(" + H + ",round(" + W + "/dar))',crop=" + W + ":" + H +
           ",setsar=1";
}

// A photo's picture at the film's size and format. Transparent parts are shown over black, as
// the preview shows them: premultiplying by alpha is exactly that. JPEGs have no alpha.
std::string photo_picture(const RenderSegment& s, const RenderPreset& preset) {
    return photo_fit(preset) + (s.may_have_alpha ? ",format=gbrap,premultiply=inplace=1" : "") + ",format=yuv420p";
}

}  // namespace detail

namespace {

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

// The chain of one segment: brought to the preset's size, rate and format, coloured by its look.
void segment_chain(GraphParts& g, const RenderSegment& s, std::size_t i, const RenderPreset& preset, bool joined) {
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

}  // namespace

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

namespace detail {

// Input numbers of each segment's sound when the sound is read through inputs of its own;
// `own_inputs` when they are the segments' own inputs (opened early for a file without index).
GraphParts audio_graph(const std::vector<RenderSegment>& segs, const std::vector<std::size_t>& audio_input,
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

}  // namespace detail

GraphParts build_audio_graph(const std::vector<RenderSegment>& segs) {
    std::vector<std::size_t> same(segs.size());
    for (std::size_t i = 0; i < same.size(); ++i) same[i] = i;
    return audio_graph(segs, same, true);
}

std::optional<std::string> music_bed_path(const project::Project& p,
                                          const std::map<std::string, std::string>& bed_paths) {
    if (p.timeline.music_track.empty()) return std::nullopt;
    const auto& clip = p.timeline.music_track.front();
    if (clip.media_id)
        if (const auto* item = find_item(p, *clip.media_id)) return item->path;
    if (clip.bed_id)
        if (auto it = bed_paths.find(*clip.bed_id); it != bed_paths.end()) return lossy_utf8(it->second);
    return std::nullopt;
}

GraphParts build_music_graph(std::size_t input, float length_s, const project::MusicDuckSettings& duck,
                             const project::MusicClip& clip, const std::string& A) {
    GraphParts g;
    std::string V = shortest_decimal(clip.volume_db.value_or(0.0f));
    float half = length_s * 0.5f;
    float FI = std::max(std::min(ms_to_s(clip.fade_in_ms.value_or(1500)), half), 0.0f);
    float FO = std::max(std::min(ms_to_s(clip.fade_out_ms.value_or(2000)), half), 0.0f);
    float FS = std::max(length_s - FO, 0.0f);
    g.parts.push_back("[" + u(input) + ":a]aresample=async=1,atrim=0:" + three_decimals(length_s) +
                      ",asetpts=PTS-STARTPTS,volume=" + V + "dB,afade=t=in:st=0:d=" + three_decimals(FI) +
                      ",afade=t=out:st=" + three_decimals(FS) + ":d=" + three_decimals(FO) + "[mbed_pre]");
    g.parts.push_back("[" + A + "]asplit=2[va_main][va_sc]");
    // Kept inside the limits sidechaincompress accepts, so odd settings never fail the render.
    float T = std::pow(10.0f, duck.bed_target_lufs / 20.0f);
    if (!(T >= 0.000976563f)) T = 0.000976563f;
    if (T > 1.0f) T = 1.0f;
    float R = duck.duck_ratio;
    if (!(R >= 1.0f)) R = 1.0f;
    if (R > 20.0f) R = 20.0f;
    g.parts.push_back("[mbed_pre][va_sc]sidechaincompress=threshold=" + fixed(T, 4) + ":ratio=" + fixed(R, 2) +
                      ":attack=200:release=600:level_sc=1.0:makeup=1[mbed]");
    g.parts.push_back("[va_main][mbed]amix=inputs=2:duration=first:dropout_transition=0:normalize=0[a_out]");
    g.label = "a_out";
    return g;
}

std::optional<std::string> build_end_fade(std::optional<std::uint64_t> end_fade_ms, float length_s,
                                          std::string& label) {
    if (!end_fade_ms || *end_fade_ms == 0 || !(length_s > 0.2f)) return std::nullopt;
    float E = ms_to_s(*end_fade_ms);
    float d = std::min(E, length_s * 0.5f);
    float start = std::max(length_s - d, 0.0f);
    std::string part = "[" + label + "]fade=t=out:st=" + three_decimals(start) + ":d=" + three_decimals(d) +
                       ":color=black[v_out]";
    label = "v_out";
    return part;
}

namespace detail {

void add_segment_inputs(std::vector<std::string>& args, const RenderSegment& s, const RenderPreset& preset,
                        int decoder_threads) {
    const std::uint32_t fps = preset.fps;
    if (s.is_still && !s.prepared.empty()) {
        // The raw picture carries no header: its size, format, rate and range are given here.
        args.insert(args.end(),
                    {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", u(preset.width) + "x" + u(preset.height),
                     "-framerate", u(fps), "-color_range", "tv", "-i", "file:" + s.prepared});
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
    // Opened early when the file has no index; the graph cuts at the in point.
    const float seek = s.start_s - s.lead_s;
    if (seek > 0) args.insert(args.end(), {"-ss", three_decimals(seek)});
    args.insert(args.end(), {"-t", three_decimals(s.duration_s + s.lead_s), "-i", "file:" + s.path});
}

std::string join_parts(const std::vector<std::string>& parts) {
    std::string g;
    for (std::size_t i = 0; i < parts.size(); ++i) g += (i ? ";" : "") + parts[i];
    return g;
}

}  // namespace detail

namespace {

void add_encoder_options(std::vector<std::string>& args, const RenderPreset& preset) {
    args.insert(args.end(), {"-c:v", preset.video_codec});
    if (preset.video_bitrate_kbps) args.insert(args.end(), {"-b:v", u(*preset.video_bitrate_kbps) + "k"});
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-r", u(preset.fps)});
    args.insert(args.end(), {"-c:a", preset.audio_codec, "-b:a", u(preset.audio_bitrate_kbps) + "k"});
    args.insert(args.end(), {"-movflags", "+faststart", "-progress", "pipe:1"});
}

std::uint64_t to_total_ms(float length_s) { return length_to_total_ms(length_s); }

}  // namespace

namespace detail {


SegmentGraph segment_graph(const std::vector<RenderSegment>& segs, const RenderPreset& preset,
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

}  // namespace detail

namespace {

// Music, text and end fade over the joined picture and sound; answers the final labels.
void finish_graph(const project::Project& p, const RenderPreset& preset,
                  const std::map<std::string, std::string>& bed_paths, const PlanEnv& env, float length_s,
                  std::size_t bed_input, std::vector<std::string>& args, std::vector<std::string>& parts,
                  std::string& vlabel, std::string& alabel) {
    if (auto bed = music_bed_path(p, bed_paths)) {
        args.insert(args.end(), {"-stream_loop", "-1", "-i", "file:" + *bed});
        auto music = build_music_graph(bed_input, length_s, p.settings.music_duck, p.timeline.music_track.front(),
                                       alabel);
        parts.insert(parts.end(), music.parts.begin(), music.parts.end());
        alabel = music.label;
    }
    auto text = build_text_overlays(p.timeline.fx_track, preset, env, vlabel);
    parts.insert(parts.end(), text.parts.begin(), text.parts.end());
    vlabel = text.label;
    if (auto fade = build_end_fade(p.settings.end_fade_ms, length_s, vlabel)) parts.push_back(*fade);
}

void add_graph_and_maps(std::vector<std::string>& args, const std::vector<std::string>& parts,
                        const std::string& vlabel, const std::string& alabel) {
    args.insert(args.end(), {"-filter_complex", join_parts(parts)});
    args.insert(args.end(), {"-map", "[" + vlabel + "]", "-map", "[" + alabel + "]"});
}

}  // namespace

namespace detail {

// ffconcat quoting of a path.
std::string concat_quote(const std::string& path) {
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace detail

Result<RenderPlan> build_ffmpeg_args(const project::Project& p, const RenderPreset& preset, const std::string& out_path,
                                     const std::map<std::string, std::string>& bed_paths, const PlanEnv& env) {
    auto segs = build_segments(p);
    if (segs.empty()) return err(no_segments_text(p));
    auto g = segment_graph(segs, preset);
    RenderPlan plan;
    plan.args = {"-y", "-hide_banner", "-loglevel", "warning"};
    plan.args.insert(plan.args.end(), g.inputs.begin(), g.inputs.end());
    finish_graph(p, preset, bed_paths, env, g.length_s, g.next_input, plan.args, g.parts, g.vlabel, g.alabel);
    add_graph_and_maps(plan.args, g.parts, g.vlabel, g.alabel);
    add_encoder_options(plan.args, preset);
    plan.args.push_back("file:" + out_path);
    plan.total_ms = to_total_ms(g.length_s);
    return plan;
}

namespace detail {

RenderPass pass_of(std::vector<std::string> args, float length_s) {
    RenderPass pass;
    pass.args = std::move(args);
    pass.length_s = length_s;
    return pass;
}

}  // namespace detail

std::uint64_t estimate_run_memory_mb(const std::vector<RenderSegment>& segs, const RenderPreset& preset) {
    // Fitted at 1080p (runs of 2 to 3 clips: 644 to 737 MB, runs of 10 to 11 prepared photos:
    // 713 to 729 MB), with a little room: the encoder (its look-ahead and frame threads) and the
    // frames in flight scale with the frame size; every open input adds its decoder: a camera
    // photo read as it is is decoded at its own size, once; a prepared one is a frame of the
    // film's size and the copies the chain makes of it.
    double frame_mb = static_cast<double>(preset.width) * preset.height * 1.5 / (1024.0 * 1024.0);
    double mb = 150.0 + 125.0 * frame_mb;
    for (const auto& s : segs) {
        if (s.is_still)
            mb += s.prepared.empty() ? 100.0 : 4.0 + 6.0 * frame_mb;
        else
            mb += s.has_video ? 30.0 + 16.0 * frame_mb : 10.0;
    }
    return static_cast<std::uint64_t>(mb);
}

std::uint64_t estimate_join_memory_mb(const RenderPreset&) {
    // Pictures and sound are copied.
    return 60;
}

std::uint64_t estimate_prepare_memory_mb(std::size_t photos) {
    // A camera photo decoded at its own size: 84 MB measured at 12 megapixels for one; each more
    // photo of the same run holds its decoder too.
    return 60 + 40 * static_cast<std::uint64_t>(photos);
}

int jpeg_reduction(const RenderSegment& s, const RenderPreset& preset) {
    // The JPEG decoder scales by 1/2, 1/4 or 1/8 in its transform, far cheaper than decoding
    // every pixel and scaling afterwards; only while the picture still covers the frame.
    std::string ext = platform::lower_extension(s.path);
    if (ext != ".jpg" && ext != ".jpeg") return 0;
    int k = 0;
    while (k < 3 && (static_cast<std::uint64_t>(preset.width) << (k + 1)) <= s.src_width &&
           (static_cast<std::uint64_t>(preset.height) << (k + 1)) <= s.src_height)
        ++k;
    return k;
}

std::uint64_t estimate_sound_memory_mb(std::size_t inputs) { return 60 + 3 * inputs; }

namespace {

// The single run of a short film, with its estimated memory.
Result<RenderPasses> single_run(const project::Project& p, const RenderPreset& preset, const std::string& out_path,
                                const std::map<std::string, std::string>& bed_paths, const PlanEnv& env,
                                const std::vector<RenderSegment>& segs) {
    auto plan = build_ffmpeg_args(p, preset, out_path, bed_paths, env);
    if (!plan) return Err{plan.error()};
    RenderPasses out;
    out.total_ms = plan->total_ms;
    out.passes.push_back(pass_of(std::move(plan->args), static_cast<float>(plan->total_ms) / 1000.0f));
    out.passes.back().memory_mb = estimate_run_memory_mb(segs, preset);
    return out;
}

}  // namespace

Result<RenderPasses> build_render_passes(const project::Project& p, const RenderPreset& preset,
                                         const std::string& out_path,
                                         const std::map<std::string, std::string>& bed_paths,
                                         const std::string& work_dir, std::size_t chunk_clips, const PlanEnv& env) {
    auto segs = build_segments(p);
    if (segs.empty()) return err(no_segments_text(p));
    if (chunk_clips == 0 || segs.size() <= chunk_clips) return single_run(p, preset, out_path, bed_paths, env, segs);

    auto layout = frame_layout(segs, preset.fps);
    const float length_s = video_track_length_s(track_pieces(segs));
    auto starts = segment_starts_s(segs);
    Film film{p,
              preset,
              bed_paths,
              env,
              work_dir.empty() || work_dir.back() == '/' ? work_dir : work_dir + "/",
              std::move(segs),
              std::move(layout),
              static_cast<double>(preset.fps),
              length_s,
              std::move(starts)};

    // Each run of clips renders its own frames into a file of its own, beside a run of its sound,
    // after the runs preparing its photos.
    RenderPasses out;
    auto runs = partition_runs(film.segments, film.layout, chunk_clips);
    PreparedPhotos prepared;
    std::size_t next_photo = 0;
    for (std::size_t c : start_order(runs)) {
        auto& run = runs[c];
        plan_photo_preparation(film, run, prepared, next_photo, out);
        out.passes.push_back(run_picture_pass(film, run, c));
        out.temp_files.push_back(run.picture_file);
        if (auto sound = run_sound_pass(film, run, c)) {
            run.sound_pass = out.passes.size();
            out.passes.push_back(std::move(*sound));
            out.temp_files.push_back(run.sound_file);
        }
    }
    std::string list = "ffconcat version 1.0\n";
    for (const auto& run : runs) list += run.list_entry;
    const std::string list_path = film.dir + "parts.ffconcat";
    out.files.push_back({list_path, list});
    out.temp_files.push_back(list_path);

    out.passes.push_back(film_sound_pass(film, runs));
    out.temp_files.push_back(film.dir + "sound.mov");
    out.passes.push_back(join_pass(film, list_path, out_path));
    out.total_ms = to_total_ms(film.length_s);
    return out;
}

}  // namespace vorn::render
