/*
 * Runs ffprobe on a media file and turns its JSON answer into a ProbedStreams record. probe_file
 * starts the tool under a time limit and hands its output to read_probe_json, which can also be
 * called alone on text already at hand. The helpers give none for an absent or malformed field, so
 * that leaves a gap in the record, while a failed run or unreadable answer is an error.
 */
#include "render/plan/probe.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "media/photo_header.hpp"
#include "media/probe.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace {

// Takes a JSON number or a string holding one. The whole string has to be used up: "12.5s" stops
// after 4 of its 5 characters and gives none, as does "N/A", on which stod throws.
std::optional<double> number_text(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    try {
        std::size_t used = 0;
        std::string s = v.get<std::string>();
        double d = std::stod(s, &used);
        if (used != s.size() || !std::isfinite(d)) return std::nullopt;
        return d;
    } catch (...) {
        return std::nullopt;
    }
}

// "30000/1001" → 29.97; "0/0" and anything else → none.
std::optional<double> rate(const nlohmann::json& v) {
    if (!v.is_string()) return std::nullopt;
    std::string s = v.get<std::string>();
    auto slash = s.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // Both halves get number_text's strictness, and "25/0" is refused before the division.
    auto num = number_text(nlohmann::json(s.substr(0, slash)));
    auto den = number_text(nlohmann::json(s.substr(slash + 1)));
    if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
    return *num / *den;
}

std::optional<std::string> text(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Result<ProbedStreams> read_probe_json(const std::string& body) {
    // With exceptions turned off, broken text comes back as a discarded value; a valid array or
    // bare number is refused too.
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return err("ffprobe gave no readable answer");
    ProbedStreams out;
    if (auto f = j.find("format"); f != j.end() && f->is_object()) {
        out.probe.format = text(*f, "format_name");
        if (auto d = f->find("duration"); d != f->end()) out.duration_s = number_text(*d);
    }
    if (auto s = j.find("streams"); s != j.end() && s->is_array()) {
        for (const auto& st : *s) {
            if (!st.is_object()) continue;
            auto type = text(st, "codec_type");
            bool cover = false;  // a picture attached to a sound file is not a video stream
            if (auto d = st.find("disposition"); d != st.end() && d->is_object())
                if (auto a = d->find("attached_pic"); a != d->end() && a->is_number()) cover = a->get<int>() != 0;
            // The first picture stream that is not a cover wins. A cover matches neither branch,
            // so a song with artwork keeps has_video false.
            if (type == "video" && !cover && !out.has_video) {
                out.has_video = true;
                out.probe.v_codec = text(st, "codec_name");
                // A size that is absent, negative or textual stays 0, and that 0 is copied into
                // probe as well.
                if (auto w = st.find("width"); w != st.end() && w->is_number_unsigned())
                    out.width = w->get<std::uint32_t>();
                if (auto h = st.find("height"); h != st.end() && h->is_number_unsigned())
                    out.height = h->get<std::uint32_t>();
                out.probe.width = out.width;
                out.probe.height = out.height;
                // An average of "0/0" gives none, and r_frame_rate is then tried.
                auto fps = st.contains("avg_frame_rate") ? rate(st["avg_frame_rate"]) : std::nullopt;
                if (!fps && st.contains("r_frame_rate")) fps = rate(st["r_frame_rate"]);
                out.probe.fps = fps;
                if (auto d = st.find("duration"); d != st.end()) out.video_duration_s = number_text(*d);
                // Interlaced frames are deinterlaced by the field shown first.
                if (auto order = text(st, "field_order");
                    order &&
                    (*order == "tt" || *order == "bb" || *order == "tb" || *order == "bt" || *order == "progressive"))
                    out.probe.field_order = order;
                // Reached with no stated order or one outside the list, such as "unknown"; the
                // fallback needs v_codec and height, so both are set before it.
                if (!out.probe.field_order)
                    out.probe.field_order = media::format_field_order(out.probe.v_codec, out.height);
            } else if (type == "audio" && !out.has_audio) {
                out.has_audio = true;
                out.probe.a_codec = text(st, "codec_name");
            }
        }
    }
    out.probe.duration_sec = out.duration_s ? out.duration_s : out.video_duration_s;
    return out;
}

Result<ProbedStreams> probe_file(const std::string& path, std::chrono::milliseconds limit) {
    // The "file:" prefix keeps a path with a colon or a leading dash from being taken for a
    // protocol or an option.
    auto run = platform::run_capture_for(platform::locate_ffprobe(),
                                         {"-v", "error", "-max_pixels", std::to_string(media::kMaxVideoFramePixels),
                                          "-print_format", "json", "-show_format", "-show_streams", "file:" + path},
                                         limit);
    if (!run) return err("ffprobe " + run.error());
    if (!run->status.success()) {
        std::string said = lossy_utf8(run->err);
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        // Only the last line is reported. Trailing line breaks are stripped first, or this cut
        // would leave nothing.
        if (auto nl = said.rfind('\n'); nl != std::string::npos) said = said.substr(nl + 1);
        return err(said.empty() ? std::string("ffprobe could not read it") : said);
    }
    return read_probe_json(run->out);
}

}  // namespace vorn::render
