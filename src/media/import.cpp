#include "media/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "media/kinds.hpp"
#include "media/photo_header.hpp"
#include "media/probe_helper.hpp"
#include "media/probe.hpp"
#include "media/stream_clock.hpp"
#include "media/run.hpp"
#include "platform/ids.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text_rules.hpp"
#include "platform/utf8.hpp"

namespace vorn::media {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartMark = ".part";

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

// A photo or a video is only worth a place on the timeline when it has a picture to show.
MediaError no_picture(const std::string& shown_name) { return MediaError::unreadable(shown_name, "no picture in it"); }

bool visual(const std::string& kind) { return kind == kPhoto || kind == kVideo; }

// A clip whose length is known to be nothing has no frames; one of unknown length (a WebM
// written live carries none) gets the benefit of the doubt.
bool has_picture(const ParsedProbe& p, const std::string& kind) {
    if (!p.probe.width || !p.probe.height || *p.probe.width == 0 || *p.probe.height == 0) return false;
    return kind != kVideo || !p.probe.duration_sec || p.duration_ms > 0;
}

// Probes a file of a known kind and answers the entry's failure. A photo or video with
// no picture to decode (ffprobe cannot read it, or answers a 0x0 picture or a clip of no frames)
// is refused by the name the user knows (`shown_name`). A plain JPEG or PNG is answered from its
// header, as ffprobe would answer it, unless the user chose the probe program.
Result<ParsedProbe, MediaError> probe_kind(const fs::path& path, const std::string& kind,
                                           const std::string& shown_name) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return Err{MediaError::empty()};
    // What a picture's header says it costs to decode is weighed before anything reads it.
    if (auto refused = picture_budget_reason(path)) return Err{MediaError::about(shown_name, std::move(*refused))};
    std::optional<nlohmann::json> answer;
    if (kind == kPhoto && !platform::raw_env("VORN_FFPROBE")) answer = photo_header_probe(path);
    if (!answer) {
        auto out = run_ffprobe(path);
        if (!out && (out.error().kind == MediaError::Kind::Message || out.error().kind == MediaError::Kind::Empty)) {
            // The prober's own sentence ("… claims a picture too large to read"), naming the
            // file by the user's name rather than the media folder's.
            MediaError e = std::move(out).error();
            if (!e.name.empty()) e.name = shown_name;
            return Err{std::move(e)};
        }
        if (!out) {
            const std::string why = probe_reason(out.error(), path);
            // Without a prober nothing can be read: that is no fault of the file.
            if (visual(kind) && !out.error().not_started) return Err{no_picture(shown_name)};
            return Err{MediaError::probe_failed(why.empty() ? "no probe output" : "no probe output (" + why + ")")};
        }
        answer = std::move(out).value();
    }
    auto parsed = parse_probe_output(*answer, kind);
    if (visual(kind) && !has_picture(parsed, kind)) return Err{no_picture(shown_name)};
    // ffmpeg and the page stand a JPEG up by its EXIF orientation, which ffprobe leaves unsaid:
    // the record says how the photo is seen.
    if (kind == kPhoto && !parsed.probe.rotation) parsed.probe.rotation = photo_display_rotation(path);
    // The window's player counts a transport stream from its clock, the render from its start.
    if (parsed.probe.format == "mpegts") parsed.probe.clock_start = first_clock_reference(path);
    return parsed;
}

// A file being written into the media folder: a hidden name beside its final one, held under an
// open-file-description lock for as long as it is written, so that a sweep can tell a live
// writer's file from one left by a killed process.
struct HeldTemp {
    int fd = -1;
    fs::path path;
    HeldTemp() = default;
    HeldTemp(const HeldTemp&) = delete;
    HeldTemp& operator=(const HeldTemp&) = delete;
    HeldTemp(HeldTemp&& o) noexcept : fd(std::exchange(o.fd, -1)), path(std::move(o.path)) {}
    // Closing releases the lock; a temporary still named here was not finished and goes.
    ~HeldTemp() {
        if (fd < 0) return;
        if (!path.empty()) ::unlink(path.c_str());
        ::close(fd);
    }
};

bool lock_whole(int fd, bool wait) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Whether fd is still the file named `path` (a sweep may have removed it before it was locked).
bool still_named(int fd, const fs::path& path) {
    struct stat a {
    }, b{};
    return ::fstat(fd, &a) == 0 && a.st_nlink > 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// ".<final name>.<8 hex>.part" (+ `tail`) beside `final_path`, created, locked and empty.
Result<HeldTemp, MediaError> locked_temp(const fs::path& final_path, const std::string& tail = {}) {
    for (int tries = 0; tries < 16; ++tries) {
        HeldTemp t;
        t.path = final_path.parent_path() /
                 ("." + final_path.filename().string() + "." + platform::new_uuid_v4().substr(0, 8) + kPartMark + tail);
        t.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (t.fd < 0) {
            int e = errno;
            t.path.clear();
            if (e == EEXIST) continue;
            return Err{MediaError::io_errno(e)};
        }
        if (!lock_whole(t.fd, true)) {
            // A file system without such locks (some network shares): written unlocked, and
            // the sweep, unable to lock it either, leaves it be.
            int e = errno;
            if (e != ENOLCK && e != EINVAL && e != EOPNOTSUPP && e != ENOSYS) return Err{MediaError::io_errno(e)};
        }
        if (still_named(t.fd, t.path)) return t;
        t.path.clear();  // swept between its making and its lock: not ours to unlink any more
    }
    return Err{MediaError::io_errno(EEXIST)};
}

// Gives the finished temporary its final name, never replacing a file there.
Status<MediaError> publish(HeldTemp& t, const fs::path& final_path) {
    if (::renameat2(AT_FDCWD, t.path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        if (e != EINVAL && e != ENOSYS) return Err{MediaError::io_errno(e)};
        // A file system without the flag: a second name, then the temporary one goes.
        if (::link(t.path.c_str(), final_path.c_str()) != 0) return Err{MediaError::io_errno(errno)};
        ::unlink(t.path.c_str());
    }
    t.path.clear();
    return ok_unit();
}

Status<MediaError> write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return Err{MediaError::io_errno(errno)};
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return ok_unit();
}

// Copies src to dst (which must not exist) with the source's times, so capture order survives a
// copy across file systems. The bytes go to a hidden, locked temporary first and take dst's name
// only when whole: a copy that fails or is killed midway leaves no file under a real name.
Status<MediaError> copy_keeping_times(const fs::path& src, const fs::path& dst) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Err{MediaError::io_errno(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    auto temp = locked_temp(dst);
    if (!temp) return Err{std::move(temp).error()};
    HeldTemp t = std::move(temp).value();
    // The kernel copies without a round trip through this process where it can; where it can't
    // (another kind of file system), plain reads and writes go on from where it stopped.
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, t.fd, nullptr, 8 << 20, 0);
        if (n > 0) continue;
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
            return Err{MediaError::io_errno(errno)};
        std::vector<char> buf(1 << 20);
        for (;;) {
            ssize_t r = ::read(in, buf.data(), buf.size());
            if (r < 0) {
                if (errno == EINTR) continue;
                return Err{MediaError::io_errno(errno)};
            }
            if (r == 0) break;
            auto w = write_all(t.fd, buf.data(), static_cast<std::size_t>(r));
            if (!w) return w;
        }
        break;
    }
    struct stat st {};
    if (::fstat(in, &st) == 0) {
        timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(t.fd, times);
    }
    if (::fdatasync(t.fd) != 0) return Err{MediaError::io_errno(errno)};
    return publish(t, dst);
}

bool is_heif(const fs::path& p) {
    const std::string ext = platform::lower_extension(p);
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

namespace {

// Big-endian readers over a bounded buffer.
std::uint32_t be(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The body of a HEIF file's 'meta' box, at most 1 MiB of it; empty when there is none.
std::string read_heif_meta(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::string meta;
    off_t at = 0;
    for (int boxes = 0; boxes < 64 && meta.empty(); ++boxes) {
        unsigned char h[16];
        if (::pread(fd, h, 16, at) < 8) break;
        std::uint64_t size = std::uint64_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
        std::string type(reinterpret_cast<char*>(h + 4), 4);
        int head = 8;
        if (size == 1) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
            head = 16;
        }
        if (size < static_cast<std::uint64_t>(head)) break;
        if (type == "meta") {
            if (size > (1u << 20)) break;
            meta.resize(size - head);
            if (::pread(fd, meta.data(), meta.size(), at + head) != static_cast<ssize_t>(meta.size())) meta.clear();
            break;
        }
        at += static_cast<off_t>(size);
    }
    ::close(fd);
    return meta;
}

using Boxes = std::vector<std::tuple<std::string, std::size_t, std::size_t>>;

// Children of a box body [from, to) of `meta`: type, body start, body end.
Boxes child_boxes(const std::string& meta, std::size_t from, std::size_t to) {
    Boxes out;
    while (from + 8 <= to && to <= meta.size()) {
        std::size_t size = be(meta, from, 4);
        if (size < 8 || from + size > to) break;
        out.emplace_back(meta.substr(from + 4, 4), from + 8, from + size);
        from += size;
    }
    return out;
}

// The primary item's id ('pitm'), or 0.
std::uint32_t heif_primary_id(const std::string& meta, const Boxes& top) {
    for (auto& [type, b, e] : top)
        if (type == "pitm" && e - b >= 6)
            return meta[b] == 0 ? be(meta, b + 4, 2) : (e - b >= 8 ? be(meta, b + 4, 4) : 0);
    return 0;
}

// Where heif-convert puts the primary picture among those it writes (1 for "<out>-1.jpg"): it
// writes every top-level picture in the order of their ids, leaving out hidden ones,
// thumbnails and auxiliary pictures (depth, alpha). None when the boxes can't be followed.
std::optional<std::size_t> heif_primary_index(const fs::path& path) {
    const std::string meta = read_heif_meta(path);
    if (meta.size() < 4) return std::nullopt;
    const auto top = child_boxes(meta, 4, meta.size());  // a full box: version and flags first
    const std::uint32_t primary = heif_primary_id(meta, top);
    static const std::set<std::string> kImageTypes = {"hvc1", "grid", "iden", "iovl", "av01",
                                                      "unci", "vvc1", "jpeg", "j2k1", "mski"};
    std::set<std::uint32_t> images, others;
    for (auto& [type, b, e] : top) {
        if (type == "iinf" && e - b >= 6) {
            const std::size_t first = b + (meta[b] == 0 ? 6 : 8);
            for (auto& [t2, b2, e2] : child_boxes(meta, first, e)) {
                if (t2 != "infe" || e2 - b2 < 4) continue;
                const int version = static_cast<unsigned char>(meta[b2]);
                if (version < 2) continue;
                const bool hidden = be(meta, b2, 4) & 1;
                const std::size_t id_bytes = version == 2 ? 2 : 4;
                if (b2 + 4 + id_bytes + 2 + 4 > e2) continue;
                const std::uint32_t id = be(meta, b2 + 4, static_cast<int>(id_bytes));
                const std::string item_type = meta.substr(b2 + 4 + id_bytes + 2, 4);
                if (kImageTypes.count(item_type) && !hidden) images.insert(id);
            }
        }
        if (type == "iref" && e - b >= 4) {
            const std::size_t id_bytes = meta[b] == 0 ? 2 : 4;
            for (auto& [t2, b2, e2] : child_boxes(meta, b + 4, e))
                if ((t2 == "thmb" || t2 == "auxl") && b2 + id_bytes <= e2)
                    others.insert(be(meta, b2, static_cast<int>(id_bytes)));
        }
    }
    std::size_t index = 0;
    for (std::uint32_t id : images) {
        if (others.count(id)) continue;
        ++index;
        if (id == primary) return index;
    }
    return std::nullopt;
}

// Whether the primary image of a HEIF file is rotated or mirrored by its own transform
// properties ('irot', 'imir'), which heif-convert applies as it decodes. Reads only the 'meta'
// box; anything it cannot follow counts as no transform.
bool heif_primary_transformed(const fs::path& path) {
    const std::string meta = read_heif_meta(path);
    if (meta.size() < 4) return false;
    auto children = [&](std::size_t from, std::size_t to) { return child_boxes(meta, from, to); };
    const auto top = children(4, meta.size());
    const std::uint32_t primary = heif_primary_id(meta, top);
    std::vector<std::string> props;  // property types in ipco order
    std::vector<std::uint32_t> primary_props;
    std::vector<std::pair<std::size_t, std::size_t>> ipmas;
    for (auto& [type, b, e] : top) {
        if (type != "iprp") continue;
        for (auto& [t2, b2, e2] : children(b, e)) {
            if (t2 == "ipco")
                for (auto& c : children(b2, e2)) props.push_back(std::get<0>(c));
            if (t2 == "ipma") ipmas.emplace_back(b2, e2);
        }
    }
    for (auto [b, e] : ipmas) {
        if (e - b < 8) continue;
        const int version = static_cast<unsigned char>(meta[b]);
        const bool wide = be(meta, b, 4) & 1;
        std::uint32_t entries = be(meta, b + 4, 4);
        std::size_t at2 = b + 8;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const int id_bytes = version < 1 ? 2 : 4;
            if (at2 + id_bytes + 1 > e) break;
            std::uint32_t item = be(meta, at2, id_bytes);
            std::size_t n = static_cast<unsigned char>(meta[at2 + id_bytes]);
            at2 += id_bytes + 1;
            for (std::size_t k = 0; k < n && at2 + (wide ? 2 : 1) <= e; ++k) {
                std::uint32_t index = wide ? be(meta, at2, 2) & 0x7fff : be(meta, at2, 1) & 0x7f;
                at2 += wide ? 2 : 1;
                if (item == primary) primary_props.push_back(index);
            }
        }
    }
    for (std::uint32_t index : primary_props)
        if (index >= 1 && index <= props.size() && (props[index - 1] == "irot" || props[index - 1] == "imir"))
            return true;
    return false;
}

// Sets the EXIF orientation of a JPEG to 1 (as stored), in place, where it says otherwise.
void reset_jpeg_orientation(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    std::string head(256 * 1024, '\0');
    ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::size_t at = 2;
    if (head.size() < 4 || static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0xD8) {
        ::close(fd);
        return;
    }
    while (at + 4 <= head.size() && static_cast<unsigned char>(head[at]) == 0xFF) {
        const unsigned marker = static_cast<unsigned char>(head[at + 1]);
        const std::size_t len = be(head, at + 2, 2);
        if (marker == 0xDA || len < 2 || at + 2 + len > head.size()) break;
        const std::size_t body = at + 4;
        if (marker == 0xE1 && len >= 2 + 6 + 8 && head.compare(body, 6, std::string("Exif\0\0", 6)) == 0) {
            const std::size_t tiff = body + 6, end = at + 2 + len;
            const bool le = head[tiff] == 'I';
            auto rd = [&](std::size_t p, int n) -> std::uint32_t {
                if (p + n > end) return 0;
                std::uint32_t v = 0;
                for (int i = 0; i < n; ++i)
                    v |= std::uint32_t(static_cast<unsigned char>(head[p + i])) << (8 * (le ? i : n - 1 - i));
                return v;
            };
            const std::size_t ifd = tiff + rd(tiff + 4, 4);
            const std::uint32_t count = rd(ifd, 2);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::size_t entry = ifd + 2 + 12 * i;
                if (entry + 12 > end) break;
                if (rd(entry, 2) == 0x0112 && rd(entry + 2, 2) == 3 && rd(entry + 8, 2) != 1) {
                    const char one[2] = {le ? '\1' : '\0', le ? '\0' : '\1'};
                    (void)!::pwrite(fd, one, 2, static_cast<off_t>(entry + 8));
                }
            }
        }
        at += 2 + len;
    }
    ::close(fd);
}

}  // namespace

Result<fs::path, MediaError> heif_to_jpeg(const fs::path& src, const fs::path& jpeg, const std::string& shown_name) {
    // The size its properties state is weighed before the converter decodes any of it.
    if (auto refused = picture_budget_reason(src)) return Err{MediaError::about(shown_name, std::move(*refused))};
    std::string prog = program_from_env("VORN_HEIF_CONVERT", "heif-convert");
    auto limit = child_limits().probe;
    // heif-convert picks its encoder by the name's suffix: the temporary ends in ".jpg".
    auto temp = locked_temp(jpeg, ".jpg");
    if (!temp) return Err{std::move(temp).error()};
    HeldTemp t = std::move(temp).value();
    // A file of several pictures is written as "<temporary>-1.jpg", "-2.jpg" and so on: one is
    // taken, and none of them is ever left behind.
    const fs::path numbered_base = fs::path(t.path).replace_extension();
    auto numbered = [&](std::size_t n) {
        fs::path p = numbered_base;
        p += "-" + std::to_string(n) + ".jpg";
        return p;
    };
    struct Sweep {
        std::function<fs::path(std::size_t)> name;
        // Numbered from 1 without a gap, but for the one taken.
        ~Sweep() {
            struct stat st {};
            for (std::size_t n = 1; n <= 4096; ++n)
                if (::unlink(name(n).c_str()) != 0 && errno == ENOENT && ::lstat(name(n + 1).c_str(), &st) != 0) break;
        }
    } sweep{numbered};
    platform::SpawnOptions opts;
    opts.address_space_limit = kThumbAddressSpace;
    auto run = platform::run_capture(prog, {"-q", "90", plain_arg(src), plain_arg(t.path)}, opts, limit);
    if (!run)
        return Err{MediaError::unreadable(
            shown_name, "HEIC/HEIF photos need heif-convert (package libheif-examples): " + run.error())};
    if (run->timed_out) return Err{MediaError::unreadable(shown_name, timeout_text("heif-convert", limit))};
    std::error_code ec;
    fs::path made = t.path;
    if (run->status.success() && fs::file_size(t.path, ec) == 0 && fs::exists(numbered(1), ec))
        made = numbered(heif_primary_index(src).value_or(1));
    const auto size = fs::file_size(made, ec);
    if (!run->status.success() || ec || size == 0)
        return Err{MediaError::unreadable(shown_name, "no picture heif-convert could decode")};
    // heif-convert turns the picture upright by the file's own transform and copies the EXIF
    // block as it is; an orientation left there would turn the JPEG a second time wherever it is
    // shown. Without a transform the EXIF orientation is the only one and stays.
    if (heif_primary_transformed(src)) reset_jpeg_orientation(made);
    if (::rename(made.c_str(), jpeg.c_str()) != 0) return Err{MediaError::io_errno(errno)};
    if (made == t.path) t.path.clear();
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

namespace {

const char* wire_kind(MediaError::Kind k) {
    switch (k) {
        case MediaError::Kind::Io: return "io";
        case MediaError::Kind::Json: return "json";
        case MediaError::Kind::ProbeFailed: return "probe_failed";
        case MediaError::Kind::Unsupported: return "unsupported";
        case MediaError::Kind::Empty: return "empty";
        case MediaError::Kind::Unreadable: return "unreadable";
        case MediaError::Kind::Message: break;
    }
    return "other";
}

void write_failure(json::Writer& w, const MediaError& e) {
    w.key("Err");
    w.string(e.write_text());
    w.key("kind");
    w.string(wire_kind(e.kind));
    if (e.kind == MediaError::Kind::Io && e.code != 0) {
        w.key("os_error");
        w.u64(static_cast<std::uint64_t>(e.code));
    }
    if (!e.name.empty()) {
        w.key("name");
        w.string(e.name);
    }
    // A plain sentence and an empty file say nothing past their own words.
    const bool plain = e.kind == MediaError::Kind::Empty || (e.kind == MediaError::Kind::Message && e.name.empty());
    if (!plain) {
        w.key("detail");
        w.string(e.kind == MediaError::Kind::Io && e.code != 0 ? std::string(std::strerror(e.code)) : e.message);
    }
}

}  // namespace

void write_json(json::Writer& w, const ImportAnswer& a) {
    w.begin_array();
    for (const auto& e : a.entries) {
        w.begin_object();
        if (e.ok()) {
            w.key("Ok");
            json::write_value(w, e.value());
        } else {
            write_failure(w, e.error());
        }
        w.end_object();
    }
    w.end_array();
}

void collect_media_files(const fs::path& folder, std::vector<fs::path>& out) {
    // Folders entered, by device and inode: a link back up the tree is walked once only.
    std::set<std::pair<dev_t, ino_t>> entered;
    struct stat st {};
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
            struct stat lst {};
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
    auto parsed = probe_kind(path, *kind, text_of(path.filename()));
    if (!parsed) return Err{std::move(parsed).error()};
    return make_item(platform::new_uuid_v4(), path, *kind, std::move(parsed).value());
}

namespace {

constexpr const char* kJournalMark = ".journal";

// ".import-<8 hex>.journal"
bool is_journal_name(std::string_view name) {
    return name.starts_with(".import-") && name.ends_with(kJournalMark) && name.size() > 16;
}

// The length of ".part-<n>.jpg" at the end of a converter's numbered output name, else 0.
std::size_t numbered_part_tail(std::string_view name) {
    if (!name.ends_with(".jpg")) return 0;
    std::string_view rest = name.substr(0, name.size() - 4);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[rest.size() - 1 - digits] >= '0' && rest[rest.size() - 1 - digits] <= '9')
        ++digits;
    rest.remove_suffix(digits);
    const std::string mark = std::string(kPartMark) + "-";
    if (digits == 0 || !rest.ends_with(mark)) return 0;
    return mark.size() + digits + 4;
}

}  // namespace

bool is_import_leftover_name(std::string_view name) {
    if (name.size() < 2 || name[0] != '.') return false;
    return name.ends_with(kPartMark) || name.ends_with(std::string(kPartMark) + ".jpg") || numbered_part_tail(name) ||
           is_journal_name(name);
}

namespace {

// A plain name inside the media folder: nothing a journal says can reach beyond it.
bool plain_name(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

// One file an import placed (or was about to place), as its journal lists it.
struct Placed {
    std::string id, target, jpeg;  // names in the media folder; jpeg empty unless converted
    std::string source;            // the source's path
    std::int64_t size = 0, mtime_ns = 0;
};

std::int64_t mtime_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::vector<Placed> read_journal(int fd) {
    std::string text;
    char buf[8192];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > (16u << 20)) break;
        text.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    std::vector<Placed> out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t nl = text.find('\n', from);
        if (nl == std::string::npos) break;  // a line cut short by a kill names nothing placed yet
        try {
            auto j = nlohmann::json::parse(text.substr(from, nl - from));
            Placed p{j.at("id").get<std::string>(),    j.at("target").get<std::string>(),
                     j.at("jpeg").get<std::string>(),  j.at("source").get<std::string>(),
                     j.at("size").get<std::int64_t>(), j.at("mtime_ns").get<std::int64_t>()};
            if (plain_name(p.target) && (p.jpeg.empty() || plain_name(p.jpeg))) out.push_back(std::move(p));
        } catch (const nlohmann::json::exception&) {
        }
        from = nl + 1;
    }
    return out;
}

// The journals in a media folder whose imports are gone (no live import holds them locked),
// each opened and locked now, so that no other sweep or import takes them meanwhile.
struct StaleJournal {
    int fd = -1;
    fs::path path;
    std::vector<Placed> placed;
};
std::vector<StaleJournal> take_stale_journals(const fs::path& folder) {
    std::vector<StaleJournal> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_journal_name(it->path().filename().string())) continue;
        int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !lock_whole(fd, false) || !still_named(fd, it->path())) {
            ::close(fd);
            continue;
        }
        out.push_back({fd, it->path(), read_journal(fd)});
    }
    return out;
}

// Removes what stale journals list (but `kept` names) and then the journals themselves.
std::size_t drop_stale_journals(const fs::path& folder, std::vector<StaleJournal>& journals,
                                const std::set<std::string>& kept) {
    std::size_t removed = 0;
    auto drop = [&](const std::string& name) {
        if (name.empty() || kept.count(name)) return;
        struct stat st {};
        const fs::path p = folder / name;
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(p.c_str()) == 0) ++removed;
    };
    for (auto& j : journals) {
        for (const auto& p : j.placed) {
            // A converted photo is named by its picture; its original goes with it, or stays.
            if (kept.count(p.target) || (!p.jpeg.empty() && kept.count(p.jpeg))) continue;
            drop(p.target);
            drop(p.jpeg);
        }
        ::unlink(j.path.c_str());
        ::close(j.fd);
        j.fd = -1;
    }
    journals.clear();
    return removed;
}

// Journals of imports that have answered, still held (locked) by this process until a save of
// their project names what they placed: a kill before that save leaves them to the next open,
// which removes what no project names, or to the next import, which takes it over.
struct AnsweredJournal {
    int fd = -1;
    fs::path path;
};
std::mutex g_answered_mu;
std::vector<AnsweredJournal>& answered_journals() {
    static std::vector<AnsweredJournal> v;
    return v;
}

// The journal of a running import: before a file is placed in the media folder, a line naming
// it is written and flushed, so that whatever a killed import placed can be found and removed.
class Journal {
public:
    explicit Journal(fs::path folder) : folder_(std::move(folder)) {}
    ~Journal() {
        if (fd_ < 0) return;
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The import answered: what it placed is the page's to name in the project, and until a save
    // does so the journal stays, held. An import that placed nothing leaves none.
    void keep_until_saved(bool placed_any) {
        std::lock_guard lk(mu_);
        if (fd_ < 0 || !placed_any) return;
        std::lock_guard ak(g_answered_mu);
        answered_journals().push_back({std::exchange(fd_, -1), path_});
    }

    void add(const Placed& p) {
        std::string line = nlohmann::json{{"id", p.id},         {"target", p.target}, {"jpeg", p.jpeg},
                                          {"source", p.source}, {"size", p.size},     {"mtime_ns", p.mtime_ns}}
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
        std::lock_guard lk(mu_);
        if (fd_ < 0 && !open_locked()) return;
        (void)write_all(fd_, line.data(), line.size());
        ::fdatasync(fd_);
    }

private:
    // Made with the first file placed, in the media folder that file made.
    bool open_locked() {
        for (int tries = 0; tries < 16 && fd_ < 0; ++tries) {
            path_ = folder_ / (".import-" + platform::new_uuid_v4().substr(0, 8) + kJournalMark);
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_APPEND, 0644);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ >= 0 && !lock_whole(fd_, true)) {
            // Without locks (some network shares) no sweep could tell it from a dead import's.
            ::close(fd_);
            ::unlink(path_.c_str());
            fd_ = -1;
        }
        return fd_ >= 0;
    }

    fs::path folder_;
    int fd_ = -1;
    fs::path path_;
    std::mutex mu_;
};

// What a running import knows of the media folder: its journal and the whole copies that a
// killed import left, which a file imported again takes over instead of being copied twice.
struct ImportRun {
    explicit ImportRun(const fs::path& media) : folder(media), journal(media) {}
    fs::path folder;
    Journal journal;
    std::vector<StaleJournal> stale;
    std::mutex mu;
    std::set<std::string> adopted;  // targets taken over

    // A whole copy of `src` (as it is now) left by a killed import, taken over once.
    std::optional<Placed> adopt(const fs::path& src, const struct stat& sst) {
        std::lock_guard lk(mu);
        for (const auto& j : stale)
            for (const auto& p : j.placed) {
                if (p.source != src.string() || p.size != sst.st_size || p.mtime_ns != mtime_ns(sst)) continue;
                if (adopted.count(p.target)) continue;
                struct stat tst {};
                const fs::path target = folder / p.target;
                if (::lstat(target.c_str(), &tst) != 0 || !S_ISREG(tst.st_mode) || tst.st_size != sst.st_size) continue;
                adopted.insert(p.target);
                if (!p.jpeg.empty()) adopted.insert(p.jpeg);
                return p;
            }
        return std::nullopt;
    }
};

}  // namespace

std::size_t remove_import_leftovers(const fs::path& project_path, const std::vector<std::string>& named) {
    std::size_t removed = remove_import_temporaries(project_path);
    auto folder = beside_project(project_path, ".media");
    if (!folder) return removed;
    // What the project names stays, whatever a journal says.
    std::set<std::string> kept;
    for (const auto& path : named)
        if (fs::path(path).parent_path() == *folder) kept.insert(fs::path(path).filename().string());
    auto stale = take_stale_journals(*folder);
    return removed + drop_stale_journals(*folder, stale, kept);
}

std::size_t remove_import_temporaries(const fs::path& project_path) {
    auto folder = beside_project(project_path, ".media");
    if (!folder) return 0;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec), end;
    if (ec) return 0;
    std::vector<fs::path> found;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (is_import_leftover_name(name) && !is_journal_name(name)) found.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const auto& p : found) {
        // A converter's numbered output belongs to the locked temporary it was named after: it
        // stays while that one's writer lives.
        const std::string name = p.filename().string();
        if (std::size_t tail = numbered_part_tail(name)) {
            fs::path base = p.parent_path() / (name.substr(0, name.size() - tail) + kPartMark + ".jpg");
            int bfd = ::open(base.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            bool live = bfd >= 0 && !lock_whole(bfd, false);
            if (bfd >= 0) ::close(bfd);
            if (live) continue;
        }
        // A temporary that a live import still writes is locked: the lock is not granted and it
        // stays. One whose writer is gone is locked here and removed under that lock.
        int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lock_whole(fd, false) && still_named(fd, p) &&
            ::unlink(p.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

std::size_t settle_import_journals(const fs::path& project_path, const std::vector<std::string>& named) {
    auto folder = beside_project(project_path, ".media");
    if (!folder) return 0;
    std::set<std::string> kept;
    for (const auto& path : named)
        if (fs::path(path).parent_path() == *folder) kept.insert(fs::path(path).filename().string());
    // Whether a line still names a file of the folder that no project names.
    auto open_line = [&](const Placed& p) {
        if (kept.count(p.target) || (!p.jpeg.empty() && kept.count(p.jpeg))) return false;
        for (const std::string* n : {&p.target, &p.jpeg}) {
            if (n->empty()) continue;
            struct stat st {};
            if (::lstat((*folder / *n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
        }
        return false;
    };
    // Rewrites a journal to its open lines; answers whether any are left.
    auto settle = [&](int fd, const fs::path& path) {
        std::string text;
        for (const auto& p : read_journal(fd)) {
            if (!open_line(p)) continue;
            text += nlohmann::json{{"id", p.id},         {"target", p.target}, {"jpeg", p.jpeg},
                                   {"source", p.source}, {"size", p.size},     {"mtime_ns", p.mtime_ns}}
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                    "\n";
        }
        if (text.empty()) {
            ::unlink(path.c_str());
            return false;
        }
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
            ::fdatasync(fd);
        return true;
    };
    std::size_t settled = 0;
    {
        std::lock_guard lk(g_answered_mu);
        auto& held = answered_journals();
        for (auto it = held.begin(); it != held.end();) {
            if (it->path.parent_path() != *folder || settle(it->fd, it->path)) {
                ++it;
                continue;
            }
            ::close(it->fd);
            it = held.erase(it);
            ++settled;
        }
    }
    // Journals that another process left (it answered and ended before this save) are settled the
    // same way, so that no later import takes over a file this project names.
    for (auto& j : take_stale_journals(*folder)) {
        if (!settle(j.fd, j.path)) ++settled;
        ::close(j.fd);
    }
    return settled;
}

namespace {

// Steps of one file after its progress event: place it in the media folder, probe the copy.
ImportEntry import_one(const fs::path& project_path, const fs::path& src, ImportRun* run) {
    auto kind = media_kind_for_path(src);
    if (!kind) return Err{MediaError::unsupported(text_of(src))};
    struct stat sst {};
    bool have_src = ::stat(src.c_str(), &sst) == 0;
    if (have_src && !S_ISREG(sst.st_mode)) return Err{MediaError::unsupported(text_of(src))};
    if (have_src && sst.st_size == 0) return Err{MediaError::empty()};

    auto folder = beside_project(project_path, ".media");
    std::error_code ec;
    if (!folder) return Err{MediaError::unsupported(text_of(project_path))};
    fs::create_directories(*folder, ec);
    if (ec || !fs::is_directory(*folder, ec)) {
        // The file is fine; the place it goes is not. Told by the file's name and the folder.
        const int code = ec ? ec.value() : EEXIST;
        const std::string shown_name = text_of(src.filename());
        const std::string where = "“" + text_of(*folder) + "”";
        struct stat fst {};
        if (::stat(folder->c_str(), &fst) == 0 && !S_ISDIR(fst.st_mode))
            return Err{MediaError::about(shown_name, "can't be placed in the project: its media folder " + where +
                                                         " is a file, not a folder — move that file away, or save "
                                                         "the project in another folder, and import again")};
        // A read-only disk, no space, no access: the page words these by the system's number.
        if (code != EEXIST && code != ENOTDIR) return Err{MediaError::io_errno(code)};
        return Err{MediaError::about(shown_name, "can't be placed in the project: its media folder " + where +
                                                     " could not be made (" + platform::os_error_text(code) +
                                                     ") — save the project in another folder and import again")};
    }

    // The file keeps the user's name; the id's first 8 hex digits keep it apart from a file of
    // the same name imported before. Should those clash too, the item takes another id.
    const bool heif = *kind == kPhoto && is_heif(src);
    const std::string shown = text_of(src.filename());
    std::string id;
    fs::path target, jpeg;
    std::error_code aec;
    const fs::path source = fs::absolute(src, aec);
    // A whole copy that a killed import made of this very file is taken over, not made again.
    std::optional<Placed> reused;
    if (run && have_src && *folder == run->folder) reused = run->adopt(source, sst);
    if (reused) {
        id = reused->id;
        target = *folder / reused->target;
        if (heif) jpeg = reused->jpeg.empty() ? fs::path(target).replace_extension(".jpg") : *folder / reused->jpeg;
    }
    for (int tries = 0; tries < 16 && !reused; ++tries) {
        id = platform::new_uuid_v4();
        target = *folder / imported_file_name(src.filename().string(), id);
        if (heif) jpeg = fs::path(target).replace_extension(".jpg");
        struct stat taken {};
        if (::lstat(target.c_str(), &taken) != 0 && (!heif || ::lstat(jpeg.c_str(), &taken) != 0)) break;
    }
    // Named in the journal before it exists: a kill from here on leaves nothing unlisted.
    if (run && *folder == run->folder)
        run->journal.add({id, target.filename().string(), heif ? jpeg.filename().string() : std::string(),
                          source.string(), have_src ? static_cast<std::int64_t>(sst.st_size) : 0,
                          have_src ? mtime_ns(sst) : 0});

    struct stat tst {};
    bool placed = !reused && ::lstat(target.c_str(), &tst) == 0 && have_src && S_ISREG(tst.st_mode) &&
                  tst.st_size == sst.st_size;
    if (!placed && !reused) {
        // linkat follows a symbolic source; linking the link itself would dangle when it is relative.
        if (::linkat(AT_FDCWD, src.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            auto copied = copy_keeping_times(src, target);
            if (!copied) return Err{std::move(copied).error()};
        }
    }
    // A file that failed leaves nothing of its own in the media folder (a copy may be large).
    auto failed = [&](MediaError e, const fs::path& also = {}) -> ImportEntry {
        std::error_code gone;
        if (!placed) fs::remove(target, gone);
        if (!also.empty()) fs::remove(also, gone);
        return Err{std::move(e)};
    };

    fs::path probed = target;
    if (heif) {
        auto converted = heif_to_jpeg(target, jpeg, shown);
        if (!converted) return failed(std::move(converted).error(), jpeg);
        probed = *converted;
        // The picture is the user's photo of that moment, not a file of the import's: it keeps
        // the source's times, which order the automatic build.
        if (have_src) {
            timespec times[2] = {sst.st_atim, sst.st_mtim};
            ::utimensat(AT_FDCWD, probed.c_str(), times, 0);
        }
    }
    auto parsed = probe_kind(probed, *kind, shown);
    if (!parsed) return failed(std::move(parsed).error(), probed == target ? fs::path() : probed);
    auto item = make_item(std::move(id), probed, *kind, std::move(parsed).value());
    if (heif) item.source_name = shown;
    return item;
}

constexpr const char* kEmptyFolderWhy = "it is a folder with no photos, videos or audio in it";

// The name of a path as the user gave it: its last component ("clip.mp4", "Ceremony" for a folder
// given with a slash at its end).
std::string shown_path_name(const fs::path& p) {
    fs::path name = p.filename();
    if (name.empty()) name = p.parent_path().filename();
    return name.empty() ? text_of(p) : text_of(name);
}

// Why a path given to the import leads to no file, when it is a link that does: one that leads
// nowhere, or round in a loop. None for everything else (a path that names nothing at all is
// left out, as it always was).
std::optional<MediaError> refusal_of_path(const fs::path& p) {
    struct stat lst {
    }, st{};
    if (::lstat(p.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return std::nullopt;
    if (::stat(p.c_str(), &st) == 0) return std::nullopt;
    const int e = errno;
    if (e == ELOOP) return MediaError::unreadable(shown_path_name(p), "it is a link that leads round in a loop");
    if (e == ENOENT || e == ENOTDIR)
        return MediaError::unreadable(shown_path_name(p), "it is a link to a file that is not there any more");
    return MediaError::unreadable(shown_path_name(p),
                                  "it is a link that can't be followed (" + platform::os_error_text(e) + ")");
}

unsigned worker_count(std::size_t files) {
    unsigned n = g_workers.load();
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(files, 1)));
}

// A file refused for want of space, which another file's copy beside it may have been taking.
bool refused_for_space(const ImportEntry& e) {
    return !e.ok() && e.error().kind == MediaError::Kind::Io && (e.error().code == ENOSPC || e.error().code == EDQUOT);
}

// Whether the disk that holds the media folder now has room for `src`'s bytes.
bool room_for(const fs::path& project_path, const fs::path& src) {
    auto folder = beside_project(project_path, ".media");
    struct stat sst {};
    struct statvfs vst {};
    if (!folder || ::stat(src.c_str(), &sst) != 0 || ::statvfs(folder->c_str(), &vst) != 0) return false;
    return static_cast<unsigned long long>(vst.f_bavail) * vst.f_frsize >= static_cast<unsigned long long>(sst.st_size);
}

}  // namespace

void set_import_workers(unsigned n) { g_workers.store(n); }

std::vector<ImportEntry> import_paths_into_project(AppHandle& app, const fs::path& project_path,
                                                   const std::vector<std::string>& paths) {
    std::vector<fs::path> files;
    // Paths given that lead to no file: each gets its entry at its place, naming it and why.
    std::map<std::size_t, MediaError> refused;
    for (const auto& p : paths) {
        fs::path path(p);
        if (auto why = refusal_of_path(path)) {
            refused.emplace(files.size(), std::move(*why));
            files.push_back(path);
            continue;
        }
        std::error_code ec;
        auto st = fs::status(path, ec);
        if (ec) continue;
        if (fs::is_directory(st)) {
            const std::size_t before = files.size();
            collect_media_files(path, files);
            if (files.size() == before) {
                refused.emplace(files.size(), MediaError::unreadable(shown_path_name(path), kEmptyFolderWhy));
                files.push_back(path);
            }
        } else if (fs::exists(st)) {
            files.push_back(path);
        }
    }

    const std::size_t total = files.size();
    // What a killed import left half-written goes before this one writes anything; the whole
    // copies it left wait to be taken over by the files imported again.
    std::unique_ptr<ImportRun> run;
    if (total > 0) {
        remove_import_temporaries(project_path);
        if (auto folder = beside_project(project_path, ".media")) {
            run = std::make_unique<ImportRun>(*folder);
            run->stale = take_stale_journals(*folder);
        }
    }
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
            if (auto r = refused.find(i); r != refused.end())
                slots[i].emplace(Err{r->second});
            else
                slots[i].emplace(import_one(project_path, files[i], run.get()));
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
        // Files copied side by side share the disk: one may have been refused for space that
        // another's failed copy held only until it was removed. With every copy ended, each such
        // file is placed again, in list order, where the disk now has room for it.
        for (std::size_t i = 0; i < total; ++i)
            if (refused_for_space(*slots[i]) && room_for(project_path, files[i]))
                slots[i].emplace(import_one(project_path, files[i], run.get()));
    }
    close_idle_probe_helpers();
    std::vector<ImportEntry> entries;
    entries.reserve(total);
    for (auto& s : slots) entries.push_back(std::move(*s));
    // Done: what the killed imports left and this one did not take over goes, then the journals.
    if (run) {
        drop_stale_journals(run->folder, run->stale, run->adopted);
        run->journal.keep_until_saved(std::any_of(entries.begin(), entries.end(),
                                                  [](const auto& e) { return e.ok(); }));
        run.reset();
    }
    return entries;
}

ImportAnswer media_import_paths(AppHandle& app, const std::string& project_path,
                                const std::vector<std::string>& paths) {
    if (platform::trim_unicode(project_path).empty()) return {{ImportEntry(Err{MediaError::message_text(kSaveFirst)})}};
    return {import_paths_into_project(app, project_path, paths)};
}

}  // namespace vorn::media
