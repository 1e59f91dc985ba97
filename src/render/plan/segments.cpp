// The film's segments: each clip of the video track with its pool item's facts, its in point
// moved to a frame start, and the early opening of files without a keyframe index.
#include <algorithm>
#include <cmath>

#include "media/photo_header.hpp"
#include "media/probe.hpp"
#include "platform/text_rules.hpp"
#include "render/plan/parts.hpp"
#include "render/plan/timing.hpp"
#include "render/ustr.hpp"
#include "render/vocabulary.hpp"

namespace vorn::render {

using namespace detail;

namespace {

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
    for (const auto& m : p.media_pool)
        if (m.id == id) return &m;
    return nullptr;
}

float detail::join_length(const RenderSegment& a, const RenderSegment& b) {
    return render::join_length(a.duration_s, b.duration_s);
}

// Why a project gives no segment: no clip at all, or clips whose media has left the pool.
std::string detail::no_segments_text(const project::Project& p) {
    const auto& track = p.timeline.video_track;
    if (track.empty()) return kEmptyTimelineText;
    std::string text = "The timeline's clips use media that is no longer in the project.";
    text += " (Clip 1";
    if (track.size() > 1) text += " of " + std::to_string(track.size());
    return text + " names the media id “" + lossy_utf8(track[0].media_id) + "”.)";
}

std::vector<RenderSegment> build_segments(const project::Project& p, const PlanEnv& env) {
    std::vector<RenderSegment> out;
    for (const auto& clip : p.timeline.video_track) {
        const auto* item = find_pool_item(p, clip.media_id);
        if (!item) continue;
        RenderSegment s;
        s.path = item->path;
        s.look = clip.filter.value_or("none");
        s.is_still = item->kind == "photo";
        s.mute = clip.mute_audio.value_or(false);
        s.transition_in = clip.transition_in;
        s.src_width = item->width.value_or(0);
        s.src_height = item->height.value_or(0);
        // A photo whose item carries no size (an older or a bridged one) is sized from its header,
        // as seen: a quarter turn of its EXIF orientation trades the sides.
        if (s.is_still && (s.src_width == 0 || s.src_height == 0))
            if (auto claim = media::claimed_picture_size(item->path)) {
                const auto turn = media::photo_display_rotation(item->path).value_or(0);
                const bool sideways = turn == 90 || turn == -90 || turn == 270 || turn == -270;
                s.src_width = sideways ? claim->height : claim->width;
                s.src_height = sideways ? claim->width : claim->height;
            }
        const auto& probe = item->probe;
        if (probe && probe->v_codec) s.codec = *probe->v_codec;
        if (s.is_still)
            s.may_have_alpha = !(is_jpeg_name(item->path) && (s.codec.empty() || s.codec == "mjpeg"));
        else if (probe)
            s.field_parity = field_parity(probe->field_order
                                              ? probe->field_order
                                              : media::format_field_order(probe->v_codec, probe->height));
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
        // Such a file is opened at the keyframe at or before the in point, however far back (a
        // recorder's GOP may be many seconds, a short file one GOP); unknown, at its start. Only
        // decoding is spent on the lead: its frames are dropped before any filter.
        if (!s.is_still && s.has_video && in > 0 && lands_off_keyframes(*item)) {
            const std::uint64_t seek = env.keyframe_seek_ms ? std::min(env.keyframe_seek_ms(item->path, in), in) : 0;
            s.lead_s = static_cast<float>(in - seek) / 1000.0f;
        }
        s.start_s = static_cast<float>(in) / 1000.0f;
        s.duration_s = static_cast<float>(len) / 1000.0f;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace vorn::render
