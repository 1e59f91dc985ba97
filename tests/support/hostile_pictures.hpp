#pragma once
// Pictures of a few hundred bytes whose valid headers claim gigabytes once decoded: the files a
// hostile sender (or a broken camera) hands the import, shared by the tests and the benchmark.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::test {

inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }

inline std::string png_chunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : type + data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(~crc);
}

// A PNG claiming w x h (colour type 6: RGBA) at `depth` bits: junk for its data, `pad` bytes of
// an ancillary chunk before it (a file big enough to hold what it claims) and `after` past its end.
inline std::string hostile_png(std::uint32_t w, std::uint32_t h, char depth, std::size_t data_bytes,
                               const std::string& after = {}, std::size_t pad = 0) {
    std::string ihdr = be32(w) + be32(h) + depth + std::string("\x06\0\0\0", 4);
    std::string padding = pad ? png_chunk("teXt", "pad" + std::string(1, '\0') + std::string(pad, 'p')) : "";
    return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + padding +
           png_chunk("IDAT", std::string(data_bytes, '\x5A')) + png_chunk("IEND", "") + after;
}

// A little-endian TIFF claiming w x h of `samples` samples at `bits` bits, stored as one
// uncompressed strip of a few junk bytes; RGB unless `photometric` says otherwise (6: YCbCr,
// subsampled by the format's default).
inline std::string hostile_tiff(std::uint32_t w, std::uint32_t h, unsigned samples = 4, unsigned bits = 16,
                                unsigned photometric = 2) {
    const unsigned entries = 9;
    const std::uint32_t ifd = 8, after_ifd = ifd + 2 + entries * 12 + 4;
    const std::uint32_t bits_at = after_ifd, data_at = bits_at + 2 * samples;
    auto entry = [](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        std::string v = type == 3 && count == 1 ? le16(value) + le16(0) : le32(value);
        return le16(tag) + le16(type) + le32(count) + v;
    };
    std::string t = std::string("II*\0", 4) + le32(ifd) + le16(entries);
    t += entry(256, 4, 1, w);                                                // ImageWidth
    t += entry(257, 4, 1, h);                                                // ImageLength
    t += entry(258, 3, samples, samples > 2 ? bits_at : bits | bits << 16);  // BitsPerSample
    t += entry(259, 3, 1, 1);                                                // no compression
    t += entry(262, 3, 1, photometric);                                      // RGB, YCbCr...
    t += entry(273, 4, 1, data_at);                                          // StripOffsets
    t += entry(277, 3, 1, samples);                                          // SamplesPerPixel
    t += entry(278, 4, 1, h);                                                // RowsPerStrip
    t += entry(279, 4, 1, 64);                                               // StripByteCounts
    t += le32(0);
    for (unsigned i = 0; i < samples; ++i) t += le16(bits);
    return t + std::string(64, '\x7F');
}

// A BigTIFF (version 43: 8-byte offsets and counts, 20-byte entries), little- or big-endian,
// claiming w x h of `samples` samples at `bits` bits; its one strip is a few junk bytes.
inline std::string hostile_bigtiff(std::uint32_t w, std::uint32_t h, bool big_endian = false, unsigned samples = 4,
                                   unsigned bits = 16) {
    auto put = [big_endian](std::uint64_t v, int bytes) {
        std::string out(static_cast<std::size_t>(bytes), '\0');
        for (int i = 0; i < bytes; ++i) out[big_endian ? bytes - 1 - i : i] = static_cast<char>(v >> 8 * i);
        return out;
    };
    // SHORT values sit at the start of the 8-byte value field, whatever the byte order.
    auto entry = [&](unsigned tag, unsigned type, std::uint64_t value) {
        std::string v = type == 3 ? put(value, 2) + std::string(6, '\0') : put(value, 4) + std::string(4, '\0');
        return put(tag, 2) + put(type, 2) + put(1, 8) + v;
    };
    const unsigned entries = 8;
    const std::uint64_t ifd = 16, data_at = ifd + 8 + entries * 20 + 8;
    std::string t = std::string(big_endian ? "MM" : "II") + put(43, 2) + put(8, 2) + put(0, 2) + put(ifd, 8);
    t += put(entries, 8);
    t += entry(256, 4, w);        // ImageWidth
    t += entry(257, 4, h);        // ImageLength
    t += entry(258, 3, bits);     // BitsPerSample
    t += entry(259, 3, 1);        // no compression
    t += entry(262, 3, 2);        // RGB
    t += entry(273, 4, data_at);  // StripOffsets
    t += entry(277, 3, samples);  // SamplesPerPixel
    t += entry(279, 4, 64);       // StripByteCounts
    t += put(0, 8);
    return t + std::string(64, '\x7F');
}

// One ISO BMFF box, and one of the full boxes that open with a version and flags.
inline std::string bmff_box(const std::string& type, const std::string& body) {
    return be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}
inline std::string bmff_full_box(const std::string& type, const std::string& body) {
    return bmff_box(type, std::string(4, '\0') + body);
}

// A HEIF whose one picture's 'ispe' property states w x h (10-bit samples when `deep`), with a
// few junk bytes of picture data: no converter decodes it, and none should try.
inline std::string hostile_heif(std::uint32_t w, std::uint32_t h, bool deep = false) {
    std::string props = bmff_full_box("ispe", be32(w) + be32(h));
    if (deep) props += bmff_full_box("pixi", std::string("\x03\x0A\x0A\x0A", 4));
    const std::string infe = bmff_full_box("infe", std::string("\0\x01\0\0", 4) + "hvc1" + std::string(1, '\0'));
    // infe of version 2: the version byte is set in place of the full box's zero.
    std::string infe2 = infe;
    infe2[8] = '\x02';
    const std::string ipma = bmff_full_box("ipma", be32(1) + std::string("\0\x01\x01\x81", 4));
    const std::string meta =
        bmff_full_box("meta", bmff_full_box("hdlr", std::string(4, '\0') + "pict" + std::string(13, '\0')) +
                                  bmff_full_box("pitm", std::string("\0\x01", 2)) +
                                  bmff_full_box("iinf", std::string("\0\x01", 2) + infe2) +
                                  bmff_box("iprp", bmff_box("ipco", props) + ipma));
    const std::string ftyp = bmff_box("ftyp", std::string("heic") + be32(0) + "mif1heic");
    return ftyp + meta + bmff_box("mdat", std::string(64, '\x55'));
}

// A baseline JPEG claiming 65535 x 65535.
inline std::string hostile_jpeg() {
    std::string j = "\xFF\xD8";
    j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    j += std::string("\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 19);
    for (const char* cls : {"\x00", "\x10"})
        j += std::string("\xFF\xC4\x00\x14", 4) + std::string(cls, 1) + "\x01" + std::string(16, '\0');
    j += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 14);
    return j + std::string(200, '*') + "\xFF\xD9";
}

// A BMP claiming 16000 x 16000 at 32 bits: a format no header reader of ours knows.
inline std::string hostile_bmp() {
    std::string dib = le32(40) + le32(16000) + le32(16000) + std::string("\x01\x00\x20\x00", 4) + le32(0) + le32(0) +
                      le32(2835) + le32(2835) + le32(0) + le32(0);
    return "BM" + le32(54 + 64) + le32(0) + le32(54) + dib + std::string(64, '\x7F');
}

// A WebP file of one chunk ("VP8 ", "VP8L" or "VP8X") holding `payload`, then `tail` bytes of
// junk standing for the picture's data.
inline std::string webp_file(const std::string& fourcc, const std::string& payload, std::size_t tail = 64) {
    std::string body = "WEBP" + fourcc + le32(static_cast<std::uint32_t>(payload.size())) + payload;
    if (payload.size() % 2) body += '\0';
    body += std::string(tail, '\x55');
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}
// The first bytes of a lossy key frame ("VP8 ") of w x h (up to 16383 each).
inline std::string webp_lossy_payload(std::uint32_t w, std::uint32_t h) {
    return std::string("\x10\x02\x00\x9D\x01\x2A", 6) + le16(w) + le16(h);
}
// A lossless picture's header ("VP8L") of w x h (up to 16384 each), with the alpha hint.
inline std::string webp_lossless_payload(std::uint32_t w, std::uint32_t h, bool alpha) {
    return "\x2F" + le32((w - 1) | (h - 1) << 14 | std::uint32_t{alpha} << 28);
}
// An extended file's canvas ("VP8X") of w x h (up to 2^24 each); flag 0x10 says it has alpha.
inline std::string webp_extended_payload(std::uint32_t w, std::uint32_t h, bool alpha) {
    const std::string w1 = le32(w - 1), h1 = le32(h - 1);
    return std::string(1, alpha ? '\x10' : '\0') + std::string(3, '\0') + w1.substr(0, 3) + h1.substr(0, 3);
}
// A WebP of a few dozen bytes whose extended header claims w x h with alpha.
inline std::string hostile_webp(std::uint32_t w, std::uint32_t h) {
    return webp_file("VP8X", webp_extended_payload(w, h, true));
}

}  // namespace vorn::test
