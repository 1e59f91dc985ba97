/*
 * Turns a local folder into the same kind of manifest a backend issues. The scan checks the
 * folder, collects its media files, makes sure ffprobe can start, then probes the files one by
 * one: long audio becomes a bed, other readable files become assets, and unreadable ones are only
 * named in skipped. Failures return a BridgeError with text for the user, and a manifest is
 * returned only if it has at least one asset or bed.
 */
#include "bridge/scan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "media/import.hpp"
#include "media/probe.hpp"
#include "platform/file_words.hpp"
#include "platform/ids.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace vorn::bridge {

namespace fs = std::filesystem;

namespace {

// Whether the program can be started at all: a path that is executable, or a name on PATH.
bool can_start(const std::string& program) {
    // A name with a slash is used as a path and not looked up on PATH.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // With PATH unset the stream is empty, the loop never runs, and a bare name counts as not
    // startable.
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        // An empty entry means the current directory: "/usr/bin::/opt/bin" also looks in ".".
        fs::path p = fs::path(d.empty() ? "." : d) / program;
        struct stat st {};
        // Directories can carry the execute bit too, hence the test for a regular file.
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0) return true;
    }
    return false;
}

constexpr const char* kNoMedia = "No supported media files found in that folder.";

}  // namespace

// Names at most five files but counts them all: with seven skipped, the text says 7, lists five
// and adds "and 2 more".
std::string nothing_readable_text(const std::string& folder_name, const std::vector<std::string>& skipped) {
    constexpr std::size_t kNamed = 5;
    std::string names;
    for (std::size_t i = 0; i < skipped.size() && i < kNamed; ++i) names += (i ? ", " : "") + skipped[i];
    if (skipped.size() > kNamed) names += " and " + std::to_string(skipped.size() - kNamed) + " more";
    return "Nothing in " + platform::quoted_name(folder_name) + " can be imported — " + std::to_string(skipped.size()) +
           " skipped (no picture or not media): " + names + ". (" + kNoMedia + ")";
}

// "/media/shoot/" gives "shoot". "/" keeps its only slash, leaves nothing behind it and becomes
// "local_event", as do "", "." and "..".
std::string scan_event_id(const std::string& folder) {
    std::string s = folder;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    auto cut = s.rfind('/');
    std::string last = cut == std::string::npos ? s : s.substr(cut + 1);
    if (last.empty() || last == "." || last == "..") return "local_event";
    return last;
}

Result<BridgeManifest, BridgeError> bridge_scan_local_folder(const std::string& folder) {
    struct stat st {};
    // stat would stop reading at an embedded NUL and check a shorter path, so such a name is
    // refused first.
    if (folder.find('\0') != std::string::npos || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const bool nul = folder.find('\0') != std::string::npos;
        // stat has not run for a name with a NUL, so errno would be stale; otherwise it is saved
        // before later calls can overwrite it.
        const int code = nul ? EINVAL : errno;
        const std::string named = platform::quoted_name(folder, platform::kFolderChars);
        // What the user reads first says what is wrong with the folder they gave.
        std::string why;
        // Tested before the codes, because a stat that succeeded on a non-directory leaves no
        // meaningful errno.
        if (!nul && ::stat(folder.c_str(), &st) == 0)
            why = named + " is a file, not a folder — choose the folder that holds the event's media";
        else if (code == ENOENT || code == ENOTDIR)
            why = "There is no folder " + named + " — it may have been moved, renamed or unplugged; choose it again";
        else if (code == EACCES || code == EPERM)
            why = "You may not open the folder " + named + " — give yourself read access, or choose another folder";
        else
            why = "The folder " + named + " can't be opened (" + platform::os_error_text(code) + ")";
        return Err{BridgeError::message(why + " (Not a directory: " + folder + ")")};
    }
    std::vector<fs::path> files;
    media::collect_media_files(folder, files);
    // A name that is not UTF-8 could not travel to the page and back unchanged.
    std::erase_if(files, [](const fs::path& p) { return !platform::valid_utf8(p.native()); });
    // Also reached when the UTF-8 filter removed every file; those names are not listed in
    // skipped.
    if (files.empty()) return Err{BridgeError::message(kNoMedia)};
    const std::string ffprobe = media::ffprobe_program();
    // Checked once up front, so a missing program is not mistaken for a folder full of unreadable
    // files.
    if (!can_start(ffprobe))
        return Err{BridgeError::message("ffprobe could not be started (" + ffprobe +
                                        "), so the files cannot be read. Install ffmpeg or set VORN_FFPROBE.")};

    // One clock reading serves both stamps, keeping them exactly 315360000 seconds (3650 days)
    // apart.
    const auto now = std::chrono::system_clock::now();
    BridgeManifest m;
    m.event_id = scan_event_id(folder);
    m.issued_at = platform::rfc3339(now);
    m.expires_at = platform::rfc3339(now + std::chrono::seconds(315360000));
    // The first ten characters of an RFC 3339 stamp are its date, as in 2024-05-01.
    m.event = {"wedding", m.issued_at.substr(0, 10), {}, m.event_id};
    for (const auto& f : files) {
        auto probed = media::probe_media_item(f);
        // One unreadable file does not end the scan.
        if (!probed) {
            m.skipped.push_back(f.filename().string());
            continue;
        }
        const auto& item = probed.value();
        struct stat fst {};
        const std::uint64_t size = ::stat(f.c_str(), &fst) == 0 ? static_cast<std::uint64_t>(fst.st_size) : 0;
        const std::string path = f.string();
        const std::string name = f.filename().string();
        const std::string url = "file://" + path;
        // The limit is inclusive: audio of 30000 ms becomes a bed, 29999 ms stays an asset, and
        // video is an asset at any length.
        if (item.kind == "audio" && item.duration_ms >= 30000) {
            m.beds.push_back({item.id, f.stem().string(), url, size, item.duration_ms, std::nullopt, std::nullopt,
                              path});
        } else {
            // The item's imported_at goes into captured_at, the last member.
            m.assets.push_back({item.id, item.kind, name, size, item.duration_ms, item.width, item.height, url, path,
                                item.imported_at});
        }
    }
    // Nothing readable: refused like an empty folder, before a project is made of it.
    if (m.assets.empty() && m.beds.empty())
        return Err{BridgeError::message(nothing_readable_text(m.event_id, m.skipped))};
    // skipped may still hold names here, next to the files that could be read.
    return m;
}

}  // namespace vorn::bridge
