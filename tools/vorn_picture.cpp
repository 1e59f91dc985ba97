// vorn-picture: makes a smaller copy of one photo, in a process of its own that the editor starts
// under the same limits as any other decode of a user's file.
//
// It decodes through libvips' thumbnailing: JPEG and WebP are decoded already reduced (the
// JPEG decoder scales in its transform) to no less than the size asked for, PNG and TIFF are
// read a strip at a time, so a camera photo is never held at its own size. The copy is turned
// upright by the photo's EXIF orientation.
//
//   vorn-picture -i <photo> -o <copy> --long-side N
//       a tile or a preview picture: within N x N, never larger than the photo, shown colours
//       (sRGB); a PNG when the photo has transparency, else a JPEG
//   vorn-picture -i <photo> -o <copy> --frame WxH
//       a film's picture: scaled to cover a W x H frame and cut to it about its centre, as the
//       film fits a photo; transparent parts over black; raw 8-bit RGB (W x H x 3 bytes), colours
//       as stored, as the film's decoder reads them
//
// It prints "format=jpeg", "format=png" or "format=rgb24", then "progress=end", on standard
// output, and a failure as one line on standard error naming the photo's path. Exit status 0 only
// with the copy written; 3 when the library reads no picture laid out as this one is (a TIFF of
// subsampled YCbCr), which ffmpeg's decoder does read; 1 for any other failure.
//
//   ... --else-ffmpeg PROGRAM ARG...
//       last: for a picture refused for its layout, the process becomes that ffmpeg run (under
//       the limits it was started with) instead of failing
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <vips/vips.h>

namespace {

// The editor's limit of a picture's pixels (kMaxPicturePixels).
constexpr std::uint64_t kMaxPixels = 200'000'000;

// The loaders a photo of the import may need; any other (a file that only claims to be a photo)
// is refused before it is read.
const char* const kLoaderClasses[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadSpng",
                                      "VipsForeignLoadTiff", "VipsForeignLoadWebp", "VipsForeignLoadHeif"};

constexpr int kLayoutRefused = 3;

struct Args {
    std::string in, out;
    int long_side = 0, frame_w = 0, frame_h = 0;
    // The ffmpeg run to become for a picture refused for its layout (program first).
    std::vector<char*> else_ffmpeg;
};

int fail(const Args& a, const std::string& why) {
    std::fprintf(stderr, "file:%s: %s\n", a.in.c_str(), why.c_str());
    return 1;
}

// libvips' words for a picture it reads no layout of: the rest of the file may be sound.
bool layout_words(const std::string& why) { return why.find("subsampled images not supported") != std::string::npos; }

// A failure of the library: a picture refused for its layout is handed to ffmpeg when a run was
// given, else told apart by its status; any other is the photo's own.
int library_fail(const Args& a, const std::string& why) {
    if (!layout_words(why)) return fail(a, why);
    if (!a.else_ffmpeg.empty()) {
        std::vector<char*> argv = a.else_ffmpeg;
        argv.push_back(nullptr);
        std::fflush(nullptr);
        ::execvp(argv[0], argv.data());
        return fail(a, std::string("ffmpeg could not be started (") + argv[0] + "): " + std::strerror(errno));
    }
    std::fprintf(stderr, "file:%s: %s\n", a.in.c_str(), why.c_str());
    return kLayoutRefused;
}

std::string vips_words() {
    std::string e = vips_error_buffer();
    vips_error_clear();
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    for (auto& c : e)
        if (c == '\n') c = ' ';
    return e.empty() ? "it can't be decoded" : e;
}

bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--else-ffmpeg") {
            a.else_ffmpeg.assign(argv + i + 1, argv + argc);
            if (a.else_ffmpeg.empty()) return false;
            break;
        }
        if (i + 1 >= argc) return false;
        std::string v = argv[i + 1];
        if (k == "-i")
            a.in = v;
        else if (k == "-o")
            a.out = v;
        else if (k == "--long-side")
            a.long_side = std::atoi(v.c_str());
        else if (k == "--frame") {
            if (std::sscanf(v.c_str(), "%dx%d", &a.frame_w, &a.frame_h) != 2) return false;
        } else
            return false;
    }
    if (a.in.empty() || a.out.empty()) return false;
    return (a.long_side > 0) != (a.frame_w > 0 && a.frame_h > 0);
}

bool allowed_loader(const char* name) {
    if (!name) return false;
    for (const char* l : kLoaderClasses)
        if (std::strncmp(name, l, std::strlen(l)) == 0) return true;
    return false;
}

// Eight-bit sRGB (or grey): 16-bit samples scaled down, not clipped.
VipsImage* eight_bit(VipsImage* in) {
    const VipsInterpretation i = vips_image_get_interpretation(in);
    if (vips_image_get_format(in) == VIPS_FORMAT_UCHAR &&
        (i == VIPS_INTERPRETATION_sRGB || i == VIPS_INTERPRETATION_B_W))
        return in;
    VipsImage* out = nullptr;
    const VipsInterpretation to = vips_image_get_bands(in) - (vips_image_hasalpha(in) ? 1 : 0) < 3
                                      ? VIPS_INTERPRETATION_B_W
                                      : VIPS_INTERPRETATION_sRGB;
    if (vips_colourspace(in, &out, to, NULL) != 0) return nullptr;
    if (vips_image_get_format(out) != VIPS_FORMAT_UCHAR) {
        VipsImage* cast = nullptr;
        if (vips_cast_uchar(out, &cast, NULL) != 0) return nullptr;
        out = cast;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(
            stderr,
            "usage: vorn-picture -i PHOTO -o COPY (--long-side N | --frame WxH) [--else-ffmpeg PROGRAM ARG...]\n");
        return 2;
    }
    // One worker: a copy is one of several made at once, each under its own memory limit.
    setenv("VIPS_CONCURRENCY", "1", 1);
    if (VIPS_INIT(argv[0])) return fail(a, "the picture library could not start");
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* c : kLoaderClasses) vips_operation_block_set(c, FALSE);

    const char* loader = vips_foreign_find_load(a.in.c_str());
    if (!allowed_loader(loader)) {
        vips_error_clear();
        return fail(a, "it is not a JPEG, PNG, TIFF, WebP or HEIF picture");
    }
    // The header alone first: a picture beyond the import's line is never decoded.
    VipsImage* header = vips_image_new_from_file(a.in.c_str(), NULL);
    if (!header) return library_fail(a, vips_words());
    const std::uint64_t w = static_cast<std::uint64_t>(vips_image_get_width(header));
    const std::uint64_t h = static_cast<std::uint64_t>(vips_image_get_height(header));
    g_object_unref(header);
    if (w == 0 || h == 0 || w * h > kMaxPixels) return fail(a, "it claims a picture too large to read");

    VipsImage* out = nullptr;
    if (a.long_side > 0) {
        if (vips_thumbnail(a.in.c_str(), &out, a.long_side, "height", a.long_side, "size", VIPS_SIZE_DOWN,
                           "export_profile", "srgb", NULL) != 0)
            return library_fail(a, vips_words());
        const bool png = vips_image_hasalpha(out);
        VipsImage* saved = eight_bit(out);
        if (!saved) return fail(a, vips_words());
        const int rc = png ? vips_pngsave(saved, a.out.c_str(), "compression", 6, "strip", TRUE, NULL)
                           : vips_jpegsave(saved, a.out.c_str(), "Q", 88, "strip", TRUE, "optimize_coding", TRUE, NULL);
        if (rc != 0) return fail(a, vips_words());
        std::printf("format=%s\nprogress=end\n", png ? "png" : "jpeg");
        std::fflush(stdout);
        return 0;
    }
    // Covering the frame and cut to it about the centre; reduced while loading to no less than
    // the frame needs, and enlarged only when a side is shorter than the frame's.
    if (vips_thumbnail(a.in.c_str(), &out, a.frame_w, "height", a.frame_h, "size", VIPS_SIZE_BOTH, "crop",
                       VIPS_INTERESTING_CENTRE, NULL) != 0)
        return library_fail(a, vips_words());
    if (vips_image_hasalpha(out)) {
        VipsImage* flat = nullptr;
        double black[1] = {0};
        VipsArrayDouble* bg = vips_array_double_new(black, 1);
        const int rc = vips_flatten(out, &flat, "background", bg, NULL);
        vips_area_unref(VIPS_AREA(bg));
        if (rc != 0) return fail(a, vips_words());
        out = flat;
    }
    VipsImage* rgb = eight_bit(out);
    if (rgb && vips_image_get_bands(rgb) == 1) {
        VipsImage* three = nullptr;
        rgb = vips_colourspace(rgb, &three, VIPS_INTERPRETATION_sRGB, NULL) == 0 ? three : nullptr;
    }
    if (!rgb) return fail(a, vips_words());
    if (vips_image_get_width(rgb) != a.frame_w || vips_image_get_height(rgb) != a.frame_h ||
        vips_image_get_bands(rgb) != 3)
        return fail(a, "it gave no picture of the frame's size");
    if (vips_rawsave(rgb, a.out.c_str(), NULL) != 0) return fail(a, vips_words());
    std::printf("format=rgb24\nprogress=end\n");
    std::fflush(stdout);
    return 0;
}
