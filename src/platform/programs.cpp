/*
 * Picks which ffmpeg, ffprobe and picture tool to start, holds the time limits for media children,
 * and finds out whether ffmpeg has the filters a render needs. The ffmpeg and ffprobe lookups
 * share one search whose last resort is a bare name, so a result does not prove that the program
 * exists. The filter check runs the ffmpeg this search yields and scans its listing. The limits
 * are the only state that changes, and a mutex guards them.
 */
#include "platform/programs.hpp"

#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text_rules.hpp"
#include "platform/utf8.hpp"

namespace vorn::platform {

namespace fs = std::filesystem;

namespace {

std::string locate(const char* var, const char* name) {
    if (auto v = raw_env(var)) return *v;
    fs::path dir = program_dir();
    if (!dir.empty()) {
        fs::path p = dir / "binaries" / name;
        std::error_code ec;
        // With an error code, a failed check gives false instead of throwing, and the search falls
        // through to the bare name.
        if (fs::is_regular_file(p, ec)) return lossy_utf8(p.string());
    }
    return name;
}

std::mutex g_limits_mu;
std::optional<ChildLimits> g_limits;

// A time limit in milliseconds from the environment (above 0), else `fallback`.
std::chrono::milliseconds env_ms(const char* name, std::chrono::milliseconds fallback) {
    // Caps the setting at what the signed millisecond count can hold, so the cast below cannot
    // turn a huge value negative.
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
    auto n = env_number(name, 1, most);
    return n ? std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(*n)) : fallback;
}

}  // namespace

std::string file_url(const std::filesystem::path& p) { return "file:" + p.string(); }

ChildLimits child_limits() {
    std::lock_guard lk(g_limits_mu);
    // Limits once set replace both values, and the environment no longer counts. Until then it is
    // read on each call, and each variable falls back on its own.
    if (g_limits) return *g_limits;
    ChildLimits l;
    l.probe = env_ms("VORN_MEDIA_TIMEOUT_MS", l.probe);
    l.encoder_test = env_ms("VORN_ENCODER_TEST_TIMEOUT_MS", l.encoder_test);
    return l;
}

void set_child_limits(ChildLimits limits) {
    std::lock_guard lk(g_limits_mu);
    g_limits = limits;
}

std::string locate_ffmpeg() { return locate("VORN_FFMPEG", "ffmpeg"); }
std::string locate_ffprobe() { return locate("VORN_FFPROBE", "ffprobe"); }

std::string locate_picture_tool() {
    fs::path dir = program_dir();
    std::error_code ec;
    if (!dir.empty() && fs::is_regular_file(dir / "vorn-picture", ec)) return (dir / "vorn-picture").string();
    return "vorn-picture";
}

bool listing_offers(std::string_view listing, std::string_view name) {
    std::size_t pos = 0;
    // After a final newline pos equals the size: the last pass sees an empty line, finds no
    // newline and stops.
    while (pos <= listing.size()) {
        std::size_t nl = listing.find('\n', pos);
        std::string_view line = listing.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto tokens = split_unicode_ws(line);
        // The whole token must match: a line " T. drawtext V->V" has "drawtext" as its second
        // token, so "drawtext" is offered but "draw" is not.
        if (tokens.size() >= 2 && tokens[1] == name) return true;
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return false;
}

FilterCheck check_ffmpeg_filters() {
    static const std::vector<std::string> required = {"drawtext"};
    auto run = run_capture(locate_ffmpeg(), {"-hide_banner", "-filters"});
    if (!run) return {run.error(), required};
    // Here ffmpeg did run, so start_error stays empty even though every required filter counts as
    // missing.
    if (!run->status.success()) return {std::nullopt, required};
    std::string listing = lossy_utf8(run->out);
    FilterCheck out;
    for (const auto& f : required)
        if (!listing_offers(listing, f)) out.missing.push_back(f);
    return out;
}

std::vector<std::string> missing_ffmpeg_filters() { return check_ffmpeg_filters().missing; }

}  // namespace vorn::platform
