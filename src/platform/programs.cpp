#include "platform/programs.hpp"

#include <filesystem>
#include <optional>

#include "platform/paths.hpp"
#include "platform/process.hpp"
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
        if (fs::is_regular_file(p, ec)) return lossy_utf8(p.string());
    }
    return name;
}

}  // namespace

std::string locate_ffmpeg() { return locate("VORN_FFMPEG", "ffmpeg"); }
std::string locate_ffprobe() { return locate("VORN_FFPROBE", "ffprobe"); }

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
    auto run = run_capture(locate_ffmpeg(), {"-hide_banner", "-filters"});
    if (!run) return {run.error(), required};
    if (!run->status.success()) return {std::nullopt, required};
    std::string listing = lossy_utf8(run->out);
    FilterCheck out;
    for (const auto& f : required)
        if (!listing_offers(listing, f)) out.missing.push_back(f);
    return out;
}

std::vector<std::string> missing_ffmpeg_filters() { return check_ffmpeg_filters().missing; }

}  // namespace vorn::platform
