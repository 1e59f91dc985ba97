/*
 * Makes a small playable file with ffmpeg for a package item, drawn and sounded from ffmpeg's own
 * generators. The card's caption goes into a side file that the drawtext filter reads, ffmpeg
 * writes to a hidden temporary name beside the target, and a rename that refuses to overwrite puts
 * the result in place. So the target name appears only once the file is finished. The side file
 * goes when the function returns, and the temporary output is unlinked when ffmpeg or the rename
 * fails.
 */
#include "bridge/demo_media.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/ids.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "platform/utf8.hpp"
#include "render/text/support.hpp"

namespace vorn::bridge {

namespace fs = std::filesystem;

namespace {

// Long enough to play, short enough that a package can't make the pull encode for hours.
constexpr std::uint64_t kMaxMs = 10 * 60 * 1000;

// ffmpeg is given its durations in seconds: 12500 becomes "12.500".
std::string seconds(std::uint64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(ms) / 1000.0);
    return buf;
}

// Whether this ffmpeg draws text, asked once per process.
bool ffmpeg_draws_text() {
    // Callers that arrive during the first check wait for it, and its answer then holds until the
    // process ends.
    static std::once_flag once;
    static bool yes = false;
    std::call_once(once, [] { yes = platform::missing_ffmpeg_filters().empty(); });
    return yes;
}

// The card's text drawn from a file (the name comes from the package, so it never enters the
// graph itself), in the font the render would find; none when ffmpeg can't draw text.
std::string text_filter(const fs::path& text_file, int size) {
    // The returned text begins with a comma because callers append it to a format filter. An empty
    // text leaves that filter valid on its own, and the card is then plain colour.
    if (!ffmpeg_draws_text()) return "";
    std::string font = render::fontfile_option("inter");
    if (font.empty()) font = render::fontfile_option("DejaVuSans");
    return ",drawtext=textfile=" + render::quote_filter_value(text_file.string()) + font +
           ":fontcolor=white:fontsize=" + std::to_string(size) + ":x=(w-text_w)/2:y=(h-text_h)/2";
}

Result<Unit, BridgeError> run_ffmpeg(const std::vector<std::string>& args, const fs::path& made) {
    auto run = platform::run_capture_for(platform::locate_ffmpeg(), args, std::chrono::minutes(5));
    std::string why;
    // The error output is cut to 600 bytes before lossy_utf8 sees it, since a cut by bytes can
    // split a character.
    if (!run)
        why = "ffmpeg could not be started (" + platform::locate_ffmpeg() + "): " + run.error();
    else if (!run->status.success())
        why = "ffmpeg could not make it: " + platform::lossy_utf8(run->err.substr(0, 600));
    if (why.empty()) return Unit{};
    ::unlink(made.c_str());
    return Err{BridgeError::message(why)};
}

}  // namespace

Result<Unit, BridgeError> write_demo_media(const BridgeManifestAsset& asset, const fs::path& target, bool is_bed) {
    const std::string name = target.filename().string();
    const std::string tag = platform::new_uuid_v4().substr(0, 8);
    // Staying in the target's folder keeps the final rename on one file system, and the random tag
    // keeps two runs for the same name apart.
    const fs::path made = target.parent_path() / ("." + name + "." + tag + ".making" + target.extension().string());
    const fs::path text_file = target.parent_path() / ("." + name + "." + tag + ".card.txt");
    struct Cleanup {
        fs::path p;
        ~Cleanup() { ::unlink(p.c_str()); }
    } cleanup{text_file};
    {
        // O_EXCL refuses a name that already exists. The block closes the file before ffmpeg opens
        // it.
        int fd = ::open(text_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return Err{BridgeError::io_errno(errno)};
        const std::string text = "Demo \xC2\xB7 " +
                                 platform::lossy_utf8(asset.filename.empty() ? name : asset.filename);
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        int e = errno;
        ::close(fd);
        // EIO stands in when errno holds 0, so the failure does not carry the code for success.
        if (!ok) return Err{BridgeError::io_errno(e ? e : EIO)};
    }

    std::vector<std::string> args = {"-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
    const std::string card = "color=c=0x2b3a55:s=1280x720:r=30";
    // A bed takes the last branch whatever its kind says, and so does an asset that is neither
    // photo nor video.
    if (!is_bed && asset.kind == "photo") {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", card + ":d=1", "-vf", "format=yuvj420p" + text_filter(text_file, 56),
                     "-frames:v", "1", "-q:v", "3", "-f", "image2", "file:" + made.string()});
    } else if (!is_bed && asset.kind == "video") {
        // A missing duration counts as 5000 ms; 0 is raised to 500 and an hour is cut to 600000.
        const std::uint64_t ms = std::clamp<std::uint64_t>(asset.duration_ms.value_or(5000), 500, kMaxMs);
        // The container is named with -f, so it does not depend on the target's extension, and the
        // "file:" prefix keeps a colon in the path from being read as a protocol.
        args.insert(args.end(), {"-f",        "lavfi",
                                 "-i",        card + ":d=" + seconds(ms),
                                 "-f",        "lavfi",
                                 "-i",        "sine=f=440:r=48000:d=" + seconds(ms),
                                 "-vf",       "format=yuv420p" + text_filter(text_file, 56),
                                 "-af",       "volume=0.05",
                                 "-c:v",      "libx264",
                                 "-preset",   "veryfast",
                                 "-crf",      "28",
                                 "-c:a",      "aac",
                                 "-b:a",      "96k",
                                 "-shortest", "-f",
                                 "mov",       "file:" + made.string()});
    } else {
        const std::uint64_t ms = std::clamp<std::uint64_t>(asset.duration_ms.value_or(30000), 500, kMaxMs);
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=330:r=48000:d=" + seconds(ms), "-af", "volume=0.1",
                                 "-c:a", "aac", "-b:a", "96k", "-f", "mp4", "file:" + made.string()});
    }
    if (auto r = run_ffmpeg(args, made); !r) return r;
    // Never over a file that is there.
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved first, because the unlink may change errno.
        int e = errno;
        ::unlink(made.c_str());
        return Err{BridgeError::io_errno(e)};
    }
    return Unit{};
}

}  // namespace vorn::bridge
