#include "media/picture_copies.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "media/kinds.hpp"
#include "media/photo_header.hpp"
#include "media/probe.hpp"
#include "media/run.hpp"
#include "media/thumbs.hpp"
#include "platform/ids.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "platform/utf8.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define VORN_PICTURE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_PICTURE_ASAN 1
#endif
#endif

namespace vorn::media {

namespace fs = std::filesystem;

namespace {

bool not_older(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// The copy made of the photo under `base` (either format) that is whole and not older than the
// photo (`src`; any copy when the photo can't be looked at).
std::optional<fs::path> fresh_copy(const fs::path& base, const struct stat* src) {
    for (const char* ext : {".jpg", ".png"}) {
        fs::path p = base;
        p += ext;
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
        if (!src || not_older(st.st_mtim, src->st_mtim)) return p;
    }
    return std::nullopt;
}

// What the tool said went wrong, without the path it names the photo by.
std::string tool_words(const std::string& err, const std::string& source) {
    std::string line = err;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (auto nl = line.rfind('\n'); nl != std::string::npos) line.erase(0, nl + 1);
    const std::string prefix = "file:" + source + ": ";
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
    line = platform::lossy_utf8(line);
    return line.empty() ? "no picture the photo tool could decode" : line;
}

}  // namespace

std::optional<std::uint64_t> picture_tool_address_space() {
#ifdef VORN_PICTURE_ASAN
    return std::nullopt;
#else
    return kThumbAddressSpace;
#endif
}

std::vector<std::string> picture_fit_args(const std::string& source, const std::string& out, int long_side) {
    return {"-i", plain_arg(source), "-o", plain_arg(out), "--long-side", std::to_string(long_side)};
}

std::vector<std::string> picture_frame_args(const std::string& source, const std::string& out, std::uint32_t width,
                                            std::uint32_t height) {
    return {"-i",           plain_arg(source), "-o",
            plain_arg(out), "--frame",         std::to_string(width) + "x" + std::to_string(height)};
}

void add_picture_layout_fallback(std::vector<std::string>& tool_args, const std::string& program,
                                 const std::vector<std::string>& args) {
    tool_args.push_back("--else-ffmpeg");
    tool_args.push_back(program);
    tool_args.insert(tool_args.end(), args.begin(), args.end());
}

Result<std::string, MediaError> photo_display_copy(const std::string& project_path, const std::string& media_id,
                                                   const std::string& source_path, PhotoCopy which) {
    const std::string shown = shown_source_name(source_path, media_id);
    auto folder = beside_project(project_path, ".thumbs");
    if (!folder) return Err{MediaError::unsupported(project_path)};
    std::error_code ec;
    fs::create_directories(*folder, ec);
    fs::path base = *folder / (sanitize_thumb_name(media_id) + (which == PhotoCopy::Tile ? "-tile" : "-preview"));
    auto answer = [](const fs::path& p) { return platform::lossy_utf8(p.string()); };

    struct stat src {};
    if (::stat(source_path.c_str(), &src) != 0) {
        // A photo moved away still shows as it was, while its copy lasts.
        if (auto kept = fresh_copy(base, nullptr)) return answer(*kept);
        return Err{MediaError::about(shown, errno == EACCES ? "can't be read (permission denied)" : "is missing")};
    }
    if (!S_ISREG(src.st_mode)) return Err{MediaError::unreadable(shown, "it is not a regular file")};
    if (src.st_size == 0) return Err{MediaError::empty()};
    if (auto fresh = fresh_copy(base, &src)) return answer(*fresh);
    // A picture whose header says it costs more to decode than the import takes is refused
    // unread, by the name the user gave it.
    if (auto refused = picture_budget_refusal(source_path, shown)) return Err{MediaError::message_text(*refused)};

    const ThumbTurn turn;
    // Another call for the same copy may have made it while this one waited.
    if (auto fresh = fresh_copy(base, &src)) return answer(*fresh);
    fs::path tmp = base;
    tmp += ".part-" + platform::new_uuid_v4();
    struct Cleanup {
        const fs::path& p;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove(p, ignored);
        }
    } cleanup{tmp};
    const int side = which == PhotoCopy::Tile ? kTileLongSide : kPreviewLongSide;
    platform::SpawnOptions opts;
    opts.address_space_limit = picture_tool_address_space();
    const auto limit = child_limits().probe;
    auto run = platform::run_capture(platform::locate_picture_tool(), picture_fit_args(source_path, tmp.string(), side),
                                     opts, limit);
    if (!run) return Err{MediaError::not_spawned(run.error())};
    if (run->timed_out) return Err{MediaError::unreadable(shown, timeout_text("the photo's copy", limit))};
    bool png = run->status.success() && run->out.find("format=png") != std::string::npos;
    if (!run->status.success()) {
        // The decoder the film's ffmpeg reads a TIFF with takes a layout the tool does not (YCbCr
        // subsampled): the tool says so by its status, and that copy is made as a TIFF's tile
        // always was, by ffmpeg under the thumbnail's limits. Any other failure is the photo's own,
        // and so is a header claiming more than the file holds: ffmpeg's decoder would make a
        // picture of whatever it finds (a broken or hostile file is not decoded again).
        const std::string words = tool_words(run->err, plain_arg(source_path));
        const bool layout = run->status.code == kPictureLayoutRefused && !claims_more_than_it_holds(source_path);
        auto grabbed = layout ? ffmpeg_picture_copy(source_path, tmp.string(), side) : Result<bool, MediaError>(false);
        if (!grabbed) return Err{std::move(grabbed).error()};
        if (!*grabbed) return Err{MediaError::unreadable(shown, words)};
    }
    struct stat made {};
    if (::stat(tmp.c_str(), &made) != 0 || made.st_size == 0)
        return Err{MediaError::unreadable(shown, "no picture the photo tool could decode")};
    fs::path final_path = base;
    final_path += png ? ".png" : ".jpg";
    fs::path other = base;
    other += png ? ".jpg" : ".png";
    if (::rename(tmp.c_str(), final_path.c_str()) != 0) return Err{MediaError::io_errno(errno)};
    // The copy of the other kind, of an older photo, is answered no more.
    fs::remove(other, ec);
    return answer(final_path);
}

Result<std::optional<std::string>, MediaError> media_preview_picture(const std::string& project_path,
                                                                     const std::string& media_id,
                                                                     const std::string& source_path) {
    if (media_kind_for_path(source_path).value_or(std::string(kVideo)) != kPhoto) return std::optional<std::string>{};
    auto copy = photo_display_copy(project_path, media_id, source_path, PhotoCopy::Preview);
    if (!copy) return Err{std::move(copy).error()};
    return std::optional<std::string>{std::move(copy).value()};
}

}  // namespace vorn::media
