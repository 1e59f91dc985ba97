// Photo headers read in-process: for real files made by ffmpeg and convert the answer equals
// what ffprobe itself gives, and mangled headers fall back to ffprobe (or still answer right).
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <random>

#include "../../fuzz/photo_header_check.hpp"
#include "helpers.hpp"
#include "media/import.hpp"
#include "media/photo_header.hpp"
#include "media/probe.hpp"
#include "support/hostile_pictures.hpp"

using namespace vorn::media;
using mt::fs::path;

namespace {

void convert(const std::vector<std::string>& args) {
    auto r = vorn::platform::run_capture("convert", args);
    ASSERT_TRUE(r && r->status.success()) << (r ? r->err : r.error());
}

// ffprobe's own answer for the file, through the import's reading of it.
ParsedProbe by_ffprobe(const path& p) {
    auto out = mt::real_ffprobe(p);
    EXPECT_TRUE(out) << p;
    return out ? parse_probe_output(*out, "photo") : ParsedProbe{};
}

void expect_same(const ParsedProbe& fast, const ParsedProbe& real) {
    const auto &a = fast.probe, &b = real.probe;
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.duration_sec, b.duration_sec);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.fps, b.fps);
    EXPECT_EQ(a.v_codec, b.v_codec);
    EXPECT_EQ(a.a_codec, b.a_codec);
    EXPECT_EQ(a.sample_aspect_ratio, b.sample_aspect_ratio);
    EXPECT_EQ(a.field_order, b.field_order);
    EXPECT_EQ(fast.duration_ms, real.duration_ms);
}

// The fast path either falls back or answers exactly as ffprobe; answers whether it answered.
bool fast_or_fallback(const path& p) {
    auto fast = photo_header_probe(p);
    if (fast) expect_same(parse_probe_output(*fast, "photo"), by_ffprobe(p));
    return fast.has_value();
}

std::string bytes(const path& p) { return vorn::test::slurp(p); }

// An EXIF APP1 segment (little-endian TIFF, one IFD entry: Orientation) right after SOI.
std::string with_orientation(const std::string& jpeg, int orientation) {
    std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4) + std::string("\x01\0", 2) +
                       std::string("\x12\x01\x03\0\x01\0\0\0", 8) + static_cast<char>(orientation) +
                       std::string("\0\0\0\0\0\0", 6) + std::string("\0\0\0\0", 4);
    std::string payload = std::string("Exif\0\0", 6) + tiff;
    std::size_t len = payload.size() + 2;
    std::string app1 = std::string("\xFF\xE1") + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) + payload;
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// Offset of the first marker `m` in a JPEG's segment chain, and the end of the SOS header.
std::size_t segment_at(const std::string& j, unsigned char m) {
    std::size_t pos = 2;
    while (pos + 4 <= j.size()) {
        if (static_cast<unsigned char>(j[pos + 1]) == m) return pos;
        pos += 2 + (static_cast<unsigned char>(j[pos + 2]) << 8 | static_cast<unsigned char>(j[pos + 3]));
    }
    return std::string::npos;
}

// A file and the picture its header claims (w 0: no claim).
struct ClaimRow {
    const char* name;
    std::string data;
    std::uint32_t w, h;
    unsigned channels = 0, bytes_per_sample = 1;
};

class PhotoHeader : public ::testing::Test {
protected:
    vorn::test::TempDir d;
    path put(const std::string& name, const std::string& data) {
        vorn::test::spit(d / name, data);
        return d / name;
    }
    void expect_claims(const std::vector<ClaimRow>& rows) {
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            auto claim = claimed_picture_size(put(r.name, r.data));
            if (!r.w) {
                EXPECT_FALSE(claim);
                continue;
            }
            ASSERT_TRUE(claim);
            EXPECT_EQ(claim->width, r.w);
            EXPECT_EQ(claim->height, r.h);
            EXPECT_EQ(claim->channels, r.channels);
            EXPECT_EQ(claim->bytes_per_sample, r.bytes_per_sample);
        }
    }
};

}  // namespace

TEST_F(PhotoHeader, RealFilesAnswerAsFfprobeDoes) {
    auto big = mt::make_still(d / "big.jpg", 3000, 2000);
    auto small = mt::make_still(d / "small.jpg", 400, 300);
    auto tiny = mt::make_still(d / "tiny.jpg", 16, 16);
    convert({big.string(), "-interlace", "JPEG", (d / "progressive.jpg").string()});
    convert({small.string(), "-colorspace", "Gray", (d / "grey.jpg").string()});
    convert({small.string(), "-colorspace", "CMYK", (d / "cmyk.jpg").string()});
    auto png = mt::make_still(d / "rgb.png", 640, 480);
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", "-pix_fmt", "rgba",
                (d / "rgba.png").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", "-pix_fmt", "rgb48be",
                (d / "deep.png").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", "-pix_fmt", "pal8",
                (d / "palette.png").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", "-pix_fmt", "gray",
                (d / "grey.png").string()});
    convert({png.string(), "-interlace", "PNG", (d / "adam7.png").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=5:d=0.6", "-plays", "0", "-f", "apng",
                (d / "anim.png").string()});
    auto jpeg_bytes = bytes(big);
    put("orient6.jpg", with_orientation(bytes(small), 6));
    put("Upper.JPG", jpeg_bytes);
    put("long.jpeg", jpeg_bytes);
    put("png-inside.jpg", bytes(png));
    put("jpeg-inside.png", jpeg_bytes);
    put("cut.jpg", jpeg_bytes.substr(0, jpeg_bytes.size() / 2));
    put("trailing.jpg", jpeg_bytes + std::string(3000, 'x'));
    put("shot%d.jpg", jpeg_bytes);
    put("set [1].jpg", jpeg_bytes);
    // Non-square pixels by their density: JFIF's and PNG's pHYs, reduced as ffprobe writes them.
    convert({small.string(), "-density", "72x96", "-units", "PixelsPerInch", (d / "dense.jpg").string()});
    convert({small.string(), "-density", "300x300", "-units", "PixelsPerInch", (d / "square.jpg").string()});
    convert({png.string(), "-density", "72x96", "-units", "PixelsPerInch", (d / "dense.png").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-vf", "setsar=64/45", "-frames:v", "1",
                (d / "pal.jpg").string()});
    // The decoder takes a JFIF header in any APPn.
    for (const char* name : {"jfif-app1.jpg", "jfif-app5.jpg"}) {
        std::string j = bytes(d / "dense.jpg");
        ASSERT_EQ(static_cast<unsigned char>(j[3]), 0xE0u);
        j[3] = name[9] == '1' ? '\xE1' : '\xE5';
        put(name, j);
    }
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-vf", "setsar=64/45", "-frames:v", "1",
                (d / "pal.png").string()});

    struct Row {
        const char* name;
        bool fast;  // answered from the header (else ffprobe answers)
        const char* format;
    };
    const std::vector<Row> rows = {
        {"big.jpg", true, "image2"},         {"small.jpg", true, "image2"},        {"tiny.jpg", false, "jpeg_pipe"},
        {"progressive.jpg", true, "image2"}, {"grey.jpg", true, "image2"},         {"cmyk.jpg", true, "image2"},
        {"orient6.jpg", true, "image2"},     {"Upper.JPG", true, "image2"},        {"long.jpeg", true, "image2"},
        {"rgb.png", true, "png_pipe"},       {"rgba.png", true, "png_pipe"},       {"deep.png", true, "png_pipe"},
        {"palette.png", true, "png_pipe"},   {"grey.png", true, "png_pipe"},       {"adam7.png", true, "png_pipe"},
        {"anim.png", false, "apng"},         {"png-inside.jpg", true, "png_pipe"}, {"jpeg-inside.png", false, "image2"},
        {"cut.jpg", false, "image2"},        {"trailing.jpg", false, "image2"},    {"set [1].jpg", true, "image2"},
        {"dense.jpg", true, "image2"},       {"square.jpg", true, "image2"},       {"dense.png", true, "png_pipe"},
        {"pal.jpg", true, "image2"},         {"pal.png", true, "png_pipe"},        {"jfif-app1.jpg", true, "image2"},
        {"jfif-app5.jpg", true, "image2"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const path p = d / r.name;
        auto fast = photo_header_probe(p);
        EXPECT_EQ(fast.has_value(), r.fast);
        auto real = by_ffprobe(p);
        EXPECT_EQ(real.probe.format, r.format);
        if (fast) expect_same(parse_probe_output(*fast, "photo"), real);
    }
    EXPECT_EQ(by_ffprobe(d / "dense.jpg").probe.sample_aspect_ratio, "3:4");
    EXPECT_EQ(by_ffprobe(d / "jfif-app1.jpg").probe.sample_aspect_ratio, "3:4");
    EXPECT_EQ(by_ffprobe(d / "pal.png").probe.sample_aspect_ratio, "64:45");
    EXPECT_FALSE(by_ffprobe(d / "square.jpg").probe.sample_aspect_ratio);
    // EXIF orientation is no rotation to ffprobe.
    EXPECT_FALSE(by_ffprobe(d / "orient6.jpg").probe.rotation);
    // A name ffmpeg reads as a numbered sequence is left to it.
    EXPECT_FALSE(photo_header_probe(d / "shot%d.jpg"));
}

// The turn ffmpeg gives a photo by its EXIF orientation, which ffprobe does not report.
TEST_F(PhotoHeader, ExifOrientationGivesTheTurnFfmpegMakes) {
    auto small = bytes(mt::make_still(d / "o.jpg", 400, 300));
    struct Case {
        int orientation;
        std::optional<std::int32_t> turn;
    };
    for (auto c : {Case{1, std::nullopt}, Case{3, 180}, Case{6, 90}, Case{8, 270}, Case{9, std::nullopt}}) {
        auto p = d / ("o" + std::to_string(c.orientation) + ".jpg");
        put(p.filename().string(), with_orientation(small, c.orientation));
        EXPECT_EQ(photo_display_rotation(p), c.turn) << c.orientation;
    }
    EXPECT_EQ(photo_display_rotation(d / "o.jpg"), std::nullopt);
    // ffmpeg stands orientation 6 on its side: 300 wide, 400 tall.
    auto out = d / "o6.png";
    mt::ffmpeg({"-i", (d / "o6.jpg").string(), out.string()});
    auto turned = claimed_picture_size(out);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 300u);
    EXPECT_EQ(turned->height, 400u);
    // The import records the turn, so the pool can say how the photo is seen; the size stays stored.
    auto item = probe_media_item(d / "o6.jpg");
    ASSERT_TRUE(item.ok()) << item.error().write_text();
    EXPECT_EQ(item->probe->rotation, 90);
    EXPECT_EQ(item->width, 400u);
}

TEST_F(PhotoHeader, TruncatedHeadersFallBack) {
    auto jpeg = bytes(mt::make_still(d / "src.jpg", 400, 300));
    std::size_t sos = segment_at(jpeg, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    const std::string pad(4096, '\0');
    // Cut anywhere up to the end of the SOS header; then also made long enough and given an EOI,
    // where a cut inside the SOS header can leave a header ffprobe reads as we do.
    for (std::size_t n = 0; n < sos + 14; ++n) {
        SCOPED_TRACE("jpeg cut at " + std::to_string(n));
        EXPECT_FALSE(photo_header_probe(put("cut.jpg", jpeg.substr(0, n))));
        bool answered = fast_or_fallback(put("cut.jpg", jpeg.substr(0, n) + pad + "\xFF\xD9"));
        if (n < sos + 4) {
            EXPECT_FALSE(answered);
        }
    }
    auto png = bytes(mt::make_still(d / "src.png", 400, 300));
    std::size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const std::string iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    for (std::size_t n = 0; n < idat + 64; ++n) {
        SCOPED_TRACE("png cut at " + std::to_string(n));
        EXPECT_FALSE(photo_header_probe(put("cut.png", png.substr(0, n))));
        EXPECT_FALSE(photo_header_probe(put("cut.png", png.substr(0, n) + iend)));
    }
}

TEST_F(PhotoHeader, MangledHeadersFallBackOrAnswerRight) {
    const auto jpeg = bytes(mt::make_still(d / "src.jpg", 400, 300));
    const auto png = bytes(mt::make_still(d / "src.png", 400, 300));
    const std::size_t sof = segment_at(jpeg, 0xC0), dqt = segment_at(jpeg, 0xDB), dht = segment_at(jpeg, 0xC4);
    ASSERT_NE(sof, std::string::npos);
    auto patch = [](std::string s, std::size_t at, std::string with) { return s.replace(at, with.size(), with); };
    auto u16 = [](unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };

    struct Case {
        const char* what;
        std::string name, data;
    };
    const std::vector<Case> fall_back = {
        {"SOF height 0", "a.jpg", patch(jpeg, sof + 5, u16(0))},
        {"SOF width 0", "a.jpg", patch(jpeg, sof + 7, u16(0))},
        {"SOF length huge", "a.jpg", patch(jpeg, sof + 2, u16(0xFFFF))},
        {"SOF length 0", "a.jpg", patch(jpeg, sof + 2, u16(0))},
        {"SOF length 1 short", "a.jpg", patch(jpeg, sof + 2, u16(16))},
        {"DQT length huge", "a.jpg", patch(jpeg, dqt + 2, u16(0xFFFF))},
        {"DQT precision 7", "a.jpg", patch(jpeg, dqt + 4, "\x70")},
        {"DHT length huge", "a.jpg", patch(jpeg, dht + 2, u16(0xFFFF))},
        {"DHT over-full code", "a.jpg", patch(jpeg, dht + 5, "\x05")},
        {"APP0 length huge", "a.jpg", patch(jpeg, 4, u16(0xFFFF))},
        {"APP0 length 2", "a.jpg", patch(jpeg, 4, u16(2))},
        {"lossless SOF3", "a.jpg", patch(jpeg, sof + 1, "\xC3")},
        {"arithmetic SOF9", "a.jpg", patch(jpeg, sof + 1, "\xC9")},
        {"12-bit samples", "a.jpg", patch(jpeg, sof + 4, "\x0C")},
        {"two components", "a.jpg", patch(jpeg, sof + 9, "\x02")},
        {"sampling 3x3", "a.jpg", patch(jpeg, sof + 11, "\x33")},
        {"JPEG-LS signature", "a.jpg", patch(jpeg, 3, "\xF7")},
        {"EOI in a comment inside the probe buffer", "a.jpg", patch(jpeg, segment_at(jpeg, 0xFE) + 6, "\xFF\xD9")},
        {"no EOI at the end", "a.jpg", jpeg.substr(0, jpeg.size() - 2) + "xx"},
        {"SOS before SOF", "a.jpg", patch(jpeg, sof + 1, "\xDA")},
        {"PNG width 0", "a.png", patch(png, 16, std::string(4, '\0'))},
        {"PNG height beyond 2^31", "a.png", patch(png, 20, std::string("\x80\0\0\x01", 4))},
        {"PNG bit depth 3", "a.png", patch(png, 24, "\x03")},
        {"PNG colour type 5", "a.png", patch(png, 25, "\x05")},
        {"PNG IHDR length 14", "a.png", patch(png, 8, std::string("\0\0\0\x0e", 4))},
        {"PNG chunk length huge", "a.png", patch(png, 33, "\x7f\xff\xff\xff")},
        {"PNG chunk length beyond 2^31", "a.png", patch(png, 33, "\xff\xff\xff\xff")},
        {"PNG acTL before IDAT", "a.png",
         png.substr(0, 33) +
             std::string("\0\0\0\x08"
                         "acTL\0\0\0\x01\0\0\0\0\0\0\0\0",
                         20) +
             png.substr(33)},
        {"PNG IEND missing", "a.png", png.substr(0, png.size() - 12)},
        {"PNG under another name", "a.tif", png},
        {"JPEG under another name", "a.webp", jpeg},
        {"empty", "a.jpg", ""},
    };
    for (const auto& c : fall_back) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(photo_header_probe(put(c.name, c.data)));
    }

    // Single bytes of the headers overwritten at random (fixed seed): whatever still answers
    // must answer as ffprobe does.
    std::mt19937 rng(20261217);
    const std::size_t jpeg_head = segment_at(jpeg, 0xDA) + 14, png_head = png.find("IDAT") + 8;
    int answered = 0;
    for (int k = 0; k < 40; ++k) {
        const bool is_png = k % 2;
        std::string s = is_png ? png : jpeg;
        std::size_t at = rng() % (is_png ? png_head : jpeg_head);
        s[at] = static_cast<char>(rng() % 256);
        SCOPED_TRACE(std::string(is_png ? "png" : "jpeg") + " byte " + std::to_string(at));
        answered += fast_or_fallback(put(is_png ? "m.png" : "m.jpg", s));
    }
    RecordProperty("mutations_answered", answered);
}

// A whole, well-formed picture beyond what any camera makes is not answered from its header
// (ffprobe would decode it, gigabytes of it); what it claims is read from its first bytes.
TEST_F(PhotoHeader, PicturesBeyondAnyCameraAreNotAnswered) {
    auto png = bytes(mt::make_still(d / "src.png", 400, 300));
    auto jpeg = bytes(mt::make_still(d / "src.jpg", 400, 300));
    const std::size_t sof = segment_at(jpeg, 0xC0);
    auto sized_png = [&](std::uint32_t w, std::uint32_t h) {
        std::string s = png;
        for (int k = 0; k < 4; ++k) {
            s[16 + k] = static_cast<char>(w >> (24 - 8 * k));
            s[20 + k] = static_cast<char>(h >> (24 - 8 * k));
        }
        return s;
    };
    auto sized_jpeg = [&](unsigned w, unsigned h) {
        std::string s = jpeg;
        s[sof + 5] = static_cast<char>(h >> 8), s[sof + 6] = static_cast<char>(h);
        s[sof + 7] = static_cast<char>(w >> 8), s[sof + 8] = static_cast<char>(w);
        return s;
    };
    struct Row {
        const char* name;
        std::string data;
        std::uint32_t w, h;
        bool answered;
    };
    // The JPEG's little data cannot hold a big picture, so it is left to ffprobe either way.
    const std::vector<Row> rows = {
        {"camera.png", sized_png(16000, 12000), 16000, 12000, true},   // 192 MP
        {"beyond.png", sized_png(16000, 16000), 16000, 16000, false},  // 256 MP
        {"beyond.jpg", sized_jpeg(65535, 65535), 65535, 65535, false},
        {"small.jpg", jpeg, 400, 300, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto p = put(r.name, r.data);
        EXPECT_EQ(photo_header_probe(p).has_value(), r.answered);
        auto claim = claimed_picture_size(p);
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->width, r.w);
        EXPECT_EQ(claim->height, r.h);
    }
    // Content, not the name, says what a file claims; other content claims nothing.
    EXPECT_EQ(claimed_picture_size(put("png-as.mp4", sized_png(20000, 20000)))->width, 20000u);
    EXPECT_FALSE(claimed_picture_size(put("notes.png", "not a picture at all, just words")));
    EXPECT_FALSE(claimed_picture_size(put("none.jpg", "")));
    EXPECT_FALSE(claimed_picture_size(put("junk.jpg", "\xFF\xD8junkjunkjunkjunk")));
}

// BigTIFF and HEIF headers are read with the same bounds as the others; a box or directory that
// does not add up claims nothing.
TEST_F(PhotoHeader, BigTiffAndHeifClaimTheirStatedSize) {
    using vorn::test::hostile_bigtiff;
    using vorn::test::hostile_heif;
    std::string wrong_offsets = hostile_bigtiff(640, 480);
    wrong_offsets[4] = 4;  // BigTIFF's offsets are 8 bytes, said in its header
    std::string heif = hostile_heif(20000, 15000);
    auto at = [&](const char* type) { return heif.find(type) - 4; };
    std::string long_ispe = heif;
    long_ispe[at("ispe") + 3] = 24;  // overruns its parent
    std::string short_ipco = heif;
    short_ipco[at("ipco") + 3] -= 4;  // its last child overruns it
    std::string video_brand = heif;
    video_brand.replace(at("ftyp") + 8, 4, "isom");
    video_brand.replace(at("ftyp") + 16, 8, "isomavc1");
    auto real = d / "real.heic";
    auto made = vorn::platform::run_capture("heif-enc",
                                            {"-o", real.string(), mt::make_still(d / "real.png", 96, 64).string()});
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error());
    expect_claims({
        {"big-le.tif", hostile_bigtiff(14000, 14000), 14000, 14000, 4, 2},
        {"big-be.tif", hostile_bigtiff(640, 480, true, 3, 8), 640, 480, 3, 1},
        {"wrong-offsets.tif", wrong_offsets, 0, 0},
        {"cut.tif", hostile_bigtiff(640, 480).substr(0, 60), 0, 0},
        {"huge.heic", heif, 20000, 15000, 3, 1},
        {"deep.heic", hostile_heif(9000, 9000, true), 9000, 9000, 3, 2},
        {"long-ispe.heic", long_ispe, 0, 0},
        {"short-ipco.heic", short_ipco, 0, 0},
        {"cut.heic", heif.substr(0, at("ipma")), 0, 0},
        {"video.mp4", video_brand, 0, 0},
        {"real.heic", vorn::test::slurp(real), 96, 64, 3, 1},
    });
    // A HEIF's coding packs a picture of one colour into a few bytes: its size is told, not
    // called a lie.
    EXPECT_EQ(picture_budget_reason(d / "huge.heic"),
              "is 300 megapixels; pictures up to 200 megapixels are taken \xE2\x80\x94 import a smaller copy");
    EXPECT_EQ(picture_budget_reason(d / "big-le.tif"),
              "is 196 megapixels; pictures up to 75 megapixels are taken \xE2\x80\x94 import a smaller copy");
    EXPECT_FALSE(picture_budget_reason(d / "real.heic"));
}

// A WebP claims its canvas from its first chunk (lossy, lossless or extended), alpha from the
// lossless hint or the extended flag, and is weighed like the other formats.
TEST_F(PhotoHeader, WebPClaimsItsCanvas) {
    using namespace vorn::test;
    const std::string lossy = webp_file("VP8 ", webp_lossy_payload(6000, 4000));
    std::string inter = lossy;
    inter[20] = '\x11';  // the frame tag of a frame that is not a key frame
    std::string bad_start = lossy;
    bad_start[23] = '\x9C';
    std::string versioned = webp_file("VP8L", webp_lossless_payload(640, 480, false));
    versioned[24] = static_cast<char>(versioned[24] | 0x20);  // a version other than 0
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", "-c:v", "libwebp",
                (d / "real-lossy.webp").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=300x200", "-frames:v", "1", "-vf",
                "format=yuva420p,colorchannelmixer=aa=0.5", "-c:v", "libwebp", (d / "real-alpha.webp").string()});
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64", "-frames:v", "1", "-vf",
                "format=rgba,colorchannelmixer=aa=0.5", "-c:v", "libwebp", "-lossless", "1",
                (d / "real-lossless.webp").string()});
    expect_claims({
        {"lossy.webp", lossy, 6000, 4000, 3},
        {"lossless.webp", webp_file("VP8L", webp_lossless_payload(16384, 16384, false)), 16384, 16384, 3},
        {"lossless-alpha.webp", webp_file("VP8L", webp_lossless_payload(1, 1, true)), 1, 1, 4},
        {"extended.webp", webp_file("VP8X", webp_extended_payload(8000, 6000, false)), 8000, 6000, 3},
        {"extended-alpha.webp", hostile_webp(1 << 24, 3), 1 << 24, 3, 4},
        {"huge.webp", hostile_webp(20000, 15000), 20000, 15000, 4},
        {"named.jpg", lossy, 6000, 4000, 3},  // content, not the name
        {"inter.webp", inter, 0, 0},
        {"bad-start.webp", bad_start, 0, 0},
        {"versioned.webp", versioned, 0, 0},
        {"zero.webp", webp_file("VP8 ", webp_lossy_payload(0, 4000)), 0, 0},
        {"cut-lossy.webp", lossy.substr(0, 26), 0, 0},
        {"cut-extended.webp", hostile_webp(640, 480).substr(0, 28), 0, 0},
        {"short-chunk.webp", webp_file("VP8X", webp_extended_payload(640, 480, false).substr(0, 6)), 0, 0},
        {"other-chunk.webp", webp_file("ALPH", std::string(10, '\x01')), 0, 0},
        {"avi.webp", "RIFF" + le32(100) + "AVI LIST" + std::string(100, '\0'), 0, 0},
        {"real-lossy.webp", vorn::test::slurp(d / "real-lossy.webp"), 320, 240, 3},
        {"real-alpha.webp", vorn::test::slurp(d / "real-alpha.webp"), 300, 200, 4},
        {"real-lossless.webp", vorn::test::slurp(d / "real-lossless.webp"), 96, 64, 4},
    });
    // Weighed as the others: a few bytes claiming more than the line lie; a camera's size is taken.
    EXPECT_EQ(picture_budget_refusal(d / "huge.webp", "huge.webp"), "huge.webp claims a picture too large to read");
    EXPECT_EQ(picture_budget_reason(d / "lossless.webp"), kClaimsTooLarge);
    EXPECT_FALSE(picture_budget_reason(d / "lossy.webp"));
    EXPECT_FALSE(picture_budget_reason(d / "real-alpha.webp"));
    // A file big enough to hold what it claims is told its size.
    put("pano.webp", webp_file("VP8 ", webp_lossy_payload(16383, 16383), 2'000'000));
    EXPECT_EQ(picture_budget_reason(d / "pano.webp"),
              "is 268 megapixels; pictures up to 200 megapixels are taken \xE2\x80\x94 import a smaller copy");
}

TEST_F(PhotoHeader, SpecialFilesNeverBlock) {
    ASSERT_EQ(::mkfifo((d / "fifo.jpg").c_str(), 0600), 0);
    EXPECT_FALSE(photo_header_probe(d / "fifo.jpg"));
    mt::fs::create_directory(d / "folder.png");
    EXPECT_FALSE(photo_header_probe(d / "folder.png"));
    EXPECT_FALSE(photo_header_probe(d / "missing.jpg"));
}

// Inputs the fuzz target once failed on, and a few made by hand, replayed through its check.
TEST_F(PhotoHeader, KeptFuzzInputsHoldUp) {
    const auto kept = path(VORN_SOURCE_DIR) / "tests/fixtures/fuzz-photo-header";
    int seen = 0;
    for (const auto& e : mt::fs::directory_iterator(kept)) {
        if (!e.is_regular_file()) continue;
        ++seen;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(vorn::fuzz::check_photo_header(bytes, d.path()), "") << e.path().filename();
    }
    EXPECT_GE(seen, 2);
}

// The import's probe takes the header's answer unless the user chose the probe program.
TEST_F(PhotoHeader, ImportUsesItUnlessTheProbeProgramIsChosen) {
    auto photo = mt::make_still(d / "p.jpg", 800, 600);
    mt::EnvGuard env;
    // An ffprobe on PATH that fails: only the header can give the size.
    mt::fs::create_directory(d / "bin");
    mt::write_script(d / "bin" / "ffprobe", "#!/bin/sh\nexit 1\n");
    env.set("VORN_FFPROBE", std::nullopt);
    env.set("PATH", (d / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
    auto item = probe_media_item(photo);
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item->width, 800u);
    EXPECT_EQ(item->probe->format, "image2");
    EXPECT_EQ(item->duration_ms, 2500u);

    // A chosen program answers for every file, photos too.
    env.set("VORN_FFPROBE", mt::write_script(d / "chosen",
                                             "#!/bin/sh\necho '{\"format\":{\"format_name\":\"chosen\"},"
                                             "\"streams\":[{\"codec_type\":\"video\",\"width\":7,\"height\":5}]}'\n")
                                .string());
    item = probe_media_item(photo);
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item->probe->format, "chosen");
    EXPECT_EQ(item->width, 7u);
}
