#include "media/probe.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

#include "media/kinds.hpp"
#include "media/photo_header.hpp"
#include "media/probe_helper.hpp"
#include "media/run.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "platform/text_rules.hpp"
#include "platform/utf8.hpp"
#include "project/defaults.hpp"

namespace vorn::media {

namespace {

// ffprobe's decimal numbers: an optional sign, digits with an optional fraction and exponent, or
// the words for infinity and not-a-number in any case. Nothing else, no blanks.
std::optional<double> parse_decimal(std::string_view s) {
    std::string_view body = s;
    bool neg = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    auto iequals = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if ((a[i] | 0x20) != b[i]) return false;
        return true;
    };
    if (iequals(body, "inf") || iequals(body, "infinity"))
        return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (p != body.data() + body.size()) return std::nullopt;
    // Out of range: from_chars reports it; the nearest value is infinity or zero.
    if (ec == std::errc::result_out_of_range)
        v = std::strtod(std::string(body).c_str(), nullptr);
    else if (ec != std::errc())
        return std::nullopt;
    return neg ? -v : v;
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    }
    std::int32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const nlohmann::json& obj, const char* key) {
    auto* m = member(obj, key);
    if (m && m->is_string()) return m->get<std::string>();
    return std::nullopt;
}

std::optional<std::uint32_t> dimension(const nlohmann::json& obj, const char* key) {
    auto* m = member(obj, key);
    if (!m) return std::nullopt;
    if (m->is_number_unsigned()) return static_cast<std::uint32_t>(m->get<std::uint64_t>());
    if (m->is_number_integer() && m->get<std::int64_t>() >= 0)
        return static_cast<std::uint32_t>(m->get<std::int64_t>());
    return std::nullopt;
}

std::uint64_t to_ms(std::optional<double> sec) {
    if (!sec) return 0;
    double ms = *sec * 1000.0;
    if (std::isnan(ms) || ms <= 0) return 0;
    if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

bool attached_picture(const nlohmann::json& stream) {
    auto* d = member(stream, "disposition");
    auto* a = d ? member(*d, "attached_pic") : nullptr;
    return a && a->is_number_integer() && a->get<std::int64_t>() == 1;
}

// The rotation a display matrix asks for, in the rotate tag's terms: ffprobe gives the matrix's
// counter-clockwise angle (-90 for a phone's portrait clip), the tag the clockwise turn in
// 0..359 (90 for the same clip).
std::optional<std::int32_t> matrix_rotation(const nlohmann::json& stream) {
    auto* list = member(stream, "side_data_list");
    if (!list || !list->is_array()) return std::nullopt;
    for (const auto& sd : *list) {
        auto* r = member(sd, "rotation");
        if (!r || !r->is_number_integer()) continue;
        const std::int64_t ccw = r->get<std::int64_t>();
        // A singular matrix reads as the lowest integer: no rotation.
        if (ccw < -360 || ccw > 360) return std::nullopt;
        std::int64_t cw = -ccw;
        if (cw < 0) cw += 360;
        return static_cast<std::int32_t>(cw);
    }
    return std::nullopt;
}

// ffprobe's "num:den", kept only for pixels that are not square.
std::optional<std::string> pixel_aspect(const nlohmann::json& stream) {
    auto text = string_member(stream, "sample_aspect_ratio");
    if (!text) return std::nullopt;
    auto colon = text->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::uint32_t num = 0, den = 0;
    auto digits = [](std::string_view s, std::uint32_t& v) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return !s.empty() && ec == std::errc() && p == s.data() + s.size();
    };
    if (!digits(std::string_view(*text).substr(0, colon), num) ||
        !digits(std::string_view(*text).substr(colon + 1), den))
        return std::nullopt;
    if (num == 0 || den == 0 || num == den) return std::nullopt;
    return text;
}

std::string seconds_text(std::chrono::milliseconds d) {
    auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> refused_frame_size(const std::string& lines) {
    if (lines.find(kPixelLimitWords) == std::string::npos) return std::nullopt;
    // The decoder may say it of its padded size as well; the smallest is nearest the picture's own.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
    static const std::string mark = "Picture size ";
    for (auto at = lines.find(mark); at != std::string::npos; at = lines.find(mark, at + 1)) {
        unsigned long long w = 0, h = 0;
        if (std::sscanf(lines.c_str() + at + mark.size(), "%llux%llu", &w, &h) != 2) continue;
        if (w * h > kMaxVideoFramePixels && (!best || w * h < best->first * best->second)) best.emplace(w, h);
    }
    return best;
}

std::string frames_too_large_words(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t mp = (width * height + 500'000) / 1'000'000;
    return "has frames of " + std::to_string(width) + "x" + std::to_string(height) + " (" + std::to_string(mp) +
           " megapixels); videos up to " + std::to_string(kMaxVideoFramePixels / 1'000'000) +
           " megapixels a frame are taken \xE2\x80\x94 import a smaller copy";
}

std::optional<std::string> format_field_order(const std::optional<std::string>& v_codec,
                                              const std::optional<std::uint32_t>& height) {
    // The decoder marks every DV frame bottom field first, yet no container states it.
    if (v_codec == "dvvideo" && (height == 576u || height == 480u)) return std::string("bb");
    return std::nullopt;
}

const char* const kProbeEntries =
    "format=format_name,duration,start_time:stream=codec_type,codec_name,width,height,avg_frame_rate,sample_aspect_ratio,"
    "field_order:stream_tags=rotate:stream_disposition=attached_pic:stream_side_data=rotation";

std::string ffprobe_program() { return platform::locate_ffprobe(); }

std::string timeout_text(const std::string& what, std::chrono::milliseconds limit) {
    return what + " timed out after " + seconds_text(limit);
}

std::uint64_t decode_pixel_limit(const std::filesystem::path& path) {
    return media_kind_for_path(path.string()) == std::optional<std::string>(kPhoto) ? kMaxPicturePixels
                                                                                    : kMaxVideoFramePixels;
}

std::vector<std::string> ffprobe_args(const std::filesystem::path& path) {
    // The frames ffprobe decodes to learn a stream are bounded like every other decode.
    return {"-v",
            "error",
            "-max_pixels",
            std::to_string(decode_pixel_limit(path)),
            "-print_format",
            "json",
            "-show_entries",
            kProbeEntries,
            file_url(path)};
}


Result<nlohmann::json, MediaError> run_ffprobe(const std::filesystem::path& path) {
    // An empty file is said as such, not as what a demuxer makes of no bytes ("moov atom not found").
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
        return Err{MediaError::empty()};
    // What a picture header claims is checked before anything decodes it: a few hundred hostile
    // bytes can claim a picture of gigabytes.
    const std::string own = platform::lossy_utf8(path.filename().string());
    if (auto refused = picture_budget_reason(path)) return Err{MediaError::about(own, std::move(*refused))};
    auto limit = child_limits().probe;
    // A running helper answers as ffprobe would without a process start; it declines what only
    // ffprobe can say (an unreadable file and why), and a file that hangs it would hang ffprobe too.
    auto helped = helper_probe(file_url(path), limit);
    if (helped.json) return std::move(*helped.json);
    if (helped.timed_out) return Err{MediaError::probe_failed(timeout_text("ffprobe", limit))};
    // A video beyond the line is left to ffprobe, which is bounded too and tells its frame size.
    if (helped.too_large && decode_pixel_limit(path) == kMaxPicturePixels)
        return Err{MediaError::about(own, kClaimsTooLarge)};
    // Only what parse_probe_output reads: ffprobe writes less and the import parses less.
    platform::SpawnOptions opts;
    opts.address_space_limit = kProbeAddressSpace;
    auto run = platform::run_capture(ffprobe_program(), ffprobe_args(path), opts, limit);
    if (!run) return Err{MediaError::not_spawned(run.error())};
    if (run->timed_out) return Err{MediaError::probe_failed(timeout_text("ffprobe", limit))};
    if (!run->status.success()) {
        // A decoder that refused a frame for its size: the file's frames are beyond what is taken.
        if (auto size = refused_frame_size(run->err))
            return Err{MediaError::about(own, frames_too_large_words(size->first, size->second))};
        if (run->err.find(kPixelLimitWords) != std::string::npos) return Err{MediaError::about(own, kClaimsTooLarge)};
        return Err{MediaError::probe_failed(platform::lossy_utf8(run->err))};
    }
    try {
        return nlohmann::json::parse(run->out);
    } catch (const nlohmann::json::exception& e) {
        std::string msg = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; the page shows the rest.
        if (!msg.empty() && msg[0] == '[') {
            auto close = msg.find("] ");
            if (close != std::string::npos) msg = msg.substr(close + 2);
        }
        return Err{MediaError::json(msg)};
    }
}

ParsedProbe parse_probe_output(const nlohmann::json& out, std::string_view kind) {
    ParsedProbe r;
    auto& p = r.probe;
    if (auto* format = member(out, "format")) {
        p.format = string_member(*format, "format_name");
        if (auto d = string_member(*format, "duration")) p.duration_sec = parse_decimal(*d);
        // Where the file's clock starts (a transport stream's is seconds in): the page's player counts
        // from elsewhere and needs it to show the frame the render cuts at the same time.
        if (auto t = string_member(*format, "start_time")) {
            auto v = parse_decimal(*t);
            if (v && std::isfinite(*v) && *v != 0) p.start_time = v;
        }
    }
    r.duration_ms = to_ms(p.duration_sec);
    auto* streams = member(out, "streams");
    if (streams && streams->is_array()) {
        for (const auto& s : *streams) {
            auto type = string_member(s, "codec_type");
            if (!type) continue;
            // A cover picture (an MP3's artwork) is no video of the file.
            if (*type == "video" && attached_picture(s)) continue;
            if (*type == "video" && !p.v_codec) {
                p.v_codec = string_member(s, "codec_name");
                p.width = dimension(s, "width");
                p.height = dimension(s, "height");
                if (auto rate = string_member(s, "avg_frame_rate")) {
                    auto slash = rate->find('/');
                    if (slash != std::string::npos) {
                        auto num = parse_decimal(std::string_view(*rate).substr(0, slash));
                        auto den = parse_decimal(std::string_view(*rate).substr(slash + 1));
                        if (num && den && *den > 0) p.fps = *num / *den;
                    }
                }
                if (auto* tags = member(s, "tags")) {
                    if (auto rotate = string_member(*tags, "rotate")) p.rotation = parse_i32(*rotate);
                }
                if (!p.rotation) p.rotation = matrix_rotation(s);
                p.sample_aspect_ratio = pixel_aspect(s);
                // A video says "progressive" too: a record without a field order is an older one.
                if (auto order = string_member(s, "field_order");
                    order && (*order == "tt" || *order == "bb" || *order == "tb" || *order == "bt" ||
                              (*order == "progressive" && kind != kPhoto)))
                    p.field_order = order;
                if (!p.field_order && kind != kPhoto) p.field_order = format_field_order(p.v_codec, p.height);
            } else if (*type == "audio" && !p.a_codec) {
                p.a_codec = string_member(s, "codec_name");
            }
        }
    }
    if (kind == kPhoto) r.duration_ms = project::kPhotoMs;
    return r;
}

Result<project::MediaProbe, MediaError> media_probe(const std::string& path) {
    std::string kind = media_kind_for_path(path).value_or(std::string(kVideo));
    auto out = run_ffprobe(path);
    if (!out) return Err{std::move(out).error()};
    return parse_probe_output(*out, kind).probe;
}

}  // namespace vorn::media
