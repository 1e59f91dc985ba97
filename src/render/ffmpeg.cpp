/*
 * Finds the ffmpeg and ffprobe programs and tells whether the ffmpeg found has the filter that
 * drawing text needs. The check runs that ffmpeg once, captures its filter listing and searches it
 * line by line for each required name. Two helpers serve the outcome: one reads the environment
 * switch for leaving text out, the other words the message for missing filters.
 */
#include "render/ffmpeg.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace fs = std::filesystem;

namespace {

// The variable's value wins without a check that such a file exists; the bare name returned last
// leaves the search to PATH.
std::string locate(const char* var, const char* name) {
    if (auto v = platform::raw_env(var)) return *v;
    fs::path dir = platform::program_dir();
    if (!dir.empty()) {
        fs::path p = dir / "binaries" / name;
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return lossy_utf8(p.string());
    }
    return name;
}

}  // namespace

std::string locate_ffmpeg() { return locate("VORN_FFMPEG", "ffmpeg"); }
std::string locate_ffprobe() { return locate("VORN_FFPROBE", "ffprobe"); }

// Compares the second word of each line exactly, so "T.C drawtext V->V" offers drawtext, while a
// mention in another filter's description does not count.
bool listing_offers(std::string_view listing, std::string_view name) {
    std::size_t pos = 0;
    while (pos <= listing.size()) {
        std::size_t nl = listing.find('\n', pos);
        std::string_view line = listing.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto tokens = split_unicode_ws(line);
        if (tokens.size() >= 2 && tokens[1] == name) return true;
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return false;
}

FilterCheck check_ffmpeg_filters() {
    static const std::vector<std::string> required = {"drawtext"};
    auto run = platform::run_capture(locate_ffmpeg(), {"-hide_banner", "-filters"});
    // A failed start or a non-zero exit reports every required filter as missing, but only the
    // failed start also carries an error.
    if (!run) return {run.error(), required};
    if (!run->status.success()) return {std::nullopt, required};
    std::string listing = lossy_utf8(run->out);
    FilterCheck out;
    for (const auto& f : required)
        if (!listing_offers(listing, f)) out.missing.push_back(f);
    return out;
}

std::vector<std::string> missing_ffmpeg_filters() { return check_ffmpeg_filters().missing; }

bool render_skip_text_enabled() {
    const char* v = std::getenv("VORN_RENDER_SKIP_TEXT");
    if (!v || !valid_utf8(v)) return false;
    // The comparison is case-sensitive: " yes " counts once trimmed, "TRUE" does not.
    auto t = trim_unicode(v);
    return t == "1" || t == "true" || t == "yes";
}

std::string missing_filter_text(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
    return "Your ffmpeg build is missing the `" + joined +
           "` filter, which the renderer needs for the captions / title text on this project.\n"
           "\n"
           "Fix on Debian / Ubuntu:\n"
           "  sudo apt update\n"
           "  sudo apt install ffmpeg\n"
           "\n"
           "The desktop looks for ffmpeg in `VORN_FFMPEG`, then `binaries/ffmpeg` beside the program, then on "
           "your PATH \xE2\x80\x94 no env var needed once it's installed.\n"
           "\n"
           "To render now WITHOUT the text overlays, set `VORN_RENDER_SKIP_TEXT=1` and try again, or remove the "
           "text clips from the Text tab.";
}

}  // namespace vorn::render
