#include "render/plan/keyframes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <iostream>
#include <limits>
#include <sstream>

#include "media/photo_header.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace {

// The first window before the in point; each next one reaches twice as far back.
constexpr double kFirstWindowS = 2.0;
// The seek goes this far ahead of the keyframe's decoding time: a seek lands on the last packet
// at or before its time, so the keyframe itself is read, whatever the rounding.
constexpr std::uint64_t kSeekMarginMs = 250;
// A picture exactly at the in point counts as at it, despite the millisecond rounding.
constexpr double kTimeSlackS = 0.0005;
// How far past the in point the first read goes to find the picture shown there.
constexpr double kShownSearchS = 1.0;

std::optional<double> number(std::string_view s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Seconds for an ffprobe argument, in the C locale's form whatever the process's locale.
std::string seconds_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

std::string last_line(const std::string& text) {
    std::string said = lossy_utf8(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    if (auto nl = said.rfind('\n'); nl != std::string::npos) said = said.substr(nl + 1);
    return said;
}

Result<std::string> run_ffprobe(std::vector<std::string> args, std::chrono::milliseconds limit,
                                std::optional<std::uint64_t> address_space) {
    // Its look at the streams decodes a few frames, bounded like every decode of a user's file.
    args.insert(args.begin() + 2, {"-max_pixels", std::to_string(media::kMaxVideoFramePixels)});
    platform::SpawnOptions opts;
    opts.address_space_limit = address_space;
    auto run = platform::run_capture(platform::locate_ffprobe(), args, opts, limit);
    if (!run) return err("ffprobe " + run.error());
    if (run->timed_out)
        return err("reading its packets took longer than " + std::to_string((limit.count() + 999) / 1000) + " s");
    if (!run->status.success()) {
        auto said = last_line(run->err);
        return err(said.empty() ? std::string("ffprobe could not read it") : said);
    }
    return run->out;
}

}  // namespace

std::vector<PicturePacket> read_packet_lines(const std::string& text) {
    std::vector<PicturePacket> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string_view> f;
        std::string_view rest(line);
        for (;;) {
            auto comma = rest.find(',');
            f.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (f.size() < 3) continue;
        auto pts = number(f[0]);
        if (!pts) continue;
        out.push_back({*pts, number(f[1]), !f[2].empty() && f[2][0] == 'K'});
    }
    return out;
}

PacketReader ffprobe_packet_reader(std::chrono::milliseconds limit, std::optional<std::uint64_t> address_space) {
    PacketReader r;
    r.packets = [limit, address_space](const std::string& path, std::optional<double> from_s,
                                       double to_s) -> Result<std::vector<PicturePacket>> {
        // An interval's times are on the file's clock; ffprobe reads on from where its seek landed.
        std::string interval = (from_s ? seconds_text(*from_s) : std::string()) + "%" + seconds_text(to_s);
        auto out = run_ffprobe({"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "packet=pts_time,dts_time,flags", "-of", "csv=p=0", "-read_intervals", interval,
                                "file:" + path},
                               limit, address_space);
        if (!out) return Err{out.error()};
        return read_packet_lines(*out);
    };
    r.start_time = [limit, address_space](const std::string& path) -> Result<double> {
        auto out = run_ffprobe({"-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", "file:" + path},
                               limit, address_space);
        if (!out) return Err{out.error()};
        std::string t = *out;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
        // A file whose clock isn't stated starts at 0.
        return number(t).value_or(0.0);
    };
    return r;
}

Result<KeyframeOpening> find_opening(const PacketReader& reader, const std::string& path, double start_s,
                                     std::uint64_t in_ms) {
    KeyframeOpening opening;
    if (in_ms == 0) return opening;
    const double in_s = start_s + static_cast<double>(in_ms) / 1000.0;
    // The first picture shown is the first at or after the in point; the first read goes on past
    // it (pictures are stored out of order) to see which that is.
    double shown_s = std::numeric_limits<double>::infinity();
    double to_s = in_s + kShownSearchS;
    for (double width = kFirstWindowS;; width *= 2) {
        const double from_s = in_s - width;
        const bool whole = from_s <= start_s;
        auto packets = reader.packets(path, whole ? std::nullopt : std::optional<double>(from_s), to_s);
        if (!packets) return Err{packets.error()};
        if (std::isinf(shown_s))
            for (const auto& p : *packets)
                if (p.pts_s >= in_s - kTimeSlackS) shown_s = std::min(shown_s, p.pts_s);
        const PicturePacket* best = nullptr;
        for (const auto& p : *packets)
            if (p.key && p.pts_s <= shown_s && p.pts_s <= in_s + kShownSearchS && (!best || p.pts_s > best->pts_s))
                best = &p;
        if (best) {
            double decode_s = best->dts_s ? std::min(best->pts_s, *best->dts_s) : best->pts_s;
            double ms = std::floor((decode_s - start_s) * 1000.0);
            auto at = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
            opening.seek_ms = std::min(at > kSeekMarginMs ? at - kSeekMarginMs : 0, in_ms);
            opening.keyframe_s = best->pts_s;
            return opening;
        }
        // None before the in point at all: the file starts mid-GOP there.
        if (whole) return opening;
        // The next window ends where this read began, so nothing is read twice.
        for (const auto& p : *packets) to_s = std::min(to_s, p.pts_s);
    }
}

void KeyframeFinder::prefetch(const std::vector<std::pair<std::string, std::uint64_t>>& wanted) {
    constexpr std::size_t kAtOnce = 4;
    // Each file's clock first, then the openings; every lookup runs ffprobe, so a few go side by side.
    std::vector<std::string> paths;
    for (const auto& [path, in_ms] : wanted)
        if (in_ms > 0 && !starts_.count(path) && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    for (std::size_t from = 0; from < paths.size(); from += kAtOnce) {
        std::vector<std::future<Result<double>>> runs;
        for (std::size_t i = from; i < paths.size() && i < from + kAtOnce; ++i)
            runs.push_back(std::async(std::launch::async, [this, &p = paths[i]] { return reader_.start_time(p); }));
        for (std::size_t i = 0; i < runs.size(); ++i) starts_.emplace(paths[from + i], runs[i].get());
    }
    std::vector<std::pair<std::string, std::uint64_t>> todo;
    for (const auto& w : wanted)
        if (w.second > 0 && !found_.count(w) && std::find(todo.begin(), todo.end(), w) == todo.end())
            if (auto s = starts_.find(w.first); s != starts_.end() && s->second) todo.push_back(w);
    for (std::size_t from = 0; from < todo.size(); from += kAtOnce) {
        std::vector<std::future<Result<KeyframeOpening>>> runs;
        for (std::size_t i = from; i < todo.size() && i < from + kAtOnce; ++i) {
            const double start = *starts_.at(todo[i].first);
            runs.push_back(std::async(std::launch::async, [this, &w = todo[i], start] {
                return find_opening(reader_, w.first, start, w.second);
            }));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            auto opening = runs[i].get();
            ++lookups_;
            if (opening) {
                found_.emplace(todo[from + i], opening->seek_ms);
            } else {
                std::cerr << "[render] no keyframe found in " << lossy_utf8(todo[from + i].first) << " ("
                          << opening.error() << "): opened at its start\n";
                found_.emplace(todo[from + i], 0);
            }
        }
    }
}

std::uint64_t KeyframeFinder::seek_ms(const std::string& path, std::uint64_t in_ms) {
    if (in_ms == 0) return 0;
    auto key = std::make_pair(path, in_ms);
    if (auto it = found_.find(key); it != found_.end()) return it->second;
    auto start = starts_.find(path);
    if (start == starts_.end()) start = starts_.emplace(path, reader_.start_time(path)).first;
    std::uint64_t at = 0;
    if (!start->second) {
        std::cerr << "[render] no start time of " << lossy_utf8(path) << " (" << start->second.error()
                  << "): opened at its start\n";
    } else {
        ++lookups_;
        auto opening = find_opening(reader_, path, *start->second, in_ms);
        if (opening)
            at = opening->seek_ms;
        else
            std::cerr << "[render] no keyframe found in " << lossy_utf8(path) << " (" << opening.error()
                      << "): opened at its start\n";
    }
    found_.emplace(std::move(key), at);
    return at;
}

}  // namespace vorn::render
