// The display copies of photos: a tile and a preview picture made small by the photo tool, upright,
// with their transparency, made once and again when the photo changes, never half-written.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "helpers.hpp"
#include "media/photo_header.hpp"
#include "media/picture_copies.hpp"
#include "media/thumbs.hpp"
#include "support/hostile_pictures.hpp"
#include "support/invoke.hpp"

using namespace vorn::media;
namespace fs = std::filesystem;

namespace {

// The pixel format of a picture's first stream, by ffprobe.
std::string pixel_format(const fs::path& p) {
    auto r = vorn::platform::run_capture("ffprobe", {"-v", "error", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0",
                                                     p.string()});
    if (!r || !r->status.success()) return {};
    std::string s = r->out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The mean brightness of the top and bottom halves of a picture.
std::pair<int, int> halves(const fs::path& p) {
    auto r = vorn::platform::run_capture("ffmpeg", {"-v", "error", "-i", p.string(), "-vf", "scale=1:2:flags=area",
                                                    "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    if (!r || !r->status.success() || r->out.size() != 2) return {-1, -1};
    return {static_cast<unsigned char>(r->out[0]), static_cast<unsigned char>(r->out[1])};
}

timespec mtime(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtim;
}
bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class PhotoCopies : public ::testing::Test {
protected:
    vorn::test::TempDir d;
    fs::path project() const { return d / "wedding.vorn"; }
    fs::path thumbs() const { return d / "wedding.thumbs"; }
    vorn::Result<std::string, MediaError> copy(const std::string& id, const fs::path& src, PhotoCopy which) {
        return photo_display_copy(project().string(), id, src.string(), which);
    }
};

TEST_F(PhotoCopies, TileAndPreviewAreSmallCopiesOfEveryPhotoKind) {
    struct Case {
        const char* name;
        int w, h;
        std::pair<int, int> tile, preview;
    };
    // Never larger than the photo itself.
    for (const Case& c :
         {Case{"camera.jpg", 4000, 3000, {480, 360}, {1920, 1440}},
          Case{"portrait.JPEG", 900, 1350, {320, 480}, {900, 1350}},
          Case{"scan.png", 2400, 1200, {480, 240}, {1920, 960}}, Case{"print.tiff", 960, 720, {480, 360}, {960, 720}},
          Case{"web.webp", 1000, 500, {480, 240}, {1000, 500}}}) {
        SCOPED_TRACE(c.name);
        const fs::path src = d / c.name;
        // RGB, as scanners and cameras write TIFF.
        mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + std::to_string(c.w) + "x" + std::to_string(c.h), "-frames:v",
                    "1", "-pix_fmt", "rgb24", src.string()});
        auto tile = copy(c.name, src, PhotoCopy::Tile);
        ASSERT_TRUE(tile.ok()) << error_text(tile.error());
        EXPECT_EQ(*tile, (thumbs() / (sanitize_thumb_name(c.name) + "-tile.jpg")).string());
        EXPECT_EQ(mt::picture_size(*tile), c.tile);
        auto preview = copy(c.name, src, PhotoCopy::Preview);
        ASSERT_TRUE(preview.ok()) << error_text(preview.error());
        EXPECT_EQ(*preview, (thumbs() / (sanitize_thumb_name(c.name) + "-preview.jpg")).string());
        EXPECT_EQ(mt::picture_size(*preview), c.preview);
    }
    // A HEIC the import kept as it was is read as it is.
    auto heic = mt::make_heic(d / "h.heic");
    auto tile = copy("h", heic, PhotoCopy::Tile);
    ASSERT_TRUE(tile.ok()) << error_text(tile.error());
    EXPECT_EQ(mt::picture_size(*tile), (std::pair<int, int>{64, 48}));
    // A TIFF of subsampled YCbCr, which the photo tool doesn't read, as the film's decoder does.
    auto ycbcr = mt::make_still(d / "ycbcr.tif", 2400, 1800);
    auto layout = vorn::platform::run_capture("ffprobe", {"-v", "error", "-show_entries", "stream=pix_fmt", "-of",
                                                          "csv=p=0", ycbcr.string()});
    ASSERT_TRUE(layout && layout->out == "yuv420p\n") << (layout ? layout->out : layout.error());
    auto sub = copy("y", ycbcr, PhotoCopy::Tile);
    ASSERT_TRUE(sub.ok()) << error_text(sub.error());
    EXPECT_EQ(mt::picture_size(*sub), (std::pair<int, int>{480, 360}));
    auto sub_preview = copy("y", ycbcr, PhotoCopy::Preview);
    ASSERT_TRUE(sub_preview.ok()) << error_text(sub_preview.error());
    EXPECT_EQ(mt::picture_size(*sub_preview), (std::pair<int, int>{1920, 1440}));
}

TEST_F(PhotoCopies, TurnedUprightByTheirOrientation) {
    // Stored landscape with a bright left half: turned a quarter clockwise (6) the bright half is
    // on top, anticlockwise (8) at the bottom.
    struct Case {
        int orientation;
        bool bright_top;
    };
    for (const Case& c : {Case{6, true}, Case{8, false}}) {
        SCOPED_TRACE(c.orientation);
        const fs::path src = d / ("turned" + std::to_string(c.orientation) + ".jpg");
        mt::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=320x480", "-f", "lavfi", "-i", "color=c=black:s=320x480",
                    "-filter_complex", "[0][1]hstack", "-frames:v", "1", src.string()});
        mt::add_exif_orientation(src, c.orientation);
        for (auto which : {PhotoCopy::Tile, PhotoCopy::Preview}) {
            auto r = copy("t" + std::to_string(c.orientation), src, which);
            ASSERT_TRUE(r.ok()) << error_text(r.error());
            // 640x480 as stored, 480x640 as seen.
            const std::pair<int, int> seen = which == PhotoCopy::Tile ? std::pair(360, 480) : std::pair(480, 640);
            EXPECT_EQ(mt::picture_size(*r), seen);
            auto [top, bottom] = halves(*r);
            EXPECT_EQ(top > bottom, c.bright_top) << top << " " << bottom;
            // No orientation is left in the copy to turn it a second time.
            EXPECT_FALSE(photo_display_rotation(*r));
        }
    }
}

TEST_F(PhotoCopies, TransparencyIsKeptInAPng) {
    const fs::path clear = d / "logo.png";
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=800x600,format=rgba,colorchannelmixer=aa=0.5", "-frames:v", "1",
                clear.string()});
    auto tile = copy("logo", clear, PhotoCopy::Tile);
    ASSERT_TRUE(tile.ok()) << error_text(tile.error());
    EXPECT_EQ(*tile, (thumbs() / "logo-tile.png").string());
    EXPECT_EQ(pixel_format(*tile), "rgba");
    EXPECT_EQ(mt::picture_size(*tile), (std::pair<int, int>{480, 360}));
    // An opaque PNG gives a JPEG.
    auto opaque = copy("plain", mt::make_still(d / "plain.png", 800, 600), PhotoCopy::Preview);
    ASSERT_TRUE(opaque.ok());
    EXPECT_EQ(*opaque, (thumbs() / "plain-preview.jpg").string());
}

TEST_F(PhotoCopies, MadeOnceThroughARenameAndAgainWhenThePhotoChanges) {
    auto src = mt::make_still(d / "a.jpg", 1200, 900);
    auto first = copy("a", src, PhotoCopy::Tile);
    ASSERT_TRUE(first.ok());
    const auto made = mtime(*first);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto again = copy("a", src, PhotoCopy::Tile);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
    EXPECT_TRUE(same_time(mtime(*again), made)) << "made once";

    // The photo replaced by a newer one (here with transparency): its copy is made again, in the
    // kind it now needs, and the old copy goes.
    mt::ffmpeg({"-f", "lavfi", "-i", "color=c=red@0.5:s=600x300,format=rgba", "-frames:v", "1", "-c:v", "png", "-f",
                "image2", src.string()});
    timespec later[2] = {{0, UTIME_OMIT}, {made.tv_sec + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), later, 0), 0);
    auto remade = copy("a", src, PhotoCopy::Tile);
    ASSERT_TRUE(remade.ok()) << error_text(remade.error());
    EXPECT_EQ(*remade, (thumbs() / "a-tile.png").string());
    EXPECT_EQ(mt::picture_size(*remade), (std::pair<int, int>{480, 240}));

    // A copy left empty (a disk that filled) is made again; no temporary is ever left.
    vorn::test::spit(thumbs() / "b-preview.jpg", "");
    auto b = copy("b", mt::make_still(d / "b.jpg", 640, 480), PhotoCopy::Preview);
    ASSERT_TRUE(b.ok());
    EXPECT_GT(fs::file_size(*b), 0u);
    EXPECT_EQ(listing(thumbs()), (std::vector<std::string>{"a-tile.png", "b-preview.jpg"}));
}

TEST_F(PhotoCopies, FailuresNameThePhotoAndLeaveNothing) {
    using vorn::test::hostile_png;
    using vorn::test::hostile_tiff;
    // Beyond the import's line: refused by its header, unread, as the import refuses it.
    vorn::test::spit(d / "bomb-1a2b3c4d.png", hostile_png(30000, 30000, 8, 64));
    const auto refused = picture_budget_refusal(d / "bomb-1a2b3c4d.png", "bomb.png");
    ASSERT_TRUE(refused);
    auto big = copy("1a2b3c4d-0000", d / "bomb-1a2b3c4d.png", PhotoCopy::Tile);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(error_text(big.error()), *refused);

    // Just under the line, a few hundred bytes claiming 576 MB of pixels: the decode fails fast in
    // the tool, by the photo's name.
    vorn::test::spit(d / "near.tif", hostile_tiff(12000, 12000, 4, 8));
    ASSERT_FALSE(picture_budget_refusal(d / "near.tif", "near.tif"));
    auto near = copy("near", d / "near.tif", PhotoCopy::Preview);
    ASSERT_FALSE(near.ok());
    EXPECT_EQ(error_text(near.error()).rfind("near.tif can't be read: ", 0), 0u) << error_text(near.error());
    // Laid out as the tool reads none (subsampled YCbCr), the same few bytes are not handed to
    // ffmpeg's decoder, which would make a picture of the junk.
    vorn::test::spit(d / "near-ycbcr.tif", hostile_tiff(12000, 12000, 3, 8, 6));
    for (auto which : {PhotoCopy::Tile, PhotoCopy::Preview}) {
        auto junk = copy("near-ycbcr", d / "near-ycbcr.tif", which);
        ASSERT_FALSE(junk.ok());
        EXPECT_EQ(error_text(junk.error()), "near-ycbcr.tif can't be read: tiff2vips: subsampled images not supported");
    }

    // A picture of another kind under a photo's name is not decoded at all.
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", "-c:v", "bmp", "-f", "image2",
                (d / "odd.jpg").string()});
    auto odd = copy("odd", d / "odd.jpg", PhotoCopy::Tile);
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(error_text(odd.error()), "odd.jpg can't be read: it is not a JPEG, PNG, TIFF, WebP or HEIF picture");

    vorn::test::spit(d / "empty.jpg", "");
    EXPECT_EQ(error_text(copy("e", d / "empty.jpg", PhotoCopy::Tile).error()), kEmptyFileText);
    EXPECT_EQ(error_text(copy("g", d / "gone.jpg", PhotoCopy::Tile).error()), "gone.jpg is missing");
    EXPECT_EQ(
        error_text(photo_display_copy((d / "p/..").string(), "x", (d / "near.tif").string(), PhotoCopy::Tile).error()),
        "unsupported file: " + (d / "p/..").string());
    EXPECT_EQ(listing(thumbs()), std::vector<std::string>{});
}

TEST_F(PhotoCopies, CommandsAnswerTheCopiesThePageShows) {
    auto src = mt::make_still(d / "IMG_0001-0b1e6c3a.jpg", 3000, 2000);
    vorn::test::Invoke inv(d / "home");
    auto args = [&](const fs::path& p, const char* id = "0b1e6c3a-9f4d") {
        return nlohmann::json{{"projectPath", project().string()}, {"mediaId", id}, {"sourcePath", p}};
    };
    EXPECT_EQ(inv.call("media_generate_thumbnail", args(src))["ok"], (thumbs() / "0b1e6c3a-9f4d-tile.jpg").string());
    EXPECT_EQ(inv.call("media_preview_picture", args(src))["ok"], (thumbs() / "0b1e6c3a-9f4d-preview.jpg").string());
    EXPECT_EQ(mt::picture_size(thumbs() / "0b1e6c3a-9f4d-preview.jpg"), (std::pair<int, int>{1920, 1280}));
    // Nothing for audio and video; a missing photo is named as the user knows it.
    for (const char* other : {"song.m4a", "clip.mp4"})
        EXPECT_TRUE(inv.call("media_preview_picture", args(d / other))["ok"].is_null());
    EXPECT_EQ(inv.err("media_preview_picture", args(d / "IMG_0002-77aa00ff.jpg", "77aa00ff-1")),
              "IMG_0002.jpg is missing");
}

// A copy is a decode like a thumbnail's: while every turn is taken, it waits.
TEST_F(PhotoCopies, TakeTheirTurnWithTheThumbnails) {
    auto src = mt::make_still(d / "w.jpg", 640, 480);
    std::vector<std::unique_ptr<ThumbTurn>> held;
    for (unsigned i = 0; i < kThumbsAtOnce; ++i) held.push_back(std::make_unique<ThumbTurn>());
    std::atomic<bool> done{false};
    std::thread ask([&] {
        auto r = copy("w", src, PhotoCopy::Tile);
        EXPECT_TRUE(r.ok());
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    EXPECT_FALSE(fs::exists(thumbs() / "w-tile.jpg"));
    held.pop_back();
    ask.join();
    EXPECT_TRUE(fs::exists(thumbs() / "w-tile.jpg"));
}
