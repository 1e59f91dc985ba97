#include "media/photo_header.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "platform/text_rules.hpp"

namespace vorn::media {

namespace fs = std::filesystem;

namespace {

// Neither deflate nor a JPEG's entropy coding packs samples more than about a thousand to one.
constexpr std::uint64_t kMostPacked = 2000;

// ffmpeg settles the format on its first probe buffer of this many bytes.
constexpr std::uint64_t kProbeWindow = 2048;
// Beyond these the answer is left to ffprobe.
constexpr std::uint64_t kMaxFileBytes = 128ull << 20;
constexpr std::uint64_t kMaxHeaderBytes = 1ull << 20;
constexpr int kMaxSegments = 512;

// A regular file read in small exact pieces; anything else reads as empty.
class File {
public:
    explicit File(const fs::path& p) {
        // Non-blocking: a FIFO given as a photo must not hold the import up.
        fd_ = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::uint64_t size() const { return size_; }

    // Exactly n bytes at off, or false (also for a file that shrank since it was opened).
    bool read(std::uint64_t off, std::uint8_t* out, std::size_t n) const {
        if (off > size_ || n > size_ - off) return false;
        while (n > 0) {
            ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(off));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            off += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool read(std::uint64_t off, std::vector<std::uint8_t>& out, std::size_t n) const {
        out.resize(n);
        return read(off, out.data(), n);
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

unsigned be16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

struct Picture {
    std::uint32_t width = 0, height = 0;
    // The sample aspect ratio the decoder reads (JFIF density, pHYs), when both parts are positive.
    std::uint32_t sar_num = 0, sar_den = 0;
};

// ffmpeg's picture size check (its decoders report a refused size as no size at all), and ours.
bool sane_size(std::uint64_t w, std::uint64_t h) {
    return w > 0 && h > 0 && w <= INT_MAX && h <= INT_MAX && (w + 128) * (h + 128) < INT_MAX / 8 &&
           w * h <= kMaxPicturePixels;
}

// ---- JPEG ----

enum : unsigned {
    kSOF0 = 0xC0,
    kSOF1 = 0xC1,
    kSOF2 = 0xC2,
    kDHT = 0xC4,
    kEOI = 0xD9,
    kSOS = 0xDA,
    kDQT = 0xDB,
    kDRI = 0xDD,
    kAPP0 = 0xE0,
    kAPP15 = 0xEF,
    kCOM = 0xFE,
};

// ffmpeg's decoder finds markers by scanning for 0xFF and a byte C0..FE. Where it scans a
// segment instead of reading it (tables it skips while only looking for the size), such a pair
// inside would be taken for a marker and change what it reads.
bool holds_marker(const std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xFE) return true;
    return false;
}

// Quantisation tables exactly filling the segment, each of 8- or 16-bit non-zero entries.
bool valid_dqt(const std::vector<std::uint8_t>& p) {
    std::size_t i = 0;
    while (i < p.size()) {
        unsigned precision = p[i] >> 4, index = p[i] & 15;
        if (precision > 1 || index > 3) return false;
        std::size_t entry = precision + 1, need = 1 + 64 * entry;
        if (p.size() - i < need) return false;
        for (std::size_t k = 0; k < 64; ++k) {
            const std::uint8_t* e = &p[i + 1 + k * entry];
            if ((entry == 1 ? e[0] : be16(e)) == 0) return false;
        }
        i += need;
    }
    return !p.empty();
}

// Huffman tables exactly filling the segment, each a prefix code of 1 to 256 symbols.
bool valid_dht(const std::vector<std::uint8_t>& p) {
    std::size_t i = 0;
    while (i < p.size()) {
        if (p.size() - i < 17) return false;
        unsigned table_class = p[i] >> 4, index = p[i] & 15;
        if (table_class > 1 || index > 3) return false;
        std::uint32_t code = 0, symbols = 0;
        for (unsigned len = 1; len <= 16; ++len) {
            unsigned count = p[i + len];
            symbols += count;
            code += count;
            if (code > (1u << len)) return false;
            code <<= 1;
        }
        if (symbols == 0 || symbols > 256 || p.size() - i - 17 < symbols) return false;
        i += 17 + symbols;
    }
    return !p.empty();
}

// The size in a SOF0/1/2 segment (its bytes after the length) when ffmpeg reads it as given:
// 8-bit samples, 1, 3 or 4 components in samplings its decoder takes, a size it accepts.
std::optional<Picture> read_sof(const std::vector<std::uint8_t>& p, std::uint64_t file_size) {
    if (p.size() < 6) return std::nullopt;
    unsigned bits = p[0], h = be16(&p[1]), w = be16(&p[3]), nc = p[5];
    if (bits != 8 || (nc != 1 && nc != 3 && nc != 4) || p.size() != 6 + 3 * std::size_t{nc}) return std::nullopt;
    if (!sane_size(w, h)) return std::nullopt;
    // So large a picture in so small a file is refused as damaged.
    if (std::uint64_t{(w + 7) / 8} * ((h + 7) / 8) > file_size * 4) return std::nullopt;
    std::array<unsigned, 4> hv{};
    for (unsigned c = 0; c < nc; ++c) {
        if (p[6 + 3 * c + 2] > 3) return std::nullopt;  // quantisation table
        hv[c] = p[6 + 3 * c + 1];
    }
    bool taken = false;
    if (nc == 1) {
        taken = (hv[0] >> 4) >= 1 && (hv[0] >> 4) <= 2 && (hv[0] & 15) >= 1 && (hv[0] & 15) <= 2;
    } else if (nc == 3) {
        taken = hv[1] == 0x11 && hv[2] == 0x11 && (hv[0] == 0x11 || hv[0] == 0x21 || hv[0] == 0x12 || hv[0] == 0x22);
    } else {
        taken = hv == std::array<unsigned, 4>{0x11, 0x11, 0x11, 0x11} ||
                hv == std::array<unsigned, 4>{0x22, 0x11, 0x11, 0x22};
    }
    if (!taken) return std::nullopt;
    return Picture{w, h};
}

// A JPEG whose size ffprobe reports from its SOF and whose format is "image2": more than one
// probe buffer, no EOI marker within that buffer (else it counts as "jpeg_pipe"), an EOI at the
// end, and a marker sequence up to the first SOS that ffmpeg's decoder reads just as we do.
std::optional<Picture> jpeg_picture(const File& f) {
    const std::uint64_t size = f.size();
    if (size <= kProbeWindow || size > kMaxFileBytes) return std::nullopt;
    std::array<std::uint8_t, kProbeWindow> head{};
    if (!f.read(0, head.data(), head.size())) return std::nullopt;
    // FF D8 FF F7 opens JPEG-LS.
    if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] == 0xF7) return std::nullopt;
    for (std::size_t i = 0; i + 1 < head.size(); ++i)
        if (head[i] == 0xFF && head[i + 1] == kEOI) return std::nullopt;
    std::uint8_t tail[2];
    if (!f.read(size - 2, tail, 2) || tail[0] != 0xFF || tail[1] != kEOI) return std::nullopt;

    std::optional<Picture> picture;
    std::uint32_t sar_num = 0, sar_den = 0;  // the last JFIF density read wins
    std::vector<std::uint8_t> body;
    std::uint64_t pos = 2;
    for (int n = 0; n < kMaxSegments && pos <= kMaxHeaderBytes; ++n) {
        std::uint8_t m[4];
        if (!f.read(pos, m, 4) || m[0] != 0xFF) return std::nullopt;
        const unsigned marker = m[1], len = be16(&m[2]);
        // The segment and the marker after it lie inside the file.
        if (len < 2 || pos + 2 + len + 2 > size) return std::nullopt;
        const std::uint64_t at = pos + 4;
        const std::size_t body_len = len - 2;
        if (marker >= kAPP0 && marker <= kAPP15) {
            // Read whole by ffmpeg when it holds at least an id; a few ids it reads past.
            if (body_len < 4) return std::nullopt;
            std::uint8_t id[14] = {};
            if (!f.read(at, id, std::min<std::size_t>(body_len, sizeof id))) return std::nullopt;
            if (!std::memcmp(id, "AVI1", 4) || !std::memcmp(id, "LJIF", 4)) return std::nullopt;
            // A JFIF thumbnail is scanned for markers rather than skipped. The decoder knows a
            // JFIF header by its id alone, in any APPn.
            const bool jfif = !std::memcmp(id, "JFIF", 4);
            if (jfif && body_len >= 14 && id[12] && id[13]) return std::nullopt;
            // The density of a JFIF header is the picture's sample aspect ratio; zero is none.
            if (jfif && body_len >= 12) {
                sar_num = be16(id + 8);
                sar_den = be16(id + 10);
                if (sar_num == 0 || sar_den == 0) sar_num = sar_den = 0;
            }
        } else if (marker == kCOM) {
        } else if (marker == kDQT) {
            if (!f.read(at, body, body_len) || !valid_dqt(body)) return std::nullopt;
        } else if (marker == kDHT || marker == kDRI) {
            if (!f.read(pos + 2, body, len) || holds_marker(body)) return std::nullopt;
            body.erase(body.begin(), body.begin() + 2);
            if (marker == kDHT ? !valid_dht(body) : body.size() != 2) return std::nullopt;
        } else if (marker == kSOF0 || marker == kSOF1 || marker == kSOF2) {
            if (picture || !f.read(at, body, body_len)) return std::nullopt;
            picture = read_sof(body, size);
            if (!picture) return std::nullopt;
        } else if (marker == kSOS) {
            if (!picture || !f.read(at, body, body_len)) return std::nullopt;
            unsigned ns = body.empty() ? 0 : body[0];
            if (ns < 1 || ns > 4 || body_len != 4 + 2 * std::size_t{ns}) return std::nullopt;
            picture->sar_num = sar_num;
            picture->sar_den = sar_den;
            return picture;
        } else {
            return std::nullopt;
        }
        pos += 2 + len;
    }
    return std::nullopt;
}

// ---- PNG ----

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool valid_depth(unsigned colour, unsigned depth) {
    switch (colour) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

bool starts_with(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A still PNG ("png_pipe"): a valid IHDR, no animation chunk before the first IDAT, that IDAT
// whole, and the file ending in IEND.
std::optional<Picture> png_picture(const File& f) {
    const std::uint64_t size = f.size();
    std::uint8_t head[33];
    if (size > kMaxFileBytes || !f.read(0, head, sizeof head)) return std::nullopt;
    if (std::memcmp(head, kPngSignature, 8) || be32(head + 8) != 13 || !starts_with(head + 12, "IHDR"))
        return std::nullopt;
    const std::uint32_t w = be32(head + 16), h = be32(head + 20);
    const unsigned depth = head[24], colour = head[25];
    if (!sane_size(w, h) || !valid_depth(colour, depth) || head[26] != 0 || head[27] != 0 || head[28] > 1)
        return std::nullopt;
    static constexpr std::uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::uint8_t tail[12];
    if (size < sizeof head + sizeof tail || !f.read(size - sizeof tail, tail, sizeof tail) ||
        std::memcmp(tail, kIend, sizeof tail))
        return std::nullopt;

    Picture picture{w, h};
    std::uint64_t pos = sizeof head;
    for (int n = 0; n < kMaxSegments && pos <= kMaxHeaderBytes; ++n) {
        std::uint8_t c[8];
        if (!f.read(pos, c, sizeof c)) return std::nullopt;
        const std::uint32_t len = be32(c);
        const std::uint8_t* type = c + 4;
        if (len > 0x7fffffffu || pos + 12 + len > size) return std::nullopt;
        for (int k = 0; k < 4; ++k)
            if (!((type[k] >= 'A' && type[k] <= 'Z') || (type[k] >= 'a' && type[k] <= 'z'))) return std::nullopt;
        if (starts_with(type, "IDAT")) {
            if (len == 0) return std::nullopt;
            return picture;
        }
        if (starts_with(type, "pHYs")) {
            std::uint8_t phys[9];
            if (len != sizeof phys || !f.read(pos + 8, phys, sizeof phys)) return std::nullopt;
            // Read as signed: a negative part is none, and so is zero.
            const std::uint32_t x = be32(phys), y = be32(phys + 4);
            const bool valid = x > 0 && y > 0 && x <= INT_MAX && y <= INT_MAX;
            picture.sar_num = valid ? x : 0;
            picture.sar_den = valid ? y : 0;
        }
        if (starts_with(type, "acTL") || starts_with(type, "fcTL") || starts_with(type, "fdAT")) return std::nullopt;
        // Of the critical chunks only a palette may come before the image data.
        if (type[0] >= 'A' && type[0] <= 'Z' && !starts_with(type, "PLTE")) return std::nullopt;
        pos += 12 + std::uint64_t{len};
    }
    return std::nullopt;
}

nlohmann::json answer(const char* format, const char* duration, const char* codec, Picture p) {
    nlohmann::json fmt = {{"format_name", format}};
    if (duration) fmt["duration"] = duration;
    nlohmann::json stream = {{"codec_name", codec}, {"codec_type", "video"},    {"width", p.width},
                             {"height", p.height},  {"avg_frame_rate", "25/1"}, {"disposition", {{"attached_pic", 0}}}};
    // ffprobe writes the ratio in lowest terms, and nothing when there is none.
    if (p.sar_num && p.sar_den) {
        const std::uint32_t g = std::gcd(p.sar_num, p.sar_den);
        stream["sample_aspect_ratio"] = std::to_string(p.sar_num / g) + ":" + std::to_string(p.sar_den / g);
    }
    return {{"streams", nlohmann::json::array({std::move(stream)})}, {"format", std::move(fmt)}};
}

// The size in the first frame header of a JPEG stream, without judging the rest.
std::optional<ClaimedSize> jpeg_claim(const File& f) {
    std::uint8_t m[10];
    if (!f.read(0, m, 3) || m[0] != 0xFF || m[1] != 0xD8 || m[2] != 0xFF) return std::nullopt;
    std::uint64_t pos = 2;
    for (int n = 0; n < kMaxSegments && pos <= kMaxHeaderBytes; ++n) {
        if (!f.read(pos, m, 2) || m[0] != 0xFF) return std::nullopt;
        const unsigned marker = m[1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // no length
            pos += 2;
            continue;
        }
        if (marker == kSOS || marker == kEOI) return std::nullopt;
        if (!f.read(pos, m, 4)) return std::nullopt;
        const unsigned len = be16(&m[2]);
        if (len < 2) return std::nullopt;
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != kDHT && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (len < 8 || !f.read(pos, m, 10)) return std::nullopt;
            ClaimedSize c{be16(&m[7]), be16(&m[5])};
            c.channels = std::max(1u, unsigned{m[9]});
            c.bytes_per_sample = m[4] > 8 ? 2 : 1;
            return c;
        }
        pos += 2 + len;
    }
    return std::nullopt;
}

// The IHDR of a PNG (its first 26 bytes): size, and the samples its colour type decodes to.
ClaimedSize png_claim(const std::uint8_t* head) {
    ClaimedSize c{be32(head + 16), be32(head + 20)};
    const unsigned depth = head[24], colour = head[25];
    static constexpr unsigned kChannels[7] = {1, 0, 3, 3, 2, 0, 4};
    c.channels = colour < 7 && kChannels[colour] ? kChannels[colour] : 4;
    c.bytes_per_sample = depth > 8 ? 2 : 1;
    return c;
}

// The first directory of a TIFF, classic or BigTIFF: width, length, samples per pixel and bits
// per sample (the first of its list). None when any of it does not parse.
std::optional<ClaimedSize> tiff_claim(const File& f) {
    std::uint8_t h[16];
    if (!f.read(0, h, 8)) return std::nullopt;
    const bool le = h[0] == 'I' && h[1] == 'I';
    if (!le && !(h[0] == 'M' && h[1] == 'M')) return std::nullopt;
    auto uint = [le](const std::uint8_t* p, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << 8 * (le ? i : bytes - 1 - i);
        return v;
    };
    // Classic: 2-byte entry counts, 12-byte entries of 4-byte counts and values. BigTIFF (43):
    // offsets of 8 bytes (said again in its header), 8-byte counts, 20-byte entries.
    const unsigned version = static_cast<unsigned>(uint(h + 2, 2));
    std::uint64_t ifd = 0;
    int count_bytes = 2, word = 4;
    if (version == 42) {
        ifd = uint(h + 4, 4);
    } else if (version == 43) {
        if (!f.read(0, h, 16) || uint(h + 4, 2) != 8 || uint(h + 6, 2) != 0) return std::nullopt;
        ifd = uint(h + 8, 8);
        count_bytes = 8;
        word = 8;
    } else {
        return std::nullopt;
    }
    const std::size_t entry_bytes = 4 + 2 * static_cast<std::size_t>(word);
    std::uint8_t n[8];
    if (!f.read(ifd, n, static_cast<std::size_t>(count_bytes))) return std::nullopt;
    const std::uint64_t count = uint(n, count_bytes);
    std::uint32_t width = 0, height = 0, samples = 1, bits = 1, photometric = 1;
    for (std::uint64_t i = 0; i < count && i < 4096; ++i) {
        std::uint8_t e[20];
        if (!f.read(ifd + count_bytes + entry_bytes * i, e, entry_bytes)) return std::nullopt;
        const unsigned tag = static_cast<unsigned>(uint(e, 2)), type = static_cast<unsigned>(uint(e + 2, 2));
        const std::uint64_t values = uint(e + 4, word);
        const std::uint8_t* inline_value = e + 4 + word;
        // SHORT, LONG or LONG8; a list too long to sit in the entry is read where it points.
        int size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (size == 0) continue;
        std::uint64_t v = 0;
        std::uint8_t at[8];
        if (values <= static_cast<std::uint64_t>(word / size))
            v = uint(inline_value, size);
        else if (f.read(uint(inline_value, word), at, static_cast<std::size_t>(size)))
            v = uint(at, size);
        // A size beyond 32 bits is no picture anything decodes.
        if (v > UINT32_MAX) return std::nullopt;
        const auto v32 = static_cast<std::uint32_t>(v);
        if (tag == 256) width = v32;
        if (tag == 257) height = v32;
        if (tag == 258) bits = v32;
        if (tag == 262) photometric = v32;
        if (tag == 277) samples = v32;
    }
    if (width == 0 || height == 0 || samples == 0 || samples > 16 || bits == 0 || bits > 64) return std::nullopt;
    ClaimedSize c{width, height};
    c.channels = photometric == 3 ? 3 : samples;  // a palette decodes to colour
    c.bytes_per_sample = (bits + 7) / 8;
    c.tiff = true;
    return c;
}

// ---- HEIF ----

// One ISO BMFF box: its type and where its body lies.
struct Box {
    std::string type;
    std::uint64_t body = 0, end = 0;
};

// The box at `at` within [at, end): none unless its whole length lies there. A box of size 0
// runs to the end (only a top-level box may say so: `to_end`).
std::optional<Box> read_box(const File& f, std::uint64_t at, std::uint64_t end, bool to_end) {
    std::uint8_t h[16];
    if (at > end || end - at < 8 || !f.read(at, h, 8)) return std::nullopt;
    std::uint64_t size = be32(h);
    std::uint64_t head = 8;
    if (size == 1) {
        if (end - at < 16 || !f.read(at, h, 16)) return std::nullopt;
        size = std::uint64_t{be32(h + 8)} << 32 | be32(h + 12);
        head = 16;
    } else if (size == 0 && to_end) {
        size = end - at;
    }
    if (size < head || size > end - at) return std::nullopt;
    return Box{std::string(reinterpret_cast<const char*>(h + 4), 4), at + head, at + size};
}

// The boxes filling [from, to) exactly; none when one of them overruns it or there are too many.
std::optional<std::vector<Box>> children(const File& f, std::uint64_t from, std::uint64_t to) {
    std::vector<Box> out;
    while (from < to) {
        auto b = read_box(f, from, to, false);
        if (!b || out.size() >= 4096) return std::nullopt;
        from = b->end;
        out.push_back(std::move(*b));
    }
    return out;
}

// Brands of still pictures (and picture sequences) in the HEIF family, AVIF among them.
bool heif_brand(const std::uint8_t* b) {
    static constexpr const char* kBrands[] = {"mif1", "mif2", "msf1", "heic", "heix", "heim",
                                              "heis", "hevc", "hevx", "avif", "avis", "miaf"};
    for (const char* brand : kBrands)
        if (!std::memcmp(b, brand, 4)) return true;
    return false;
}

// The largest picture the 'ispe' properties of a HEIF file's 'meta' box state (every picture of
// the file is decoded when it is converted), and its deepest samples ('pixi'). None unless the
// file opens with an 'ftyp' of a HEIF brand and the boxes down to the properties parse whole.
std::optional<ClaimedSize> heif_claim(const File& f) {
    const std::uint64_t size = f.size();
    auto ftyp = read_box(f, 0, size, true);
    if (!ftyp || ftyp->type != "ftyp" || ftyp->end - ftyp->body < 8 || ftyp->end - ftyp->body > 4096)
        return std::nullopt;
    std::vector<std::uint8_t> brands;
    if (!f.read(ftyp->body, brands, static_cast<std::size_t>(ftyp->end - ftyp->body))) return std::nullopt;
    bool branded = heif_brand(brands.data());
    for (std::size_t i = 8; i + 4 <= brands.size(); i += 4) branded = branded || heif_brand(&brands[i]);
    if (!branded) return std::nullopt;

    std::optional<Box> meta;
    std::uint64_t at = ftyp->end;
    for (int n = 0; n < 64 && at < size && !meta; ++n) {
        auto b = read_box(f, at, size, true);
        if (!b) return std::nullopt;
        if (b->type == "meta") meta = b;
        at = b->end;
    }
    // 'meta' is a full box: version and flags before its children.
    if (!meta || meta->end - meta->body < 4 || meta->end - meta->body > kMaxHeaderBytes) return std::nullopt;
    auto top = children(f, meta->body + 4, meta->end);
    if (!top) return std::nullopt;
    std::optional<ClaimedSize> claim;
    unsigned deepest = 8;
    for (const auto& iprp : *top) {
        if (iprp.type != "iprp") continue;
        auto props = children(f, iprp.body, iprp.end);
        if (!props) return std::nullopt;
        for (const auto& ipco : *props) {
            if (ipco.type != "ipco") continue;
            auto each = children(f, ipco.body, ipco.end);
            if (!each) return std::nullopt;
            for (const auto& p : *each) {
                std::uint8_t b[12];
                const std::uint64_t len = p.end - p.body;
                if (p.type == "ispe") {
                    // Version and flags, width, height: exactly that.
                    if (len != 12 || !f.read(p.body, b, 12)) return std::nullopt;
                    ClaimedSize c{be32(b + 4), be32(b + 8)};
                    if (!claim || c.pixels() > claim->pixels()) claim = c;
                } else if (p.type == "pixi") {
                    // Version and flags, a channel count, one depth a channel.
                    if (len < 5 || !f.read(p.body, b, 5) || len != 5u + b[4]) return std::nullopt;
                    std::vector<std::uint8_t> depths;
                    if (!f.read(p.body + 5, depths, b[4])) return std::nullopt;
                    for (auto d : depths) deepest = std::max<unsigned>(deepest, d);
                }
            }
        }
    }
    if (!claim || claim->width == 0 || claim->height == 0) return std::nullopt;
    claim->bytes_per_sample = deepest > 8 ? 2 : 1;
    claim->packed = true;
    return claim;
}

// ---- WebP ----

unsigned le16(const std::uint8_t* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | static_cast<std::uint32_t>(p[2]) << 16; }
std::uint32_t le32(const std::uint8_t* p) { return le24(p) | static_cast<std::uint32_t>(p[3]) << 24; }

// The canvas a WebP's first chunk states: a lossy key frame's size ("VP8 "), a lossless
// picture's size and alpha hint ("VP8L"), or an extended file's canvas and alpha flag ("VP8X",
// whose pictures and frames all lie within it). None when the chunk is cut short or is no
// picture a decoder starts on.
std::optional<ClaimedSize> webp_claim(const File& f) {
    std::uint8_t h[30];
    if (!f.read(0, h, 20) || std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WEBP", 4)) return std::nullopt;
    const std::uint32_t chunk = le32(h + 16);
    auto payload = [&](std::size_t n) { return chunk >= n && f.read(20, h + 20, n); };
    ClaimedSize c;
    if (!std::memcmp(h + 12, "VP8 ", 4)) {
        // A frame tag (bit 0 clear on a key frame), the start code, 14-bit sides and a scale each.
        if (!payload(10) || (h[20] & 1) || h[23] != 0x9D || h[24] != 0x01 || h[25] != 0x2A) return std::nullopt;
        c.width = le16(h + 26) & 0x3FFF;
        c.height = le16(h + 28) & 0x3FFF;
    } else if (!std::memcmp(h + 12, "VP8L", 4)) {
        // The signature, then 14 bits each of width and height less one, the alpha hint and a
        // version that is always 0.
        if (!payload(5) || h[20] != 0x2F) return std::nullopt;
        const std::uint32_t bits = le32(h + 21);
        if (bits >> 29) return std::nullopt;
        c.width = (bits & 0x3FFF) + 1;
        c.height = (bits >> 14 & 0x3FFF) + 1;
        c.channels = bits >> 28 & 1 ? 4 : 3;
    } else if (!std::memcmp(h + 12, "VP8X", 4)) {
        // Flags (0x10: alpha), three reserved bytes, then 24 bits each of width and height less one.
        if (!payload(10)) return std::nullopt;
        c.width = le24(h + 24) + 1;
        c.height = le24(h + 27) + 1;
        c.channels = h[20] & 0x10 ? 4 : 3;
    } else {
        return std::nullopt;
    }
    if (c.width == 0 || c.height == 0) return std::nullopt;
    return c;
}

// A BMP's info header: size (a negative height is a picture stored top down) and bits per pixel.
std::optional<ClaimedSize> bmp_claim(const File& f) {
    std::uint8_t h[30];
    if (!f.read(0, h, sizeof h) || h[0] != 'B' || h[1] != 'M') return std::nullopt;
    auto le = [&](int at) {
        return static_cast<std::uint32_t>(h[at]) | static_cast<std::uint32_t>(h[at + 1]) << 8 |
               static_cast<std::uint32_t>(h[at + 2]) << 16 | static_cast<std::uint32_t>(h[at + 3]) << 24;
    };
    if (le(14) < 40) return std::nullopt;  // older headers hold 16-bit sizes: nothing large
    const auto width = static_cast<std::int32_t>(le(18)), height = static_cast<std::int32_t>(le(22));
    const unsigned bits = h[28] | h[29] << 8;
    if (width <= 0 || height == 0 || height == INT32_MIN || bits == 0) return std::nullopt;
    ClaimedSize c{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
    c.channels = bits <= 8 ? 3 : (bits + 7) / 8;
    return c;
}

// "250 megapixels": whole ones, or one decimal where rounding would meet `limit` ("200.4").
std::string megapixels_text(std::uint64_t pixels, std::uint64_t limit) {
    const std::uint64_t whole = (pixels + 500'000) / 1'000'000;
    if (limit == 0 || whole * 1'000'000 > limit) return std::to_string(whole) + " megapixels";
    const std::uint64_t tenths = (pixels + 50'000) / 100'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " megapixels";
}

// IFD0's Orientation of an EXIF block (the APP1 payload after "Exif\0\0"): 1..8, or 0.
unsigned tiff_orientation(const std::vector<std::uint8_t>& t) {
    if (t.size() < 8) return 0;
    const bool le = t[0] == 'I' && t[1] == 'I';
    if (!le && !(t[0] == 'M' && t[1] == 'M')) return 0;
    auto u16 = [&](std::size_t at) -> unsigned { return le ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return le ? static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16
                  : static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 0;
    const std::uint32_t ifd = u32(4);
    if (ifd > t.size() - 2) return 0;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + std::size_t{i} * 12;
        if (e + 12 > t.size()) return 0;
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {  // Orientation, SHORT
            unsigned v = u16(e + 8);
            return v >= 1 && v <= 8 ? v : 0;
        }
    }
    return 0;
}

unsigned jpeg_orientation(const File& f) {
    std::uint8_t m[4];
    if (!f.read(0, m, 3) || m[0] != 0xFF || m[1] != 0xD8 || m[2] != 0xFF) return 0;
    std::uint64_t pos = 2;
    for (int n = 0; n < kMaxSegments && pos <= kMaxHeaderBytes; ++n) {
        if (!f.read(pos, m, 2) || m[0] != 0xFF) return 0;
        const unsigned marker = m[1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == kSOS || marker == kEOI || !f.read(pos, m, 4)) return 0;
        const unsigned len = be16(&m[2]);
        if (len < 2) return 0;
        if (marker == 0xE1 && len >= 2 + 6 + 8) {
            std::vector<std::uint8_t> seg;
            if (!f.read(pos + 4, seg, len - 2)) return 0;
            if (!std::memcmp(seg.data(), "Exif\0\0", 6)) {
                seg.erase(seg.begin(), seg.begin() + 6);
                return tiff_orientation(seg);
            }
        }
        pos += 2 + len;
    }
    return 0;
}

}  // namespace

std::optional<std::int32_t> photo_display_rotation(const fs::path& path) {
    File f(path);
    if (f.size() == 0) return std::nullopt;
    // 5..8 stand the picture on its side (5 and 7 mirrored as well); 3 and 4 turn it over.
    switch (jpeg_orientation(f)) {
        case 3:
        case 4: return 180;
        case 5:
        case 6: return 90;
        case 7:
        case 8: return 270;
        default: return std::nullopt;
    }
}

std::optional<ClaimedSize> claimed_picture_size(const fs::path& path) {
    File f(path);
    if (f.size() == 0) return std::nullopt;
    std::uint8_t head[26];
    if (f.read(0, head, sizeof head) && !std::memcmp(head, kPngSignature, 8) && starts_with(head + 12, "IHDR"))
        return png_claim(head);
    if (auto tiff = tiff_claim(f)) return tiff;
    if (auto heif = heif_claim(f)) return heif;
    if (auto bmp = bmp_claim(f)) return bmp;
    if (auto webp = webp_claim(f)) return webp;
    return jpeg_claim(f);
}

std::uint64_t picture_pixel_limit(const ClaimedSize& c) {
    const std::uint64_t per_pixel = std::max(1u, c.channels) * std::uint64_t{std::max(1u, c.bytes_per_sample)};
    return std::min(kMaxPicturePixels, kMaxPictureDecodeBytes / per_pixel);
}

bool within_picture_budget(const ClaimedSize& c) { return c.pixels() <= picture_pixel_limit(c); }

std::optional<std::string> picture_budget_reason(const fs::path& path) {
    auto claim = claimed_picture_size(path);
    if (!claim || within_picture_budget(*claim)) return std::nullopt;
    // Neither deflate nor a JPEG's entropy coding packs samples a thousand to one: a header
    // claiming that much of a few bytes lies. (A TIFF's LZW can, on a picture of one colour, and
    // so can a HEIF's coding.)
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    if (!ec && !claim->tiff && !claim->packed && claim->decode_bytes() / kMostPacked > bytes)
        return std::string(kClaimsTooLarge);
    return "is " + megapixels_text(claim->pixels(), picture_pixel_limit(*claim)) + "; pictures up to " +
           megapixels_text(picture_pixel_limit(*claim), 0) + " are taken \xE2\x80\x94 import a smaller copy";
}

bool claims_more_than_it_holds(const fs::path& path) {
    auto claim = claimed_picture_size(path);
    if (!claim) return false;
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    return !ec && claim->decode_bytes() / kMostPacked > bytes;
}

std::optional<std::string> picture_budget_refusal(const fs::path& path, const std::string& shown_name) {
    auto reason = picture_budget_reason(path);
    if (!reason) return std::nullopt;
    return shown_name + " " + *reason;
}

std::optional<nlohmann::json> photo_header_probe(const fs::path& path) {
    // ffmpeg reads a name with these as a numbered sequence or a glob pattern.
    if (path.string().find_first_of("%*?{") != std::string::npos) return std::nullopt;
    const std::string ext = platform::lower_extension(path);
    const bool jpeg_name = ext == ".jpg" || ext == ".jpeg";
    if (!jpeg_name && ext != ".png") return std::nullopt;
    File f(path);
    if (f.size() == 0) return std::nullopt;
    // PNG content wins over any image name; JPEG content only under a JPEG name, as ffmpeg
    // picks the image's codec by the name.
    if (auto png = png_picture(f)) return answer("png_pipe", nullptr, "png", *png);
    if (!jpeg_name) return std::nullopt;
    if (auto jpeg = jpeg_picture(f)) return answer("image2", "0.040000", "mjpeg", *jpeg);
    return std::nullopt;
}

}  // namespace vorn::media
