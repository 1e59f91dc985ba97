/*
 * Turns a bridge package into a project on disk: it brings in the media of each item and writes a
 * new project file whose timeline uses them. bridge_pull checks the request and items before it
 * creates anything, then locks the folder, picks file names and compares the space needed with the
 * space free. Items are handled in order, assets before beds, and the media pool keeps that order
 * for build_project. The project file is written last, so a pull that stops during the items
 * leaves no project, while finished and partial downloads can serve the next one. A process-wide
 * counter carries cancels to running pulls.
 */
#include "bridge/pull.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <stdio.h>  // renameat2

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "api/client.hpp"
#include "api/download.hpp"
#include "bridge/demo_media.hpp"
#include "bridge/names.hpp"
#include "bridge/scan.hpp"
#include "json/writer.hpp"
#include "media/kinds.hpp"
#include "platform/file_words.hpp"
#include "platform/ids.hpp"
#include "platform/utf8.hpp"
#include "project/defaults.hpp"
#include "project/files.hpp"
#include "project/recent.hpp"
#include "user/refresh.hpp"

namespace vorn::bridge {

namespace fs = std::filesystem;

namespace {

// A pulled event opens on its title card for four seconds.
constexpr std::uint64_t kBridgeTitleMs = 4000;

// An item whose URL begins with this is made by write_demo_media, not fetched.
constexpr const char* kSim = "sim://";
// Room kept in every pulled file name for " (9999)" and the partial file's ".<16 hex>.part".
constexpr std::size_t kNameReserve = 7 + 22;
// Four digits are what the 7 bytes for " (9999)" in kNameReserve allow for; a higher limit needs a
// larger reserve.
constexpr unsigned kMaxNumber = 9999;

// Owns one file descriptor and closes it at the end of its scope. It can't be copied, because two
// owners would close the same number twice. For the folder lock in bridge_pull, closing is also
// what releases the lock.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

Err<BridgeError> message(std::string text) { return Err{BridgeError::message(std::move(text))}; }

std::string quoted(const std::string& s) { return "“" + platform::lossy_utf8(s) + "”"; }

constexpr std::string_view kAgain = "run the import again";

// What the user reads first when `where` (a folder to make, or a file to write) fails with
// `code`: the file or folder named, and what to do.
std::string place_sentence(const fs::path& where, int code, bool is_folder) {
    const std::string name = platform::quoted_name(where.filename().string());
    // For a file the folder named is its parent; for a folder it is the folder itself.
    const std::string folder = platform::quoted_name((is_folder ? where : where.parent_path()).string(),
                                                     platform::kFolderChars);
    switch (code) {
        case ENOTDIR:
        case EEXIST: {
            // Both codes can mean that an ordinary file stands where a folder is needed. If
            // file_in_the_way finds none, `where` itself is tested, and if that isn't the cause
            // either, the general sentences at the end apply.
            auto blocker = platform::file_in_the_way(where);
            struct stat st {};
            if (!blocker && is_folder && ::stat(where.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) blocker = where;
            if (blocker) return platform::file_in_the_way_text(*blocker, std::string(kAgain));
            break;
        }
        case ENOSPC:
        case EDQUOT: return "The disk that holds " + folder + " is full — free some space and " + std::string(kAgain);
        case EACCES:
        case EPERM:
            return "You may not write in " + folder + " — choose another folder, or give yourself write access, and " +
                   std::string(kAgain);
        case EROFS: return folder + " is on a read-only disk — choose another folder and " + std::string(kAgain);
        case ENAMETOOLONG: return std::string(platform::kNameTooLong) + ": " + name;
        default: break;
    }
    // Reached by codes without a sentence of their own, and by ENOTDIR or EEXIST when no blocking
    // file was found.
    if (is_folder) return "The folder " + folder + " could not be made — " + std::string(kAgain);
    return name + " could not be written in " + folder + " — " + std::string(kAgain);
}

Err<BridgeError> io_failure(int code, const fs::path& where, bool is_folder) {
    return Err{BridgeError::io_errno(code, place_sentence(where, code, is_folder))};
}

// The name the user knows an item by: a file by its name, a bed by its title.
std::string shown_name(const BridgeManifestAsset& a, const fs::path& target, bool bed, const std::string& title) {
    // A title of whitespace alone counts as none, and the bed is then shown by its target's file
    // name.
    if (bed && !platform::trim_unicode(title).empty()) return "the music " + platform::quoted_name(title);
    if (!bed)
        if (auto last = final_component(a.filename)) return platform::quoted_name(*last);
    return platform::quoted_name(target.filename().string());
}

// "25.4 MB": decimal units, one decimal below 100.
std::string human_bytes(std::uint64_t n) {
    static const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    if (n < 1000) return std::to_string(n) + " bytes";
    double v = static_cast<double>(n);
    int u = 0;
    // 25400000 is divided twice and gives "25.4 MB"; 180000 is divided once and gives "180 KB".
    // The bound on u keeps the index inside the six units.
    while (v >= 1000 && u < 5) {
        v /= 1000;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 100 ? "%.1f %s" : "%.0f %s", v, units[u]);
    return buf;
}

// Gives the partial file a name part that depends on the item's id alone, so a later pull finds
// the same file and can resume it. The 64-bit value prints as 16 hex digits, which with the
// closing NUL fill the buffer of 17.
std::string id_hash(const std::string& id) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (unsigned char c : id) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Every cancel adds one: a pull that began before it sees another number and stops.
std::atomic<std::uint64_t> g_pull_cancels{0};

// How an item gets its file: used where it lies, made by write_demo_media, or fetched from its
// URL.
enum class Source { InPlace, Simulated, Download };

// One asset or bed on its way through bridge_pull. choose_name fills in target, part and whole;
// for an InPlace item these stay unset, and path_text holds the local path from the start.
// path_text is what the media pool records in either case.
struct Item {
    BridgeManifestAsset asset;  // a bed is dressed as an asset
    bool bed = false;
    std::string title;  // a bed's title in the catalog
    Source source = Source::Download;
    fs::path target;     // in the media or music folder
    fs::path part;       // where a download collects its bytes
    bool whole = false;  // a finished file from an earlier pull is already there
    std::string path_text;
};

// A file of a scanned folder is used where it lies; one that has gone or changed since the scan
// is told by its own name (the user never saw the item's id).
std::optional<BridgeError> check_local_path(const std::string& p) {
    struct stat st {};
    // A NUL would end the C string early, so stat would look at another path than the one given,
    // and a relative path would depend on the working directory.
    const bool usable_path = p.find('\0') == std::string::npos && fs::path(p).is_absolute();
    const int found = usable_path ? ::stat(p.c_str(), &st) : -1;
    // Has a meaning only if stat ran, which is why the test for a vanished file asks for
    // usable_path first.
    const int code = found == 0 ? 0 : errno;
    // stat follows links, so a link to a media file passes. The kind is judged from the path, not
    // from the file's content.
    if (found == 0 && S_ISREG(st.st_mode) && media::media_kind_for_path(p)) return std::nullopt;
    const fs::path path(p);
    const std::string name = platform::quoted_name(path.filename().string());
    if (usable_path && found != 0 && (code == ENOENT || code == ENOTDIR))
        return BridgeError::message(name + " is gone since the scan (it was in " +
                                    platform::quoted_name(path.parent_path().string(), platform::kFolderChars) +
                                    ") — put it back, or scan the folder again.");
    return BridgeError::message(name + " is not a photo, video or audio file on this computer, so it cannot be used.");
}

// Whether a file already at a candidate name is this item, finished by an earlier pull.
bool already_whole(const Item& it, const fs::path&, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return false;
    // A stand-in is made anew for every pull; a file already there is someone else's.
    if (it.source == Source::Simulated) return false;
    // The declared size is the test. An item that declares none (0) never matches, so it gets a
    // numbered name beside the existing file.
    return it.asset.size_bytes > 0 && static_cast<std::uint64_t>(st.st_size) == it.asset.size_bytes;
}

// Gives the item a name of its own in `folder`: never one another item of this pull took, and
// never a file that is something else. A name that cannot be looked at (the folder is a file, or
// unreadable) fails the pull with the system's text; the numbering stops at the reserved room.
std::optional<BridgeError> choose_name(Item& it, const fs::path& folder, const std::string& base,
                                       std::set<std::string>& taken) {
    // Cut once, before numbering, so that every numbered form and its partial file still fit the
    // limit.
    const std::string fitted = fit_name(base, kNameReserve);
    for (unsigned n = 1; n <= kMaxNumber; ++n) {
        std::string name = numbered_name(fitted, n);
        // Names are chosen before any file of this pull is written, so the disk alone can't show
        // that two items share one. Of two assets called "IMG.JPG" the second becomes "IMG
        // (2).JPG".
        if (taken.count(name)) continue;
        fs::path p = folder / name;
        struct stat st {};
        // lstat does not follow links, so even a dangling link counts as a name in use.
        const bool found = ::lstat(p.c_str(), &st) == 0;
        if (!found && errno != ENOENT) {
            const int code = errno;
            return BridgeError::io_errno(code, place_sentence(folder, code, true));
        }
        // A media folder that does not exist yet also answers ENOENT, so the first name is free
        // there.
        if (!found || already_whole(it, p, st)) {
            taken.insert(name);
            it.target = p;
            it.whole = found;
            // Holds both the chosen name and the id's hash, so resuming needs the later pull to
            // arrive at the same name for the same id.
            it.part = folder / (name + "." + id_hash(it.asset.id) + ".part");
            it.path_text = p.string();
            return std::nullopt;
        }
    }
    return BridgeError::message("Every name from " + quoted(fitted) + " to " +
                                quoted(numbered_name(fitted, kMaxNumber)) + " is already taken in " +
                                quoted(folder.string()) + ". Choose another folder.");
}

// A missing file, a link or anything else that is not a regular file counts as 0 bytes.
// bridge_pull uses this to estimate the space still needed, and download_item to check what
// arrived.
std::uint64_t part_size(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// download_item passes its ProgressThrottle here in place of the app, so the same call can send at
// once or be held back.
void emit_progress(AppHandle& app, const BridgeProgress& p) { app.emit("bridge:progress", json::to_compact(p)); }

// The first pair of numbers counts bytes of this item, the second pair counts items. The `false`
// says that the pull is still running; bridge_pull passes `true` in its last event.
BridgeProgress progress_of(const std::string& event_id, const std::string& asset_id, std::uint64_t done,
                           std::uint64_t total_bytes, std::uint64_t completed, std::uint64_t total) {
    return BridgeProgress{event_id, asset_id, done, total_bytes, completed, total, false, std::nullopt, std::nullopt};
}

std::optional<BridgeError> make_folder(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    // A folder that already exists is no error here, so repeated pulls into one folder pass.
    if (ec) return BridgeError::io_errno(ec.value(), place_sentence(p, ec.value(), true));
    return std::nullopt;
}

// Asks the system to put the folder's new entries on disk. It is a best effort: a folder that
// can't be opened or synced does not fail the pull.
void sync_folder(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool is_out_of_space(const api::ApiError& e) {
    auto io = std::get_if<api::IoFailure>(&e.v);
    return io && io->code == ENOSPC;
}

// Changes ASCII letters only: "the music …" becomes "The music …", while a name that opens with a
// quotation mark stays as it is.
std::string upper_first(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// A failed download told by the file it was for; the backend client's sentence follows.
std::string download_failure_text(const api::ApiError& e, const std::string& shown, const fs::path& target) {
    const std::string detail = api::api_error_message(e);
    if (std::holds_alternative<api::MessageFailure>(e.v)) return detail;  // already names the file
    // A stall can arrive as either kind of failure. It has to be tested before the general
    // IoFailure branch, which would otherwise report it as a broken connection or a disk problem.
    const bool stalled = (std::holds_alternative<api::HttpFailure>(e.v) &&
                          std::get<api::HttpFailure>(e.v).kind == api::HttpFailure::Kind::Stalled) ||
                         (std::holds_alternative<api::IoFailure>(e.v) && std::get<api::IoFailure>(e.v).stalled);
    if (stalled)
        return "The download of " + shown + " stopped: the server stopped sending, and nothing arrived for " +
               std::to_string(api::download_stall_limit().count()) + " seconds — " + std::string(kAgain) +
               " to resume it.";
    if (auto io = std::get_if<api::IoFailure>(&e.v)) {
        // `transfer` separates a connection that broke from a local write that failed; only the
        // latter is explained by place_sentence.
        if (io->transfer)
            return "The download of " + shown + " broke off — " + std::string(kAgain) + " to resume it (" + detail +
                   ")";
        return place_sentence(target, io->code, false) + " (" + detail + ")";
    }
    // A signed link that has run out, or that the file's server turns away: the event's package
    // gives new links.
    if (const auto* st = std::get_if<api::StatusFailure>(&e.v); st && (st->status == 401 || st->status == 403)) {
        // A failure that carries no URL is treated as the backend's own.
        const bool backend = st->url.empty() || api::on_backend_origin(st->url);
        // When the backend explains its 401 or 403, this sentence is skipped, and the last return
        // passes the explanation on through `detail`.
        if (!backend || !api::error_body_message(st->body))
            return "The link to " + shown + " has expired or was refused by " +
                   (backend ? std::string("the server") : "the server at " + api::url_host(st->url)) + " (error " +
                   std::to_string(st->status) + ") — fetch the event again, then " + std::string(kAgain) +
                   "; what was downloaded stays.";
    }
    // The std::get below throws for anything but a status failure, so this relies on is_gone()
    // being true for those alone.
    if (e.is_gone())
        return upper_first(shown) +
               " is no longer on the server \u2014 fetch the event again, or ask whoever shared it to "
               "upload it again (error " +
               std::to_string(std::get<api::StatusFailure>(e.v).status) + ")";
    if (std::holds_alternative<api::HttpFailure>(e.v))
        return "The download of " + shown + " did not go through — check the network and " + std::string(kAgain) +
               " to resume it (" + detail + ")";
    return "The download of " + shown + " failed: " + detail;
}

// Collects the bytes in it.part, checks their number and only then renames the file to it.target,
// so the final name is not given to a partial download. After most failures the partial file stays
// for the next pull to resume. `k` is the number of items finished before this one.
Result<Unit, BridgeError> download_item(AppHandle& app, const Item& it, const std::string& event_id, std::uint64_t k,
                                        std::uint64_t total, const PullOptions& options) {
    ProgressThrottle throttle(app, options.progress_interval);
    const api::ByteProgress ctx = [&](std::uint64_t done, std::uint64_t bytes_total) {
        emit_progress(throttle, progress_of(event_id, it.asset.id, done, bytes_total, k, total));
    };
    // While nothing comes the page hears so, about once a second, with the numbers as they stand.
    const api::WaitProgress waiting = [&](std::uint64_t done, std::uint64_t bytes_total,
                                          std::chrono::milliseconds waited) {
        // Sends the held event first, so that older numbers can't reach the page after the waiting
        // notice.
        throttle.flush();
        // A total of 0 means the server gave none, and the declared size is shown instead.
        BridgeProgress p = progress_of(event_id, it.asset.id, done, bytes_total ? bytes_total : it.asset.size_bytes, k,
                                       total);
        p.waiting_ms = static_cast<std::uint64_t>(waited.count());
        emit_progress(app, p);
    };
    const std::string& url = it.asset.url;
    // A declared size bounds the file: a server sending more never fills the disk.
    std::optional<api::SizeLimit> limit;
    // Without a declared size there is nothing to measure against, and the download runs without a
    // limit.
    if (it.asset.size_bytes > 0)
        limit = api::SizeLimit{it.asset.size_bytes, "The server of " + quoted(it.target.filename().string()) +
                                                        " sent more than the " + std::to_string(it.asset.size_bytes) +
                                                        " bytes its event package declares, so its download was "
                                                        "stopped and removed."};
    // Kept as a lambda because a 416 answer below makes the same request a second time.
    auto run = [&]() -> Result<std::uint64_t, api::ApiError> {
        // The token travels to the backend alone; there a 401 earns one refresh and resend.
        if (!api::on_backend_origin(url)) return api::download_to_file(url, it.part, std::nullopt, ctx, limit, waiting);
        return user::with_authorization<std::uint64_t>(app, [&](const std::optional<std::string>& token) {
            return api::download_to_file(url, it.part, token, ctx, limit, waiting);
        });
    };
    auto got = run();
    // A partial file longer than the item (its source changed): start it again from zero.
    if (!got && got.error().is_status(416) && part_size(it.part) > 0) {
        ::unlink(it.part.c_str());
        // Status 416 means that the requested range starts beyond the file's end, for example a
        // partial file of 500 bytes when the source now has 400. There is one restart only; a
        // second failure is reported.
        got = run();
    }
    // Done before the result is examined, so the last held numbers reach the page on success and
    // on failure alike.
    throttle.flush();
    const std::string shown = shown_name(it.asset, it.target, it.bed, it.title);
    if (!got) {
        // A full disk keeps nothing of this item, so that other work can still save.
        if (is_out_of_space(got.error())) ::unlink(it.part.c_str());
        return message(download_failure_text(got.error(), shown, it.target));
    }
    const std::uint64_t have = part_size(it.part);
    // The number returned by the download goes before the declared one. If both are 0 there is
    // nothing to compare, and the file is accepted as it is.
    const std::uint64_t expected = got.value() > 0 ? got.value() : it.asset.size_bytes;
    if (expected > 0 && have != expected)
        return message("The download of " + shown + " broke off after " + std::to_string(have) + " of " +
                       std::to_string(expected) + " bytes — " + std::string(kAgain) + " to resume it");
    // Fails with EEXIST if a file has appeared at the target since choose_name looked; that file
    // and the partial one both stay.
    if (::renameat2(AT_FDCWD, it.part.c_str(), AT_FDCWD, it.target.c_str(), RENAME_NOREPLACE) != 0)
        return io_failure(errno, it.target, false);
    return Unit{};
}

std::string project_exists_text(const fs::path& p) {
    return "A project already exists at " + quoted(p.string()) +
           ". Choose another folder or name; the existing project is left as it is.";
}

// lstat makes a dangling link count as present. Any failure of the call counts as absent.
bool exists_at(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The card's front: its first line is the title, the rest (untrimmed) the subtitle.
project::FxClip title_clip(const BridgeTitleCard& card, const std::string& front) {
    // "Tomas & Ilse\n17 June" gives the title "Tomas & Ilse" and the subtitle "17 June". Without a
    // line break nl is npos, so substr(0, nl) takes the whole text and the subtitle stays unset.
    auto nl = front.find('\n');
    std::optional<std::string> subtitle;
    if (nl != std::string::npos) subtitle = front.substr(nl + 1);
    // The event's own card: its face, extra large and fading in on the strong card.
    project::FxClip c;
    c.kind = "title";
    c.start_ms = 0;
    c.duration_ms = kBridgeTitleMs;
    auto& t = c.payload.emplace();
    t.text = front.substr(0, nl);
    t.subtitle = std::move(subtitle);
    t.font_slug = card.font_slug;
    t.font_size = project::FontSize::named("xlarge");
    t.background = "strong";
    t.animation = "fade";
    return c;
}

// Relies on the order of `pool`: the first `asset_items` entries are the assets, in timeline
// order, and the beds follow. bridge_pull fills it that way.
project::Project build_project(const BridgePullRequest& req, std::vector<project::MediaPoolItem> pool,
                               std::size_t asset_items) {
    const BridgeManifest& m = req.manifest;
    project::Project p;
    p.schema_version = project::kSchemaVersion;
    p.id = platform::new_uuid_v4();
    p.name = req.project_name;
    p.event.type = m.event.event_type;
    p.event.date = m.event.date;
    p.event.couple_or_principals = m.event.couple_or_principals;
    for (std::size_t i = 0; i < asset_items; ++i) {
        const auto& item = pool[i];
        project::VideoClip c;
        c.media_id = item.id;
        // A photo has no length of its own and gets the fixed one.
        c.out_ms = item.kind == "photo" ? project::kPhotoMs : item.duration_ms;
        c.filter = "none";
        // The first clip has none before it to join to, so it starts with a cut.
        c.transition_in = i == 0 ? "hard_cut" : project::kJoinTransition;
        p.timeline.video_track.push_back(std::move(c));
    }
    if (pool.size() > asset_items) {
        project::MusicClip mc;
        // Only the first bed goes onto the timeline; further beds are found in the media pool
        // alone.
        mc.media_id = pool[asset_items].id;
        mc.volume_db = 0.0f;
        mc.fade_in_ms = project::kMusicFadeInMs;
        mc.fade_out_ms = project::kMusicFadeOutMs;
        p.timeline.music_track.push_back(std::move(mc));
    }
    if (m.settings) {
        const auto& s = *m.settings;
        if (s.title_card) {
            const std::string front = s.title_card->front.value_or("");
            // A missing front and one of whitespace alone are treated alike: no title clip is
            // added.
            if (!platform::trim_unicode(front).empty()) p.timeline.fx_track.push_back(title_clip(*s.title_card, front));
        }
        for (const auto& o : s.text_overlays) {
            project::FxTextPayload t;
            t.id = o.id;
            t.text = o.text;
            t.position = o.position;
            t.font_slug = o.font_slug;
            t.font_size = project::FontSize::named(o.font_size);
            t.text_color = o.color;
            t.background = o.background;
            t.animation = o.animation;
            // 1000 to 4000 gives a length of 3000. An end before the start gives 0 instead of a
            // difference below zero.
            p.timeline.fx_track.push_back({"caption", o.start_ms, o.end_ms >= o.start_ms ? o.end_ms - o.start_ms : 0,
                                           std::move(t)});
        }
    }
    // Moved only now, because the loops above still read the items' ids from it.
    p.media_pool = std::move(pool);
    p.settings = project::default_project_settings();
    p.created_at = platform::now_rfc3339();
    p.updated_at = p.created_at;
    return p;
}

// sanitize_bridge_name keeps spaces, so they can stand at the ends of a project name: " Our Day "
// gives "Our Day". Text made of spaces alone gives an empty string.
std::string trim_spaces(std::string s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

std::string placeholder_text(const BridgeManifestAsset& a) {
    return "# Vorn Bridge placeholder (demo)\n# asset_id=" + a.id + "\n# filename=" + a.filename + "\n# url=" + a.url +
           "\n# kind=" + a.kind + "\n";
}

// The share of f after k of six steps. For f = 25400000 the first step gives 4233333 and the sixth
// gives f exactly. The 128-bit product keeps a large size from overflowing before the division.
std::uint64_t paced_bytes(std::uint64_t k, std::uint64_t f) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(k) * f / 6);
}

// The first event, and any that comes at least one interval after the last one sent, goes out at
// once. Others are held, each replacing the one before, and an event that goes out drops the held
// one because its numbers are older.
void ProgressThrottle::emit(std::string_view event, std::string payload_json) noexcept {
    auto now = std::chrono::steady_clock::now();
    if (!last_ || now - *last_ >= interval_) {
        last_ = now;
        held_.reset();
        inner_.emit(event, std::move(payload_json));
        return;
    }
    held_.emplace(std::string(event), std::move(payload_json));
}

// Emptied before sending, so a second flush sends nothing. last_ is left alone, so a flush does
// not delay the next regular event.
void ProgressThrottle::flush() noexcept {
    if (!held_) return;
    auto h = std::move(*held_);
    held_.reset();
    inner_.emit(h.first, std::move(h.second));
}

// Does the whole pull within this call and returns at the first failure, so one failed item ends
// it without a project file. Running it again with the same package picks up whole files by their
// size and partial ones by their name.
Result<BridgePullResult, BridgeError> bridge_pull(AppHandle& app, const BridgePullRequest& req,
                                                  const PullOptions& options) {
    const BridgeManifest& m = req.manifest;
    // A scanned folder of which nothing could be read makes no empty project.
    if (m.assets.empty() && m.beds.empty() && !m.skipped.empty())
        return message(nothing_readable_text(m.event.name.empty() ? m.event_id : m.event.name, m.skipped));
    if (req.project_dir.empty()) return message("Choose a folder for the project first.");
    const fs::path dir(req.project_dir);
    if (!dir.is_absolute() || req.project_dir.find('\0') != std::string::npos)
        return message("The project folder must be a full path: " + quoted(req.project_dir) + ".");
    // The extension is added after the cleaning, which would turn its dot into "_".
    const fs::path project_path = dir / (trim_spaces(sanitize_bridge_name(req.project_name)) + ".vorn");
    // The project file and the media and thumbnail folders named after it must fit the disk.
    if (project_path.stem().string().size() + 7 > platform::name_max_bytes(dir))
        return message(std::string(platform::kNameTooLong) + ": " +
                       platform::quoted_name(project_path.filename().string()) + " does not fit in " +
                       quoted(dir.string()));
    if (exists_at(project_path)) return message(project_exists_text(project_path));

    // Every item is looked at before anything is made on disk.
    const std::uint64_t A = m.assets.size(), total = A + m.beds.size();
    std::vector<Item> items;
    items.reserve(total);
    for (const auto& a : m.assets) {
        Item it;
        it.asset = a;
        if (a.local_path) {
            if (auto bad = check_local_path(*a.local_path)) return Err{std::move(*bad)};
            it.source = Source::InPlace;
            it.path_text = *a.local_path;
        } else if (a.filename.find('\0') != std::string::npos || a.id.find('\0') != std::string::npos) {
            return message("The file name of item " + quoted(a.id) + " holds a NUL character, so it cannot be saved.");
        } else {
            // rfind with position 0 looks only at the start of the URL, which makes it a prefix
            // test.
            it.source = a.url.rfind(kSim, 0) == 0 ? Source::Simulated : Source::Download;
        }
        items.push_back(std::move(it));
    }
    for (const auto& b : m.beds) {
        Item it;
        it.bed = true;
        it.title = b.title;
        // A bed declares no file name or dimensions. Its filename stays empty until choose_name
        // has picked the target.
        it.asset = BridgeManifestAsset{b.id,         "audio",      "",    b.size_bytes, b.duration_ms,
                                       std::nullopt, std::nullopt, b.url, std::nullopt, std::nullopt};
        if (b.local_path) {
            if (auto bad = check_local_path(*b.local_path)) return Err{std::move(*bad)};
            it.source = Source::InPlace;
            it.path_text = *b.local_path;
        } else if (b.id.find('\0') != std::string::npos) {
            return message("The id of music bed " + quoted(b.id) + " holds a NUL character, so it cannot be saved.");
        } else {
            it.source = b.url.rfind(kSim, 0) == 0 ? Source::Simulated : Source::Download;
        }
        items.push_back(std::move(it));
    }

    // Has to be asked before make_folder, so that a refusal for lack of space removes only a
    // folder that this pull made.
    const bool made_dir = !exists_at(dir);
    if (auto e = make_folder(dir)) return Err{std::move(*e)};
    // One pull per folder at a time: a second one would write into the same partial files.
    Fd lock(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.get() < 0) return io_failure(errno, dir, true);
    // LOCK_NB answers at once instead of waiting for the other pull. `lock` lives to the end of
    // the function, so every return from here on releases the folder.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return message("Another import is already writing into " + quoted(dir.string()) +
                           ". Wait for it to finish, or choose another folder.");
        return io_failure(errno, dir, true);
    }
    // Asked again under the lock, because another pull may have finished its project since the
    // first look.
    if (exists_at(project_path)) return message(project_exists_text(project_path));

    const fs::path media = dir / "media", music = dir / "music";
    // Two sets, because assets and beds go into different folders and may share a name.
    std::set<std::string> media_names, music_names;
    std::uint64_t missing = 0;
    for (auto& it : items) {
        if (it.source == Source::InPlace) continue;
        std::string base;
        if (it.bed) {
            // The bed "soft-romantic-180s" becomes "soft-romantic-180s.m4a", and an id with
            // slashes keeps only its last part.
            base = final_component(it.asset.id + ".m4a").value_or(sanitize_bridge_name(it.asset.id) + ".m4a");
        } else {
            auto last = final_component(it.asset.filename);
            // A file name without a usable last part gives way to the cleaned id, and an empty id
            // to "item".
            base = last ? *last : sanitize_bridge_name(it.asset.id);
            if (base.empty()) base = "item";
        }
        if (auto e = choose_name(it, it.bed ? music : media, base, it.bed ? music_names : media_names))
            return Err{std::move(*e)};
        if (it.bed) it.asset.filename = it.target.filename().string();
        if (it.whole) continue;
        if (it.source == Source::Simulated)
            missing += 64 * 1024 + it.asset.duration_ms.value_or(5000) * 40;  // a stand-in: about 40 kB a second
        else
            missing += it.asset.size_bytes - std::min(it.asset.size_bytes, part_size(it.part));
    }
    struct statvfs vfs {};
    // If the free space can't be read, the check is skipped and the pull goes on. f_bavail counts
    // the blocks open to ordinary users, without those reserved for root.
    if (::statvfs(dir.c_str(), &vfs) == 0) {
        const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        // The need stated is the one checked: the files and the room kept free beside them.
        const std::uint64_t need = missing > UINT64_MAX - options.disk_margin ? UINT64_MAX
                                                                              : missing + options.disk_margin;
        if (need > free_bytes) {
            // Refused before anything is written: a folder made for it goes again (only when empty).
            if (made_dir) ::rmdir(dir.c_str());
            return message("Not enough free disk space for this event: it needs " + human_bytes(need) + " (" +
                           human_bytes(missing) + " for its files and " + human_bytes(options.disk_margin) +
                           " kept free) but only " + human_bytes(free_bytes) + " are free where " +
                           quoted(dir.string()) + " lies — free some space and " + std::string(kAgain) + ".");
        }
    }

    // Cancel stops the download under way (the client asks at every tick) and the pull between
    // items; what came in stays for the next pull to resume.
    const std::uint64_t mark = g_pull_cancels.load();
    auto cancelled = [mark] { return g_pull_cancels.load() != mark; };
    // Needs its name: an unnamed temporary would end on this very line instead of lasting through
    // the downloads.
    api::CancelScope cancel_scope(cancelled);
    const std::string event_name = m.event.name.empty() ? m.event_id : m.event.name;
    auto stopped = [&] {
        return message("The import of " + quoted(event_name) + " was stopped. What was downloaded stays in " +
                       quoted(dir.string()) + ", and running the import again resumes it.");
    };
    // A caller can supply its own pause, so that simulated items need not really sleep.
    const auto pause = options.pause ? options.pause
                                     : std::function<void(std::chrono::milliseconds)>([](std::chrono::milliseconds ms) {
                                           std::this_thread::sleep_for(ms);
                                       });
    std::vector<project::MediaPoolItem> pool;
    pool.reserve(total);
    bool media_made = false;
    for (std::uint64_t k = 0; k < total; ++k) {
        if (cancelled()) return stopped();
        Item& it = items[k];
        // k reaches A at the first bed, which is when the music folder is first needed.
        if (k == A)
            if (auto e = make_folder(music)) return Err{std::move(*e)};
        // The media folder is made only when an asset needs a file in it, so a pull of files used
        // in place makes none.
        if (!it.bed && it.source != Source::InPlace && !media_made) {
            std::error_code ec;
            fs::create_directories(media, ec);  // a failure shows in the item's own write
            media_made = true;
        }
        const auto& a = it.asset;
        if (it.source == Source::InPlace || it.whole) {
            // The item is already complete, so it is counted with k + 1; the events during an item
            // pass k.
            emit_progress(app, progress_of(m.event_id, a.id, a.size_bytes, a.size_bytes, k + 1, total));
        } else if (it.source == Source::Simulated) {
            // A size of 0 would leave the progress without a total. With f = 1 the steps show 0 up
            // to the fifth and 1 at the sixth.
            const std::uint64_t f = a.size_bytes == 0 ? 1 : a.size_bytes;
            for (std::uint64_t step = 1; step <= 6; ++step) {
                if (cancelled()) return stopped();
                emit_progress(app, progress_of(m.event_id, a.id, paced_bytes(step, f), f, k, total));
                pause(std::chrono::milliseconds(120));
            }
            auto w = write_demo_media(it.asset, it.target, it.bed);
            if (!w) {
                BridgeError e = std::move(w).error();
                // write_demo_media reports only the system's error; the sentence for the user is
                // added here, where the target is known.
                if (e.kind == BridgeError::Kind::Io && e.sentence.empty())
                    e.sentence = place_sentence(it.target, e.code, false);
                return Err{std::move(e)};
            }
        } else {
            auto got = download_item(app, it, m.event_id, k, total, options);
            // A cancelled download comes back as an ordinary failure, so the cancel is tested
            // first and told as a stop.
            if (!got && cancelled()) return stopped();
            if (!got) return Err{std::move(got).error()};
        }
        // Added in the order of `items`, which build_project relies on to tell assets from beds.
        project::MediaPoolItem item;
        item.id = platform::new_uuid_v4();
        item.path = it.path_text;
        item.kind = it.bed ? "audio" : a.kind;
        item.duration_ms = a.duration_ms.value_or(0);
        if (!it.bed) {
            item.width = a.width;
            item.height = a.height;
        }
        item.imported_at = platform::now_rfc3339();
        pool.push_back(std::move(item));
    }
    // The last point at which a cancel takes effect; after it the project is written.
    if (cancelled()) return stopped();
    // With no beds the loop never reached k == A, so the music folder is made here and the project
    // has one either way.
    if (total == A)
        if (auto e = make_folder(music)) return Err{std::move(*e)};
    // Synced before the project file is written, so that a crash is less likely to leave a project
    // naming files whose folder entries were lost.
    if (media_made) sync_folder(media);
    if (total > A) sync_folder(music);

    project::Project project = build_project(req, std::move(pool), A);
    auto written = project::write_new_project_file(project_path, project);
    if (!written) {
        // Covers a project file that appeared after the check under the lock; it gets the same
        // answer as the earlier checks.
        if (written.error().kind == project::ProjectError::Kind::Io && written.error().code == EEXIST)
            return message(project_exists_text(project_path));
        return message(written.error().write_text());
    }
    (void)project::touch_recent_project(app, project, project_path);
    // Sent only after the project file is written, with no item id and all items counted as
    // complete.
    emit_progress(app, BridgeProgress{m.event_id, "", 0, 0, total, total, true, std::nullopt, std::nullopt});
    return BridgePullResult{project_path.string(), project.id, total};
}

// Reaches every pull now running in this process and returns without waiting for them to stop.
// Pulls that take their mark later are not affected.
Unit bridge_cancel_pull() {
    g_pull_cancels.fetch_add(1);
    return Unit{};
}

}  // namespace vorn::bridge
