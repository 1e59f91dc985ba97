#include "media/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "media/kinds.hpp"
#include "media/photo_header.hpp"
#include "media/probe_helper.hpp"
#include "media/probe.hpp"
#include "media/run.hpp"
#include "platform/ids.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace vorn::media {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveFirst = "Save the project first so imported media has a stable location.";

std::atomic<unsigned> g_workers{0};

std::string text_of(const fs::path& p) { return platform::lossy_utf8(p.string()); }

bool skipped_name(const std::string& name) { return name.empty() || name[0] == '.' || name == "node_modules"; }

// FIFOs, sockets and devices block or never end when read; they are never media.
bool special_file(mode_t m) { return S_ISFIFO(m) || S_ISSOCK(m) || S_ISCHR(m) || S_ISBLK(m); }

project::MediaPoolItem make_item(std::string id, const fs::path& path, std::string kind, ParsedProbe parsed) {
    project::MediaPoolItem item;
    item.id = std::move(id);
    item.path = text_of(path);
    item.kind = std::move(kind);
    item.duration_ms = parsed.duration_ms;
    item.width = parsed.probe.width;
    item.height = parsed.probe.height;
    item.probe = std::move(parsed.probe);
    item.imported_at = platform::now_rfc3339();
    return item;
}

// ffprobe's own words for a failed probe, in a line: the first line it wrote, without the
// "[demuxer @ 0x…] " tag and the file's name, e.g. "moov atom not found".
std::string probe_reason(const MediaError& e, const fs::path& path) {
    std::string text = e.message;
    if (e.kind == MediaError::Kind::Json) return "its answer could not be read: " + text;
    const std::string named = file_url(path) + ": ";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line[0] == '[') {
            auto close = line.find("] ");
            if (close != std::string::npos && line.find(" @ ") < close) line.erase(0, close + 2);
        }
        if (line.rfind(named, 0) == 0) line.erase(0, named.size());
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line.size() > 200) line = platform::lossy_utf8(line.substr(0, 200)) + "…";
        return line;
    }
    return {};
}

// Probes a file of a known kind: an unreadable photo still gives an item, anything else fails.
// A plain JPEG or PNG is answered from its header, as ffprobe would answer it, unless the user
// chose the probe program.
Result<ParsedProbe, MediaError> probe_kind(const fs::path& path, const std::string& kind) {
    if (kind == kPhoto && !platform::raw_env("VORN_FFPROBE")) {
        if (auto header = photo_header_probe(path)) return parse_probe_output(*header, kind);
    }
    auto out = run_ffprobe(path);
    if (!out) {
        if (kind == kPhoto) {
            ParsedProbe none;
            none.duration_ms = 2500;
            return none;
        }
        const std::string why = probe_reason(out.error(), path);
        return Err{MediaError::probe_failed(why.empty() ? "no probe output" : "no probe output (" + why + ")")};
    }
    return parse_probe_output(*out, kind);
}

// Copies src to dst (replacing it) with the source's times, so capture order survives a copy
// across file systems; a copy that fails midway leaves nothing behind.
Status<std::string> copy_keeping_times(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        int e = ec.value();
        std::error_code ignored;
        // An existing file that was not replaced is not ours to remove.
        if (e != EEXIST) fs::remove(dst, ignored);
        return err(platform::os_error_text(e));
    }
    struct stat st{};
    if (::stat(src.c_str(), &st) == 0) {
        timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, dst.c_str(), times, 0);
    }
    return ok_unit();
}

bool is_heif(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".heic" || ext == ".heif";
}

}  // namespace

std::string imported_file_name(std::string_view source_name, std::string_view id) {
    std::string name = platform::lossy_utf8(source_name);
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    // No hidden files in the media folder, and no control characters in a name the user reads.
    auto first = stem.find_first_not_of('.');
    stem.erase(0, first == std::string::npos ? stem.size() : first);
    for (char& c : stem)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    if (stem.size() > kMaxImportedStemBytes) {
        std::size_t cut = kMaxImportedStemBytes;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    std::string hex(id.substr(0, 8));
    return (stem.empty() ? hex : stem + "-" + hex) + ext;
}

Result<fs::path, MediaError> heif_to_jpeg(const fs::path& src, const fs::path& jpeg) {
    std::string prog = program_from_env("VORN_HEIF_CONVERT", "heif-convert");
    auto limit = child_limits().probe;
    fs::path tmp = jpeg;
    tmp += ".part-" + platform::new_uuid_v4() + ".jpg";
    auto run = platform::run_capture(prog, {"-q", "90", plain_arg(src), plain_arg(tmp)}, "/dev/null", limit);
    std::error_code ec;
    if (!run) {
        return Err{MediaError::probe_failed("HEIC/HEIF photos need heif-convert (package libheif-examples): spawn: " +
                                            run.error())};
    }
    if (run->timed_out || !run->status.success() || fs::file_size(tmp, ec) == 0 || ec) {
        fs::remove(tmp, ec);
        if (run->timed_out) return Err{MediaError::probe_failed(timeout_text("heif-convert", limit))};
        return Err{MediaError::probe_failed("heif-convert could not read " + text_of(src))};
    }
    fs::rename(tmp, jpeg, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return Err{MediaError::io(platform::os_error_text(ec.value()))};
    }
    return jpeg;
}

void write_json(json::Writer& w, const ImportProgress& p) {
    w.begin_object();
    w.key("current");
    w.u64(p.current);
    w.key("total");
    w.u64(p.total);
    w.key("filename");
    w.string(p.filename);
    w.end_object();
}

void write_json(json::Writer& w, const ImportAnswer& a) {
    w.begin_array();
    for (const auto& e : a.entries) {
        w.begin_object();
        if (e.ok()) {
            w.key("Ok");
            json::write_value(w, e.value());
        } else {
            w.key("Err");
            w.string(e.error());
        }
        w.end_object();
    }
    w.end_array();
}

void collect_media_files(const fs::path& folder, std::vector<fs::path>& out) {
    // Folders entered, by device and inode: a link back up the tree is walked once only.
    std::set<std::pair<dev_t, ino_t>> entered;
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    entered.insert({st.st_dev, st.st_ino});

    struct Level {
        fs::directory_iterator it;
    };
    std::vector<Level> stack;
    std::error_code ec;
    fs::directory_iterator first(folder, ec);
    if (ec) return;
    stack.push_back({std::move(first)});
    while (!stack.empty()) {
        auto& it = stack.back().it;
        if (it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        fs::path path = it->path();
        it.increment(ec);
        if (ec) {
            // An entry that cannot be read ends this folder's listing, not the walk.
            it = fs::directory_iterator();
            ec.clear();
        }
        std::string name = platform::lossy_utf8(path.filename().string());
        if (skipped_name(name)) continue;
        bool have = ::stat(path.c_str(), &st) == 0;
        if (have && S_ISDIR(st.st_mode)) {
            // A link to a folder is not entered: an absolute one could lead anywhere on the disk.
            struct stat lst{};
            if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) continue;
            if (!entered.insert({st.st_dev, st.st_ino}).second) continue;
            fs::directory_iterator sub(path, ec);
            if (ec) {
                ec.clear();
                continue;
            }
            stack.push_back({std::move(sub)});
            continue;
        }
        if (have && special_file(st.st_mode)) continue;
        if (media_kind_for_path(path)) out.push_back(path);
    }
}

Result<project::MediaPoolItem, MediaError> probe_media_item(const fs::path& path) {
    auto kind = media_kind_for_path(path);
    if (!kind) return Err{MediaError::unsupported(text_of(path))};
    auto parsed = probe_kind(path, *kind);
    if (!parsed) return Err{std::move(parsed).error()};
    return make_item(platform::new_uuid_v4(), path, *kind, std::move(parsed).value());
}

namespace {

// Steps of one file after its progress event: place it in the media folder, probe the copy.
ImportEntry import_one(const fs::path& project_path, const fs::path& src) {
    auto kind = media_kind_for_path(src);
    if (!kind) return Err{MediaError::unsupported(text_of(src)).write_text()};
    struct stat sst{};
    bool have_src = ::stat(src.c_str(), &sst) == 0;
    if (have_src && !S_ISREG(sst.st_mode)) return Err{MediaError::unsupported(text_of(src)).write_text()};

    auto folder = beside_project(project_path, ".media");
    std::error_code ec;
    if (!folder) return Err{MediaError::unsupported(text_of(project_path)).write_text()};
    fs::create_directories(*folder, ec);
    if (ec || !fs::is_directory(*folder, ec)) return Err{MediaError::unsupported(text_of(project_path)).write_text()};

    // The file keeps the user's name; the id's first 8 hex digits keep it apart from a file of
    // the same name imported before. Should those clash too, the item takes another id.
    const bool heif = *kind == kPhoto && is_heif(src);
    std::string id;
    fs::path target, jpeg;
    for (int tries = 0; tries < 16; ++tries) {
        id = platform::new_uuid_v4();
        target = *folder / imported_file_name(src.filename().string(), id);
        if (heif) jpeg = fs::path(target).replace_extension(".jpg");
        struct stat taken{};
        if (::lstat(target.c_str(), &taken) != 0 && (!heif || ::lstat(jpeg.c_str(), &taken) != 0)) break;
    }

    struct stat tst{};
    bool placed = ::lstat(target.c_str(), &tst) == 0 && have_src && S_ISREG(tst.st_mode) && tst.st_size == sst.st_size;
    if (!placed) {
        // linkat follows a symbolic source; linking the link itself would dangle when it is relative.
        if (::linkat(AT_FDCWD, src.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            auto copied = copy_keeping_times(src, target);
            if (!copied) return Err{MediaError::io(copied.error()).write_text()};
        }
    }
    // A file that failed leaves nothing of its own in the media folder (a copy may be large).
    auto failed = [&](std::string text, const fs::path& also = {}) -> ImportEntry {
        std::error_code gone;
        if (!placed) fs::remove(target, gone);
        if (!also.empty()) fs::remove(also, gone);
        return Err{std::move(text)};
    };

    fs::path probed = target;
    if (heif) {
        auto converted = heif_to_jpeg(target, jpeg);
        if (!converted) return failed(converted.error().write_text(), jpeg);
        probed = *converted;
    }
    auto parsed = probe_kind(probed, *kind);
    if (!parsed) return failed(parsed.error().write_text(), probed == target ? fs::path() : probed);
    return make_item(std::move(id), probed, *kind, std::move(parsed).value());
}

unsigned worker_count(std::size_t files) {
    unsigned n = g_workers.load();
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(files, 1)));
}

}  // namespace

void set_import_workers(unsigned n) { g_workers.store(n); }

std::vector<ImportEntry> import_paths_into_project(AppHandle& app, const fs::path& project_path,
                                                   const std::vector<std::string>& paths) {
    std::vector<fs::path> files;
    for (const auto& p : paths) {
        fs::path path(p);
        std::error_code ec;
        auto st = fs::status(path, ec);
        if (ec) continue;
        if (fs::is_directory(st))
            collect_media_files(path, files);
        else if (fs::exists(st))
            files.push_back(path);
    }

    const std::size_t total = files.size();
    std::vector<std::optional<ImportEntry>> slots(total);
    std::mutex next_mu;
    std::size_t next = 0;
    auto worker = [&] {
        for (;;) {
            std::size_t i;
            {
                // Taking the next file and announcing it under one lock keeps events in list order.
                std::lock_guard lk(next_mu);
                if (next >= total) return;
                i = next++;
                ImportProgress ev{i + 1, total, platform::lossy_utf8(files[i].filename().string())};
                app.emit("media-import-progress", json::to_compact(ev));
            }
            slots[i].emplace(import_one(project_path, files[i]));
        }
    };
    unsigned n = worker_count(total);
    if (n <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        pool.reserve(n);
        for (unsigned k = 0; k < n; ++k) pool.emplace_back(worker);
        for (auto& t : pool) t.join();
    }
    close_idle_probe_helpers();
    std::vector<ImportEntry> entries;
    entries.reserve(total);
    for (auto& s : slots) entries.push_back(std::move(*s));
    return entries;
}

ImportAnswer media_import_paths(AppHandle& app, const std::string& project_path, const std::vector<std::string>& paths) {
    if (platform::trim_unicode(project_path).empty()) return {{ImportEntry(Err{std::string(kSaveFirst)})}};
    return {import_paths_into_project(app, project_path, paths)};
}

}  // namespace vorn::media
