// What a running ffmpeg writes: its progress lines, turned into "render:progress" events, and
// the tail of its error lines.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "json/writer.hpp"
#include "platform/process.hpp"
#include "render/job/parts.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Splits buffered bytes into lines; a carriage return before the line feed is dropped.
template <class F>
void take_lines(std::string& buf, F&& on_line) {
    // The views handed to on_line point into buf, so buf must stay unchanged until the loop ends;
    // the erase comes once, after it. Bytes after the last line feed stay for the next read to
    // complete.
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = buf.find('\n', start);
        if (nl == std::string::npos) break;
        std::string_view line(buf.data() + start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        on_line(line);
        start = nl + 1;
    }
    buf.erase(0, start);
}

}  // namespace

// Splits at the first '=' and trims both sides. A line that isn't a well-formed time or
// "progress=end" gives an empty ProgressLine, so "progress=continue" changes nothing.
ProgressLine parse_progress_line(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    auto key = trim_unicode(line.substr(0, eq));
    auto value = trim_unicode(line.substr(eq + 1));
    if (key == "progress") return value == "end" ? ProgressLine{ProgressLine::End, 0} : ProgressLine{};
    // Both keys carry microseconds, ffmpeg's out_time_ms included, hence the one division below:
    // 2500000 becomes 2500 ms.
    if (key != "out_time_us" && key != "out_time_ms") return {};
    if (!value.empty() && value[0] == '+') value.remove_prefix(1);
    if (value.empty()) return {};
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return {};
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since an unsigned overflow would wrap round to a small,
        // believable time.
        if (n > (UINT64_MAX - d) / 10) return {};
        n = n * 10 + d;
    }
    return {ProgressLine::OutTime, n / 1000};
}

std::optional<std::uint64_t> progress_frames(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos || trim_unicode(line.substr(0, eq)) != "frame") return std::nullopt;
    auto value = trim_unicode(line.substr(eq + 1));
    // Eighteen digits always fit in 64 bits, so the loop needs no overflow test.
    if (value.empty() || value.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

void ErrorTail::add_line(std::string_view line) {
    text_.append(line);
    text_ += '\n';
    if (text_.size() <= limit_) return;
    // Drop whole lines from the front; a single over-long line keeps its end.
    std::size_t cut = text_.size() - limit_;
    // With a limit of 8, "abcd\nefgh\n" has 10 bytes and cut is 2, inside the first line; it moves
    // to 5 and "efgh\n" remains.
    if (text_[cut - 1] != '\n') {
        std::size_t nl = text_.find('\n', cut);
        if (nl != std::string::npos && nl + 1 < text_.size()) cut = nl + 1;
    }
    text_.erase(0, cut);
    // The cut through an over-long line may split a multi-byte character.
    text_ = lossy_utf8(text_);
}

int detail::write_error_in(std::string_view line) {
    // A quota spent reads to the user as a full disk (output_write_error words them alike).
    if (line.find("No space left on device") != std::string_view::npos ||
        line.find("Disk quota exceeded") != std::string_view::npos)
        return ENOSPC;
    if (line.find("Read-only file system") != std::string_view::npos) return EROFS;
    return 0;
}

void detail::emit(AppHandle& app, const RenderProgress& p) { app.emit("render:progress", json::to_compact(p)); }

detail::Running::~Running() {
    for (int f : fds)
        if (f >= 0) ::close(f);
}

void detail::read_run(Running& r, int which, double length, double weight) {
    std::string& buf = which == 0 ? r.out_buf : r.err_buf;
    auto on_progress = [&](std::string_view line) {
        if (auto n = progress_frames(line)) r.frames = *n;
        auto p = parse_progress_line(line);
        if (p.kind == ProgressLine::Other) return;
        if (p.kind == ProgressLine::End) r.ended = true;
        // Only a later time or the end counts as an advance; the same time repeated leaves the
        // stall clock running.
        if (p.ms > r.run_last || p.kind == ProgressLine::End) r.last_advance = Clock::now(), r.run_last = p.ms;
        // At 2500 ms of a 10 s run with weight 4, s is 1. The supervisor keeps length at 0.001 or
        // more, so this never divides by zero.
        double s = p.kind == ProgressLine::End ? weight : std::min(p.ms / 1000.0 / length, 1.0) * weight;
        r.done_s = std::max(r.done_s, s);
    };
    auto on_error = [&](std::string_view line) {
        // The first write error is kept, as later lines may only be its consequences.
        if (!r.write_error) r.write_error = write_error_in(line);
        r.tail.add_line(lossy_utf8(line));
    };
    if (platform::read_some(r.fds[which], buf)) {
        if (which == 0)
            take_lines(buf, on_progress);
        else
            take_lines(buf, on_error);
        return;
    }
    // The pipe is finished, so a last line without a line feed is handled now.
    if (!buf.empty()) {
        if (which == 0)
            on_progress(buf);
        else
            on_error(buf);
        buf.clear();
    }
    ::close(r.fds[which]);
    // Marks the pipe as closed: polling skips it, the destructor won't close it again, and the run
    // is reaped once both are -1.
    r.fds[which] = -1;
}

}  // namespace vorn::render
