// vorn-picture: makes a smaller copy of one photo, in a process of its own that the editor starts
// under the same limits as any other decode of a user's file.
//
// It decodes through libvips' thumbnailing: JPEG and WebP are decoded already reduced (the
// JPEG decoder scales in its transform), PNG and TIFF are read a strip at a time, so the copy of
// a camera photo never holds the photo at its own size. The copy is turned upright by the
// photo's EXIF orientation, keeps its transparency, and never grows past the photo's own size.
//
//   vorn-picture -i <photo> -o <copy> --long-side N [--format auto|jpeg|png]
//       the copy fits within N x N (a tile, a preview picture); shown colours (sRGB)
//   vorn-picture -i <photo> -o <copy> --cover WxH [--format png]
//       the copy covers a W x H frame: one side exactly, the other at or above (for a film);
//       colours as stored, as the film's decoder reads them
//
// With "auto" the copy is a PNG when the photo has transparency and a JPEG otherwise. It prints
// "format=jpeg" or "format=png", then "progress=end", on standard output, and every failure as one
// line on standard error naming the photo's path. Exit status 0 only with the copy written.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vips/vips.h>

namespace {

// The editor's limit of a picture's pixels (kMaxPicturePixels).
constexpr std::uint64_t kMaxPixels = 200'000'000;
// Bigger than any side asked for: the other side of a box binds.
constexpr int kUnbound = 10'000'000;

// The loaders a photo of the import may need; any other (a file that only claims to be a photo)
// is refused before it is read.
const char* const kLoaderClasses[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadSpng",
                                      "VipsForeignLoadTiff", "VipsForeignLoadWebp", "VipsForeignLoadHeif"};

struct Args {
    std::string in, out, format = "auto";
    int long_side = 0, cover_w = 0, cover_h = 0;
};

int fail(const Args& a, const std::string& why) {
    std::fprintf(stderr, "file:%s: %s\n", a.in.c_str(), why.c_str());
    return 1;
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
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "-i")
            a.in = v;
        else if (k == "-o")
            a.out = v;
        else if (k == "--format")
            a.format = v;
        else if (k == "--long-side")
            a.long_side = std::atoi(v.c_str());
        else if (k == "--cover") {
            if (std::sscanf(v.c_str(), "%dx%d", &a.cover_w, &a.cover_h) != 2) return false;
        } else
            return false;
    }
    if (argc % 2 == 0 || a.in.empty() || a.out.empty()) return false;
    if (a.format != "auto" && a.format != "jpeg" && a.format != "png") return false;
    return (a.long_side > 0) != (a.cover_w > 0 && a.cover_h > 0);
}

bool allowed_loader(const char* name) {
    if (!name) return false;
    for (const char* l : kLoaderClasses)
        if (std::strncmp(name, l, std::strlen(l)) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(stderr,
                     "usage: vorn-picture -i PHOTO -o COPY (--long-side N | --cover WxH) [--format auto|jpeg|png]\n");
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
    if (!header) return fail(a, vips_words());
    const std::uint64_t w = static_cast<std::uint64_t>(vips_image_get_width(header));
    const std::uint64_t h = static_cast<std::uint64_t>(vips_image_get_height(header));
    const int orientation = vips_image_get_orientation(header);
    g_object_unref(header);
    if (w == 0 || h == 0 || w * h > kMaxPixels) return fail(a, "it claims a picture too large to read");

    int box_w = a.long_side, box_h = a.long_side;
    if (a.cover_w > 0) {
        // Upright sizes: orientations 5 to 8 trade width and height.
        const double sw = static_cast<double>(orientation >= 5 ? h : w);
        const double sh = static_cast<double>(orientation >= 5 ? w : h);
        const bool width_binds = a.cover_w / sw >= a.cover_h / sh;
        box_w = width_binds ? a.cover_w : kUnbound;
        box_h = width_binds ? kUnbound : a.cover_h;
    }
    VipsImage* out = nullptr;
    int rc = a.cover_w > 0 ? vips_thumbnail(a.in.c_str(), &out, box_w, "height", box_h, "size", VIPS_SIZE_DOWN, NULL)
                           : vips_thumbnail(a.in.c_str(), &out, box_w, "height", box_h, "size", VIPS_SIZE_DOWN,
                                            "export_profile", "srgb", NULL);
    if (rc != 0 || !out) return fail(a, vips_words());

    const bool alpha = vips_image_hasalpha(out);
    const bool png = a.format == "png" || (a.format == "auto" && alpha);
    VipsImage* saved = out;
    if (!png && alpha) {
        // A JPEG asked of a photo with transparency: shown over black, as the film shows it.
        VipsImage* flat = nullptr;
        if (vips_flatten(out, &flat, NULL) != 0) return fail(a, vips_words());
        saved = flat;
    }
    if (!png && vips_image_get_format(saved) != VIPS_FORMAT_UCHAR) {
        VipsImage* eight = nullptr;
        if (vips_cast_uchar(saved, &eight, NULL) != 0) return fail(a, vips_words());
        saved = eight;
    }
    if (png)
        rc = a.cover_w > 0 ? vips_pngsave(saved, a.out.c_str(), "compression", 1, "strip", TRUE, NULL)
                           : vips_pngsave(saved, a.out.c_str(), "compression", 6, "strip", TRUE, NULL);
    else
        rc = vips_jpegsave(saved, a.out.c_str(), "Q", 88, "strip", TRUE, "optimize_coding", TRUE, NULL);
    if (rc != 0) return fail(a, vips_words());
    std::printf("format=%s\nprogress=end\n", png ? "png" : "jpeg");
    std::fflush(stdout);
    return 0;
}
