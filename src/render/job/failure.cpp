// How a render's failure is told: the cause in the user's words, the user's name for the file to
// blame, and the few of ffmpeg's lines worth showing.
#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "media/photo_header.hpp"
#include "platform/process.hpp"
#include "render/input_checks.hpp"
#include "render/job/parts.hpp"
#include "render/plan/probe.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using namespace detail;

namespace {

std::string quoted_path(const fs::path& p) { return "“" + lossy_utf8(p.string()) + "”"; }

// "SIGSEGV" for 11; "signal" when the system has no name for it.
std::string sigabbrev(int sig) {
    const char* name = ::sigabbrev_np(sig);
    return name ? "SIG" + std::string(name) : std::string("signal");
}

std::string stall_text(long long ms, const std::optional<std::string>& input) {
    // `input` is the user's name of the file, already quoted.
    long long s = ms / 1000;
    std::string span = s >= 60 && s % 60 == 0 ? std::to_string(s / 60) + (s == 60 ? " minute" : " minutes")
                       : ms < 1000            ? std::to_string(ms) + " ms"
                                              : std::to_string(s) + (s == 1 ? " second" : " seconds");
    if (!input) return "ffmpeg made no progress for " + span + ", so the render was stopped.";
    return "ffmpeg made no progress for " + span + " while reading " + *input +
           ", so the render was stopped. A file that never ends (a pipe or a device) or a network folder that "
           "stopped answering does this.";
}

// The line of ffmpeg's words that holds `what`, or nothing.
std::optional<std::string> line_with(const std::string& text, std::string_view what) {
    auto at = text.find(what);
    if (at == std::string::npos) return std::nullopt;
    auto b = text.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    auto e = text.find('\n', at);
    return text.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The name the user knows an input by, or none for a file of this program's own.
std::optional<std::string> source_name_of(const std::string& path, const JobSetup& setup) {
    auto it = setup.sources.find(path);
    if (it == setup.sources.end()) return std::nullopt;
    return it->second.music ? "the music “" + it->second.name + "”" : "“" + it->second.name + "”";
}

// The sentence that opens a failed render's error when its cause is known: in the user's words,
// naming the file the user chose or the one of theirs that failed (the hidden working files are
// this program's business). ffmpeg's lines follow.
// `write_error` is what the run said about writing (write_error_in).
std::optional<std::string> named_cause(const std::string& raw, int write_error, const JobSetup& setup,
                                       const std::vector<std::string>& args) {
    if (write_error) return output_write_error(write_error, setup.final_path);
    if (auto line = line_with(raw, ": Permission denied")) {
        const std::string temp = setup.temp_path.string();
        const std::string work = setup.work_dir.empty() ? std::string("\x01") : setup.work_dir.string();
        if (line->find(temp) != std::string::npos || line->find(work) != std::string::npos)
            return output_write_error(EACCES, setup.final_path);
        std::string in = line->substr(0, line->find(": Permission denied"));
        if (in.rfind("file:", 0) == 0) in.erase(0, 5);
        if (auto src = setup.sources.find(in); src != setup.sources.end())
            return input_sentence(src->second, InputProblem::unreadable("can't be read (permission denied)"));
        return "Can't read " + quoted_path(in) + ": permission denied.";
    }
    if (auto c = failing_input(raw, args, setup.sources))
        if (auto src = setup.sources.find(c->path); src != setup.sources.end())
            return input_sentence(src->second,
                                  c->gone ? InputProblem::gone() : InputProblem::unreadable("can't be read"));
    return std::nullopt;
}

// The failure's whole text: its sentence, then the last few of ffmpeg's lines.
std::string failure_text(const std::string& raw, int write_error, const JobSetup& setup,
                         const std::vector<std::string>& args) {
    const auto cause = named_cause(raw, write_error, setup, args);
    const bool named = cause.has_value();
    std::string lead = named ? *cause
                             : "ffmpeg stopped with an error while rendering " + quoted_path(setup.final_path) + ".";
    std::string detail = short_detail(raw, setup, named ? 4 : 12);
    return lead + "\n\n" + (detail.empty() ? std::string("ffmpeg exited with a non-zero status") : detail);
}

// Whether a path is one of this render's own working files (hidden output, prepared pictures, parts).
bool is_working_file(const std::string& path, const JobSetup& setup) {
    if (path == setup.temp_path.string()) return true;
    const std::string work = setup.work_dir.string();
    return !work.empty() && path.size() > work.size() && path.compare(0, work.size(), work) == 0 &&
           path[work.size()] == '/';
}

std::string three_decimals_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// The input number K of "stream #K:n" in one of ffmpeg's lines about reading an input.
std::optional<std::size_t> stream_input(std::string_view line) {
    static const std::string_view marks[] = {"Error while decoding stream #", "Error demuxing input file #", "Input #"};
    for (auto m : marks) {
        auto at = line.find(m);
        if (at == std::string_view::npos) continue;
        std::size_t k = 0, i = at + m.size();
        if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
        for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
            k = k * 10 + static_cast<std::size_t>(line[i] - '0');
        return k;
    }
    return std::nullopt;
}

// Lines that say an input could not be read, without naming it.
bool says_unreadable(std::string_view line) {
    static const std::string_view marks[] = {"Invalid data found when processing input",
                                             "No JPEG data found",
                                             "Could not find codec parameters",
                                             "moov atom not found",
                                             "Error while decoding",
                                             "Invalid PNG signature"};
    for (auto m : marks)
        if (line.find(m) != std::string_view::npos) return true;
    return false;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < text.size();) {
        auto nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        if (nl > at) out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

}  // namespace

// The input a stalled ffmpeg run is stuck on: one that may never end (a pipe, a socket, a
// device), else the first it has not opened yet (inputs are opened in order), else none.
std::optional<std::string> detail::stalled_input(const std::vector<std::string>& args, int pid) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i" && args[i + 1].rfind("file:", 0) == 0) inputs.push_back(args[i + 1].substr(5));
    for (const auto& in : inputs) {
        struct stat st {};
        if (::stat(in.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return in;
    }
    std::set<std::string> open;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code lec;
        auto target = fs::read_symlink(it->path(), lec);
        if (!lec) open.insert(target.string());
    }
    for (const auto& in : inputs) {
        std::error_code cec;
        auto canon = fs::weakly_canonical(in, cec);
        if (!open.count(in) && (cec || !open.count(canon.string()))) return in;
    }
    return std::nullopt;
}

// The sentence for a run that exited 0 without a picture it had to make: the photo it comes from,
// or, when the run read several through one decoder, those photos.
std::optional<std::string> detail::missing_pictures(const JobSetup& setup, std::size_t run) {
    auto it = setup.makes.find(run);
    if (it == setup.makes.end()) return std::nullopt;
    bool lacking = false;
    for (const auto& f : it->second) {
        std::error_code ec;
        auto size = fs::file_size(f, ec);
        lacking = lacking || ec || size == 0;
    }
    if (!lacking) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& f : it->second)
        if (auto src = setup.sources.find(f); src != setup.sources.end())
            if (std::find(names.begin(), names.end(), src->second.name) == names.end())
                names.push_back(src->second.name);
    if (names.size() == 1) return input_sentence({names[0], false}, InputProblem::unreadable("can't be read"));
    if (names.empty())
        return "A photo of this film can't be read \xE2\x80\x94 put a copy that opens at its place or remove its clip";
    // One decoder read them in turn: which one failed is not told apart.
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
    return "One of these photos can't be read: " + list +
           " \xE2\x80\x94 put a copy that opens at its place or remove its clip";
}

std::optional<std::string> detail::short_run_picture(const JobSetup& setup, std::size_t run, std::uint64_t frames) {
    if (run >= setup.runs.size() || !setup.runs[run].picture || !setup.expect) return std::nullopt;
    const auto& pic = *setup.runs[run].picture;
    auto at = picture_stops_at_ms(frames, pic.length_ms, setup.expect->fps);
    if (!at) return std::nullopt;
    const std::uint64_t stop = pic.from_ms + *at, end = pic.from_ms + pic.length_ms;
    std::string text = "The render did not give the video that was asked for: its picture from " +
                       three_decimals_text(static_cast<double>(stop) / 1000.0) + " s to " +
                       three_decimals_text(static_cast<double>(end) / 1000.0) + " s is missing.";
    if (auto clip = picture_stop_sentence(setup.clips, stop); !clip.empty()) text += " " + clip;
    return text;
}

std::optional<std::string> detail::pixel_limit_refusal(const std::string& error_lines,
                                                       const std::vector<std::string>& args,
                                                       const std::map<std::string, InputSource>& sources) {
    if (error_lines.find(media::kPixelLimitWords) == std::string::npos) return std::nullopt;
    const auto size = refused_frame_size(error_lines);
    // The input the lines blame, else the one video input of the user's in the run.
    std::optional<std::string> culprit;
    if (auto c = failing_input(error_lines, args, sources); c && sources.count(c->path)) culprit = c->path;
    if (!culprit) {
        std::vector<std::string> users;
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-max_pixels")
                for (std::size_t j = i + 2; j + 1 < args.size(); ++j)
                    if (args[j] == "-i") {
                        std::string in = args[j + 1].rfind("file:", 0) == 0 ? args[j + 1].substr(5) : args[j + 1];
                        if (sources.count(in) && std::find(users.begin(), users.end(), in) == users.end())
                            users.push_back(in);
                        break;
                    }
        if (users.size() == 1) culprit = users[0];
    }
    const std::string name = culprit ? sources.at(*culprit).name : std::string("A clip of this film");
    if (size)
        if (auto refused = video_frame_refusal(name, size->first, size->second))
            return *refused + ", or remove its clip";
    return name + " has frames larger than " + std::to_string(kMaxVideoFramePixels / 1'000'000) +
           " megapixels \xE2\x80\x94 import a smaller copy, or remove its clip";
}

// The error a render ends with, in the order the causes matter to the user; none when it went well.
std::optional<std::string> detail::final_error(const Job& job, const JobSetup& setup, Outcome& out) {
    const std::string tail_text = out.failed_tail.value_or("");
    if (job.cancelled) return "Render cancelled.";
    if (job.replaced) return "The render was replaced by a newer one.";
    // Whatever ffmpeg then said about its working files, the cause is the folder that went.
    if (auto gone = output_folder_gone(setup)) return gone;
    if (out.stalled) {
        std::optional<std::string> named;
        if (out.stalled_on) named = source_name_of(*out.stalled_on, setup);
        if (out.stalled_on && !named && !is_working_file(*out.stalled_on, setup)) named = quoted_path(*out.stalled_on);
        std::string detail = short_detail(tail_text, setup, 4);
        return stall_text(out.stall_limit, named) + (detail.empty() ? "" : "\n\n" + detail);
    }
    if (out.failed && !out.error && out.unmade) {
        std::string detail = short_detail(tail_text, setup, 4);
        return *out.unmade + (detail.empty() ? "" : "\n\n" + detail);
    }
    // Ended from outside: the system's memory killer (SIGKILL) is the usual one.
    if (out.failed && !out.error && out.failed_signal != 0) {
        const std::string detail = short_detail(tail_text, setup, 4);
        const std::string lead =
            out.failed_signal == SIGKILL
                ? "The render of " + quoted_path(setup.final_path) +
                      " stopped because ffmpeg was ended from outside (signal 9, SIGKILL) — most often the system "
                      "does this when the computer runs out of memory. Close other programs, or choose a smaller "
                      "preset, and render again."
                : "The render of " + quoted_path(setup.final_path) + " stopped because ffmpeg ended on signal " +
                      std::to_string(out.failed_signal) + " (" + sigabbrev(out.failed_signal) +
                      ") — render again; if it happens again, try another preset.";
        return lead + "\n\n" + (detail.empty() ? std::string("(ffmpeg exited with a non-zero status)") : detail);
    }
    if (out.failed && !out.error) return failure_text(tail_text, out.write_error, setup, out.failed_args);
    return out.error;
}

std::string output_write_error(int code, const fs::path& chosen) {
    const std::string f = quoted_path(chosen);
    switch (code) {
        case ENOSPC:
        case EDQUOT: return "The disk is full: " + f + " could not be written. Free some space and render again.";
        case EROFS: return "Can't write to " + f + ": the disk is read-only.";
        case EACCES:
        case EPERM: return "Can't write to " + f + ": permission denied.";
        case ENOENT:
        case ENOTDIR: return "Can't write to " + f + ": its folder does not exist.";
        default: return "Can't write to " + f + ": " + platform::os_error_text(code);
    }
}

// The advice names only what the editor offers: the file back at its place, or its clip removed
// (other music for the music).
std::string input_sentence(const InputSource& source, const InputProblem& problem) {
    const bool gone = problem.kind == InputProblem::Kind::Gone;
    if (source.music)
        return "The music \xE2\x80\x9C" + source.name + "\xE2\x80\x9D " + problem.words + " \xE2\x80\x94 " +
               (gone ? "put the file back at its place or choose other music" : "choose other music");
    return source.name + " " + problem.words + " \xE2\x80\x94 " +
           (gone ? "put the file back at its place" : "put a copy that opens at its place") + " or remove its clip";
}

std::optional<std::string> output_folder_gone(const JobSetup& setup) {
    fs::path folder = setup.final_path.parent_path();
    if (folder.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return "The folder " + quoted_path(folder) +
           " was removed while the video was rendering \xE2\x80\x94 put it back, or choose another place, and "
           "render again.";
}

std::optional<Culprit> failing_input(const std::string& error_lines, const std::vector<std::string>& args,
                                     const std::map<std::string, InputSource>& sources) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") inputs.push_back(args[i + 1].rfind("file:", 0) == 0 ? args[i + 1].substr(5) : args[i + 1]);
    // Longer paths first, so that a path is never taken for another that begins it.
    std::vector<std::string> known;
    for (const auto& [path, src] : sources) known.push_back(path);
    for (const auto& in : inputs) known.push_back(in);
    std::sort(known.begin(), known.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    auto lines = split_lines(error_lines);
    bool unreadable = false;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        for (const auto& p : known)
            if (!p.empty() && it->find(p) != std::string_view::npos)
                return Culprit{p, it->find("No such file or directory") != std::string_view::npos};
        if (auto k = stream_input(*it); k && *k < inputs.size()) return Culprit{inputs[*k], false};
        unreadable = unreadable || says_unreadable(*it);
    }
    // A run of one input of the user's that says it can't read an input: that one.
    std::optional<std::string> only;
    for (const auto& in : inputs) {
        if (!sources.count(in)) continue;
        if (only && *only != in) return std::nullopt;
        only = in;
    }
    if (only && unreadable) return Culprit{*only, false};
    return std::nullopt;
}

std::string short_detail(const std::string& error_lines, const JobSetup& setup, std::size_t max_lines) {
    static const std::string_view noise[] = {"deprecated pixel format used", "Consider increasing the value for the",
                                             "Last message repeated"};
    std::vector<std::pair<std::string, std::string>> names;  // path and what stands for it
    names.emplace_back(setup.temp_path.string(), setup.final_path.string());
    for (const auto& [path, src] : setup.sources) names.emplace_back(path, "\xE2\x80\x9C" + src.name + "\xE2\x80\x9D");
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    const std::string work = setup.work_dir.string();
    std::vector<std::string> kept;
    for (auto raw : split_lines(error_lines)) {
        bool skip = false;
        for (auto n : noise) skip = skip || raw.find(n) != std::string_view::npos;
        if (skip) continue;
        std::string line(raw);
        // "[mjpeg @ 0x55d0c1a2b3c0]": the address tells the user nothing.
        for (auto at = line.find(" @ 0x"); at != std::string::npos; at = line.find(" @ 0x", at)) {
            auto end = at + 5;
            while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
            line.erase(at, end - at);
        }
        for (const auto& [path, shown] : names) {
            if (path.empty()) continue;
            for (auto at = line.find(path); at != std::string::npos; at = line.find(path, at)) {
                std::size_t from = at >= 5 && line.compare(at - 5, 5, "file:") == 0 ? at - 5 : at;
                line.replace(from, at + path.size() - from, shown);
                at = from + shown.size();
            }
        }
        if (!work.empty())
            for (auto at = line.find(work); at != std::string::npos; at = line.find(work, at)) {
                std::size_t from = at >= 5 && line.compare(at - 5, 5, "file:") == 0 ? at - 5 : at;
                std::size_t end = at + work.size();
                while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != ':' &&
                       line[end] != '\'' && line[end] != '"')
                    ++end;
                line.replace(from, end - from, "a working file");
                at = from;
            }
        // Whatever still names a hidden working file is left out.
        if (line.find(".rendering-") != std::string::npos || line.find(".parts") != std::string::npos ||
            line.find("vorn-graph-") != std::string::npos)
            continue;
        if (line.size() > 300) line = lossy_utf8(line.substr(0, 300)) + "\xE2\x80\xA6";
        // Each line once, where it last appeared.
        kept.erase(std::remove(kept.begin(), kept.end(), line), kept.end());
        kept.push_back(std::move(line));
    }
    std::string out;
    for (std::size_t i = kept.size() > max_lines ? kept.size() - max_lines : 0; i < kept.size(); ++i)
        out += kept[i] + "\n";
    return out;
}

std::string spawn_failure_text(const std::string& program, const std::string& why) {
    return "ffmpeg could not be started (" + program + "): " + why +
           ". Install ffmpeg, or set VORN_FFMPEG to the program's path.";
}

std::optional<std::string> check_finished_file(const fs::path& file, const JobSetup::Expect& expect,
                                               std::uint64_t total_ms, const std::vector<ClipInFilm>& clips) {
    auto probed = probe_file(file.string(), std::chrono::seconds(60));
    if (!probed) return "The finished video couldn't be checked: " + probed.error();
    std::vector<std::string> wrong;
    if (!probed->has_video)
        wrong.push_back("it has no picture");
    else if (probed->width != expect.width || probed->height != expect.height)
        wrong.push_back("its picture is " + std::to_string(probed->width) + "x" + std::to_string(probed->height) +
                        " instead of " + std::to_string(expect.width) + "x" + std::to_string(expect.height));
    if (!probed->has_audio) wrong.push_back("it has no sound");
    auto length = probed->video_duration_s ? probed->video_duration_s : probed->duration_s;
    double two_frames_ms = 2000.0 / std::max<std::uint32_t>(expect.fps, 1);
    // Where the picture stops, when it stops early: the clip due there is named.
    std::optional<std::uint64_t> stopped_ms;
    if (!probed->has_video) stopped_ms = 0;
    if (probed->has_video) {
        if (!length)
            wrong.push_back("its length can't be read");
        else if (std::fabs(*length * 1000.0 - static_cast<double>(total_ms)) > two_frames_ms + 1.0) {
            wrong.push_back("it lasts " + three_decimals_text(*length) + " s instead of " +
                            three_decimals_text(static_cast<double>(total_ms) / 1000.0) + " s");
            if (*length * 1000.0 < static_cast<double>(total_ms))
                stopped_ms = static_cast<std::uint64_t>(std::max(0.0, *length * 1000.0));
        }
    }
    if (wrong.empty()) return std::nullopt;
    std::string text = "The render did not give the video that was asked for: ";
    for (std::size_t i = 0; i < wrong.size(); ++i) text += (i ? ", " : "") + wrong[i];
    text += ".";
    if (stopped_ms)
        if (auto clip = picture_stop_sentence(clips, *stopped_ms); !clip.empty()) text += " " + clip;
    return text;
}

}  // namespace vorn::render
