#include "audio_beds/music_cache.hpp"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "api/download.hpp"
#include "api/error.hpp"
#include "api/text.hpp"
#include "audio_beds/catalog.hpp"
#include "platform/file_words.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"

namespace vorn::audio_beds {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtensions[] = {"m4a", "wav", "mp3", "ogg", "flac"};
constexpr std::size_t kMaxFileName = 255;

bool is_canonical_u32(std::string_view s) {
    if (s.empty() || s.size() > 10) return false;
    if (s.size() > 1 && s[0] == '0') return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v <= 0xFFFFFFFFull;
}

// One lock per cache file, so two calls for the same bed never write one partial file at once.
std::shared_ptr<std::mutex> target_lock(const std::string& key) {
    static std::mutex mu;
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    std::lock_guard lk(mu);
    for (auto it = locks.begin(); it != locks.end();) it = it->second.expired() ? locks.erase(it) : std::next(it);
    auto& slot = locks[key];
    auto m = slot.lock();
    if (!m) slot = m = std::make_shared<std::mutex>();
    return m;
}

// Deletes the bed's files of other versions and types; nothing else in the folder is touched.
void remove_other_versions(const fs::path& dir, std::string_view component, const fs::path& target,
                           const fs::path& partial) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return;
    std::vector<fs::path> doomed;  // listed first, deleted after, so the listing never shifts
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        if (p == target || p == partial || !is_bed_cache_name(p.filename().string(), component)) continue;
        std::error_code sec;
        auto st = fs::symlink_status(p, sec);
        if (!sec && !fs::is_directory(st)) doomed.push_back(p);
    }
    for (const auto& p : doomed) fs::remove(p, ec);
}

std::string path_text(const fs::path& p) { return api::to_utf8_lossy(p.string()); }

// “Golden Hour”, or the bed's id when the catalog gives it no name.
std::string bed_title(const AudioBedDetail& d) {
    std::string name = api::trim_unicode(d.name);
    return "\u201c" + (name.empty() ? d.id : name) + "\u201d";
}

// Decodes the whole downloaded file once. A file that ffmpeg cannot decode to its end (a cut or
// damaged download, a page of text in place of the audio) is answered as a sentence; none when it
// plays. A check that cannot run at all (no ffmpeg here) lets the file through: the render then
// names the missing program itself.
std::optional<std::string> damaged_bed_text(const fs::path& file, const AudioBedDetail& d) {
    const std::string program = platform::locate_ffmpeg();
    const auto limit = platform::child_limits().probe;
    auto run = platform::run_capture(program,
                                     {"-hide_banner", "-nostdin", "-v", "error", "-xerror", "-i",
                                      platform::file_url(file), "-map", "0:a:0", "-f", "null", "-"},
                                     "/dev/null", limit);
    if (!run) return std::nullopt;
    const std::string head = "The music bed " + bed_title(d) + " is damaged and can't be played \u2014 ";
    if (run->timed_out)
        return head + "it could not be decoded within " + std::to_string(limit.count() / 1000) +
               " s. Pick another bed or try again later.";
    if (run->status.success()) return std::nullopt;
    // ffmpeg's first words on it, without its "[mp3 @ 0x…] " tag and the cache file's own name.
    std::string why;
    const std::string named = platform::file_url(file) + ": ";
    std::size_t at = 0;
    while (why.empty() && at < run->err.size()) {
        std::size_t nl = run->err.find('\n', at);
        std::string line = run->err.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? run->err.size() : nl + 1;
        if (line.size() > 2 && line[0] == '[') {
            auto close = line.find("] ");
            if (close != std::string::npos && line.find(" @ ") < close) line.erase(0, close + 2);
        }
        if (line.rfind(named, 0) == 0) line.erase(0, named.size());
        if (line.find(file.filename().string()) != std::string::npos) continue;
        why = api::trim_unicode(line);
    }
    if (why.size() > 160) why = api::to_utf8_lossy(why.substr(0, 160)) + "\u2026";
    return head + "its download does not decode. Pick another bed or try again later." +
           (why.empty() ? "" : " (" + why + ")");
}

// A failed download of a bed, told by the bed's name; the backend client's sentence follows. A
// full disk keeps no partial file, so that other work can still save.
std::string download_failure_text(const api::ApiError& e, const AudioBedDetail& d, const fs::path& dir,
                                  const fs::path& partial) {
    const std::string detail = api::api_error_message(e);
    const std::string bed = "The music bed " + bed_title(d);
    if (e.is_gone()) return bed_gone_text(bed, e);
    const auto* io = std::get_if<api::IoFailure>(&e.v);
    if (io && !io->transfer) {
        const std::string folder = platform::quoted_name(dir.string(), platform::kFolderChars);
        if (io->code == ENOSPC || io->code == EDQUOT) {
            std::error_code ec;
            fs::remove(partial, ec);
            return "The disk that holds the music folder " + folder + " is full, so " + bed_title(d) +
                   " could not be saved \u2014 free some space and try again (" + detail + ")";
        }
        return bed + " could not be saved in the music folder " + folder + " (" + detail + ")";
    }
    return bed + " could not be downloaded \u2014 " + detail;
}

}  // namespace

Result<std::string, BedError> cache_bed(AppHandle& app, const std::string& bed_id) {
    auto detail = fetch_bed_detail(app, bed_id);
    if (!detail) {
        // Every failure names the bed as the catalog does; an expired sign-in stays the one
        // sentence that asks for a new sign-in.
        BedError e = std::move(detail).error();
        const std::string id = api::trim_unicode(bed_id);
        if (e.kind != BedError::Kind::SignInExpired && !e.named && !id.empty()) {
            e.text = bed_label(id) + " can't be fetched: " + e.text;
            e.named = true;
        }
        return Err{std::move(e)};
    }
    auto dir = music_cache_dir();
    if (!dir) return Err{BedError::other(std::move(dir).error())};
    std::error_code ec;
    // The default cache sits in the private data folder: that folder is made private first.
    if (auto data = platform::data_dir(); data && dir->parent_path() == data.value())
        (void)platform::ensure_private_dir(data.value());
    fs::create_directories(*dir, ec);  // a failure shows as a failure of the download

    auto name = cache_file_name(*detail);
    if (!name) return Err{BedError::other(std::move(name).error())};
    const fs::path target = *dir / *name;
    const fs::path partial = *dir / (*name + ".part");

    auto lock = target_lock(target.string());
    std::lock_guard lk(*lock);
    // Only a finished download is ever renamed to the target, so whatever is there is whole.
    if (fs::exists(target, ec)) return path_text(target);

    remove_other_versions(*dir, *file_name_component(detail->id), target, partial);

    // Resumes a partial file left by an interrupted call. A partial file the server can't
    // continue (it is already whole, or the bed changed under the same version) starts over once.
    auto got = api::download_to_file(detail->download_url, partial, std::nullopt, {});
    if (!got && got.error().is_status(416) && fs::file_size(partial, ec) > 0 && !ec) {
        fs::remove(partial, ec);
        got = api::download_to_file(detail->download_url, partial, std::nullopt, {});
    }
    if (!got) {
        BedError e = BedError::from_api(got.error());
        if (e.kind != BedError::Kind::SignInExpired)
            e = BedError::named_bed(download_failure_text(got.error(), *detail, *dir, partial));
        return Err{std::move(e)};
    }
    // Only a bed that plays takes its cache name; a damaged one is not kept at all, so the next
    // call fetches it afresh.
    if (auto damaged = damaged_bed_text(partial, *detail)) {
        fs::remove(partial, ec);
        return Err{BedError::named_bed(std::move(*damaged))};
    }
    fs::rename(partial, target, ec);
    if (ec) return Err{BedError::from_api(api::ApiError::io_errno(ec.value()))};
    return path_text(target);
}

Result<std::string> ensure_cached(AppHandle& app, const std::string& bed_id) {
    auto got = cache_bed(app, bed_id);
    if (!got) return err(std::move(got).error().text);
    return std::move(got).value();
}

Result<fs::path> music_cache_dir() {
    // Used exactly as set unless blank or not valid text.
    if (auto raw = platform::raw_env("VORN_MUSIC_CACHE")) return fs::path(*raw);
    auto data = platform::data_dir();
    if (!data) return err("Could not resolve music cache directory");
    return *data / "music";
}

std::string extension_for_mime(std::string_view mime_type) {
    auto semi = mime_type.find(';');
    std::string t = api::trim_unicode(semi == std::string_view::npos ? mime_type : mime_type.substr(0, semi));
    if (t == "audio/mp4" || t == "audio/aac" || t == "audio/x-m4a") return "m4a";
    if (t == "audio/wav" || t == "audio/wave" || t == "audio/x-wav") return "wav";
    if (t == "audio/mp3" || t == "audio/mpeg") return "mp3";
    if (t == "audio/ogg") return "ogg";
    if (t == "audio/flac" || t == "audio/x-flac") return "flac";
    return "m4a";
}

std::optional<std::string> file_name_component(std::string_view id) {
    if (id.empty()) return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size());
    for (unsigned char c : id) {
        if (c == '/' || c == '\\' || c == ':' || c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Result<std::string> cache_file_name(const AudioBedDetail& d) {
    auto component = file_name_component(d.id);
    if (!component) return err("The backend answered a bed without an id; it can't be cached.");
    std::string name = *component + "." + std::to_string(d.version) + "." + extension_for_mime(d.mime_type);
    // Room for the ".part" of the download too.
    if (name.size() + 5 > kMaxFileName)
        return err("The bed id \"" + d.id + "\" is too long to be used as a file name.");
    return name;
}

bool is_bed_cache_name(std::string_view name, std::string_view component) {
    if (name.size() <= component.size() + 1 || name.substr(0, component.size()) != component ||
        name[component.size()] != '.')
        return false;
    std::string_view rest = name.substr(component.size() + 1);
    auto dot = rest.find('.');
    if (dot == std::string_view::npos || !is_canonical_u32(rest.substr(0, dot))) return false;
    std::string_view ext = rest.substr(dot + 1);
    if (ext.size() > 5 && ext.substr(ext.size() - 5) == ".part") ext = ext.substr(0, ext.size() - 5);
    for (const char* known : kExtensions)
        if (ext == known) return true;
    return false;
}

}  // namespace vorn::audio_beds
