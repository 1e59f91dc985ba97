// Pictures are weighed by what decoding them costs before anything decodes them; every child that
// decodes one runs bounded; converted HEIF pictures leave nothing of the converter behind and
// are made again when their JPEG is gone. All through vorn-invoke, as the page calls them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpers.hpp"
#include "support/hostile_pictures.hpp"
#include "support/invoke.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using vorn::test::hostile_bigtiff;
using vorn::test::hostile_bmp;
using vorn::test::hostile_heif;
using vorn::test::hostile_png;
using vorn::test::hostile_tiff;

namespace {

const std::string kDash = "\xE2\x80\x94";

std::string refusal(const std::string& name, int mp, int limit) {
    return name + " is " + std::to_string(mp) + " megapixels; pictures up to " + std::to_string(limit) +
           " megapixels are taken " + kDash + " import a smaller copy";
}

// A real JPEG whose frame header is made to say w x h, with comments enough to be a file of
// that size's weight (so its header is no lie by the file's size alone).
std::string resized_jpeg(const fs::path& made, unsigned w, unsigned h, std::size_t pad) {
    std::string j = vorn::test::slurp(made);
    auto sof = j.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    j[sof + 5] = static_cast<char>(h >> 8), j[sof + 6] = static_cast<char>(h);
    j[sof + 7] = static_cast<char>(w >> 8), j[sof + 8] = static_cast<char>(w);
    std::string comments;
    for (std::size_t left = pad; left > 0;) {
        std::size_t n = std::min<std::size_t>(left, 65533);
        comments += std::string("\xFF\xFE", 2) + static_cast<char>((n + 2) >> 8) + static_cast<char>((n + 2) & 0xFF) +
                    std::string(n, 'c');
        left -= n;
    }
    return j.substr(0, 2) + comments + j.substr(2);
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // The journal of an import that answered stays until a save names its files.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (!e.path().filename().string().ends_with(".journal")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A stand-in ffmpeg that notes its address-space limit (from /proc) and its peak resident memory
// in `log_dir`, one file per run, then runs the real one.
fs::path recording_ffmpeg(const fs::path& dir, const fs::path& log_dir) {
    fs::create_directories(log_dir);
    const bool timed = fs::exists("/usr/bin/time");
    return mt::write_script(dir / "ffmpeg-rec",
                            "#!/bin/bash\n"
                            "grep 'Max address space' /proc/$$/limits > '" +
                                log_dir.string() + "/'$$.limits\n" +
                                (timed ? "exec /usr/bin/time -q -f %M -o '" + log_dir.string() +
                                             "/'$$.peak ffmpeg \"$@\"\n"
                                       : "exec ffmpeg \"$@\"\n"));
}

class Bounded : public ::testing::Test {
protected:
    vorn::test::TempDir d;
    fs::path project() const { return d / "Party.vorn"; }
    fs::path media() const { return d / "Party.media"; }
    vorn::test::InvokeEnv env(vorn::test::InvokeEnv extra = {}) const {
        auto e = vorn::test::home_env(d / "home");
        for (auto& [k, v] : extra) e[k] = v;
        return e;
    }
};

}  // namespace

TEST_F(Bounded, PicturesAreWeighedByTheirDecodeBeforeAnythingReadsThem) {
    fs::create_directories(d / "src");
    auto small = mt::make_still(d / "small.jpg", 64, 48);
    struct Case {
        std::string name, bytes, import;  // import: the entry's error, or empty: imported
    } cases[] = {
        // A real panorama's header: 8-bit colour, 250 MP, in a file big enough for it.
        {"pano250mp.jpg", resized_jpeg(small, 25000, 10000, 400 * 1024), refusal("pano250mp.jpg", 250, 200)},
        // 16-bit RGBA costs 8 bytes a pixel: 81 MP is beyond, 64 MP of 8-bit RGBA is not.
        {"deep.png", hostile_png(9000, 9000, 16, 28, {}, 400 * 1024), refusal("deep.png", 81, 75)},
        {"wide.png", hostile_png(8000, 8000, 8, 28), ""},
        // 86 bytes claiming 196 MP at 16 bits: a header its bytes could never fill.
        {"bomb.png", hostile_png(14000, 14000, 16, 28, std::string(1, '\0')),
         "bomb.png claims a picture too large to read"},
        {"bomb.tif", hostile_tiff(14000, 14000), refusal("bomb.tif", 196, 75)},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        vorn::test::spit(d / "src" / c.name, c.bytes);
        paths.push_back((d / "src" / c.name).string());
    }
    const fs::path logs = d / "runs";
    vorn::test::Invoke inv(env({{"VORN_FFMPEG", recording_ffmpeg(d.path(), logs).string()}}));
    auto entries = inv.ok("media_import_paths", {{"projectPath", project().string()}, {"paths", paths}});
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].import.empty())
            EXPECT_EQ(entries[i]["Ok"]["width"], 8000) << entries[i];
        else
            EXPECT_EQ(entries[i]["Err"], cases[i].import);
    }
    // Nothing of the refused ones stays in the media folder.
    ASSERT_EQ(names_in(media()).size(), 1u);

    // Tiles: a bomb is refused by its header (whatever its name) and nothing decodes it; a photo's
    // tile is the photo tool's copy, never the photo itself, and no ffmpeg starts for one.
    vorn::test::spit(d / "src/unknown.tif", hostile_bmp());  // a BMP named .tif: read by its content
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", "-pix_fmt", "rgba64le",
                (d / "src/real.tif").string()});
    struct Thumb {
        const char* name;
        std::string err;  // empty: a thumbnail
    } thumbs[] = {
        {"bomb.tif", refusal("bomb.tif", 196, 75)},
        {"unknown.tif", "unknown.tif claims a picture too large to read"},
        {"deep.png", refusal("deep.png", 81, 75)},
        {"real.tif", ""},
    };
    for (const auto& t : thumbs) {
        SCOPED_TRACE(t.name);
        json args = {{"projectPath", project().string()},
                     {"mediaId", t.name},
                     {"sourcePath", (d / "src" / t.name).string()}};
        if (t.err.empty())
            EXPECT_EQ(fs::path(inv.ok("media_generate_thumbnail", args).get<std::string>()).parent_path(),
                      d / "Party.thumbs");
        else
            EXPECT_EQ(inv.err("media_generate_thumbnail", args), t.err);
    }
    auto runs = names_in(logs);
    std::size_t limits = 0;
    for (const auto& n : runs) {
        if (!n.ends_with(".limits")) continue;
        ++limits;
        std::istringstream line(vorn::test::slurp(logs / n).substr(std::strlen("Max address space")));
        std::string soft, hard;
        line >> soft >> hard;
        EXPECT_EQ(soft, std::to_string(vorn::media::kThumbAddressSpace));
        EXPECT_EQ(hard, soft);
        auto peak = logs / (n.substr(0, n.size() - 7) + ".peak");
        if (fs::exists(peak)) {
            EXPECT_LT(std::stoull(vorn::test::slurp(peak)) * 1024, vorn::media::kThumbAddressSpace);
        }
    }
    EXPECT_EQ(limits, 0u) << "no ffmpeg for a photo's tile";

    // A film of the bombs is refused at its start, by the first one's name, before any run.
    auto p = inv.ok(
        "project_new",
        {{"name", "Party"}, {"eventType", "birthday"}, {"eventDate", "2026-06-01"}, {"principals", json::array()}});
    p["media_pool"] = json::array();
    p["timeline"]["video_track"] = json::array();
    for (const char* name : {"bomb.tif", "bomb.png", "deep.png"}) {
        std::string id = std::string("id-") + name;
        p["media_pool"].push_back({{"id", id},
                                   {"path", (d / "src" / name).string()},
                                   {"kind", "photo"},
                                   {"duration_ms", 2500},
                                   {"imported_at", "2026-01-01T00:00:00+00:00"}});
        p["timeline"]["video_track"].push_back(
            {{"id", std::string("c-") + name}, {"media_id", id}, {"in_ms", 0}, {"out_ms", 1000}});
    }
    json req = {{"project", p}, {"preset_id", "youtube_1080p"}, {"out_path", (d / "film.mp4").string()}};
    EXPECT_EQ(inv.err("render_start", {{"req", req}}), refusal("bomb.tif", 196, 75));
    EXPECT_EQ(names_in(logs), runs) << "no ffmpeg ran for the film";
    EXPECT_FALSE(fs::exists(d / "film.mp4"));
}

// A HEIF is weighed by the size its properties state, and a BigTIFF by its directory, before
// any converter or decoder reads them: at import, for a thumbnail, and when a render would
// convert the HEIF again.
TEST_F(Bounded, HeifAndBigTiffAreWeighedBeforeAnyConverterRuns) {
    fs::create_directories(d / "src");
    vorn::test::spit(d / "src/huge.heic", hostile_heif(20000, 15000));
    vorn::test::spit(d / "src/deep.heif", hostile_heif(12000, 9000, true));
    vorn::test::spit(d / "src/big.tif", hostile_bigtiff(14000, 14000, true));
    mt::make_heic(d / "src/fine.heic");
    const fs::path log = d / "converted";
    const auto converter = mt::write_script(d / "heif-convert-rec", "#!/bin/sh\necho \"$3\" >> '" + log.string() +
                                                                        "'\nexec heif-convert \"$@\"\n");
    vorn::test::Invoke inv(env({{"VORN_HEIF_CONVERT", converter.string()}}));
    const char* names[] = {"huge.heic", "deep.heif", "big.tif", "fine.heic"};
    const std::string refused[] = {refusal("huge.heic", 300, 200), refusal("deep.heif", 108, 100),
                                   refusal("big.tif", 196, 75), ""};
    std::vector<std::string> paths;
    for (const char* n : names) paths.push_back((d / "src" / n).string());
    auto entries = inv.ok("media_import_paths", {{"projectPath", project().string()}, {"paths", paths}});
    ASSERT_EQ(entries.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        if (refused[i].empty())
            EXPECT_EQ(entries[i]["Ok"]["width"], 64) << entries[i];
        else
            EXPECT_EQ(entries[i]["Err"], refused[i]);
    }
    ASSERT_EQ(names_in(media()).size(), 2u) << "the fine one and its picture only";
    const std::string converted = vorn::test::slurp(log);
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'), 1) << converted;

    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        json args = {{"projectPath", project().string()}, {"mediaId", names[i]}, {"sourcePath", paths[i]}};
        EXPECT_EQ(inv.err("media_generate_thumbnail", args), refused[i]);
    }

    // A film of the huge one whose picture is gone: it is not converted again.
    fs::copy_file(d / "src/huge.heic", d / "src/IMG_0002.HEIC");
    auto p = inv.ok(
        "project_new",
        {{"name", "Party"}, {"eventType", "birthday"}, {"eventDate", "2026-06-01"}, {"principals", json::array()}});
    p["media_pool"] = json::array({{{"id", "h1"},
                                    {"path", (d / "src/IMG_0002.jpg").string()},
                                    {"kind", "photo"},
                                    {"duration_ms", 2500},
                                    {"source_name", "IMG_0002.HEIC"},
                                    {"imported_at", "2026-01-01T00:00:00+00:00"}}});
    p["timeline"]["video_track"] = json::array({{{"id", "c1"}, {"media_id", "h1"}, {"in_ms", 0}, {"out_ms", 1000}}});
    json req = {{"project", p}, {"preset_id", "youtube_1080p"}, {"out_path", (d / "film.mp4").string()}};
    EXPECT_EQ(inv.err("render_start", {{"req", req}}), refusal("IMG_0002.HEIC", 300, 200));
    EXPECT_EQ(vorn::test::slurp(log), converted) << "no converter ran after the import";
    EXPECT_FALSE(fs::exists(d / "src/IMG_0002.jpg"));
}

// A WebP is weighed by its canvas at import and for its tile, like the other formats: a few
// bytes claiming more than the line lie, a file big enough for its claim is told its size.
TEST_F(Bounded, WebPIsWeighedAtImportAndForItsTile) {
    fs::create_directories(d / "src");
    vorn::test::spit(d / "src/bomb.webp", vorn::test::hostile_webp(20000, 15000));
    vorn::test::spit(d / "src/pano.webp",
                     vorn::test::webp_file("VP8 ", vorn::test::webp_lossy_payload(16383, 16383), 2'000'000));
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", "-c:v", "libwebp",
                (d / "src/fine.webp").string()});
    vorn::test::Invoke inv(env());
    const char* names[] = {"bomb.webp", "pano.webp", "fine.webp"};
    const std::string refused[] = {"bomb.webp claims a picture too large to read", refusal("pano.webp", 268, 200), ""};
    std::vector<std::string> paths;
    for (const char* n : names) paths.push_back((d / "src" / n).string());
    auto entries = inv.ok("media_import_paths", {{"projectPath", project().string()}, {"paths", paths}});
    ASSERT_EQ(entries.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        if (refused[i].empty()) {
            EXPECT_EQ(entries[i]["Ok"]["width"], 64) << entries[i];
            continue;
        }
        EXPECT_EQ(entries[i]["Err"], refused[i]);
        json args = {{"projectPath", project().string()}, {"mediaId", names[i]}, {"sourcePath", paths[i]}};
        EXPECT_EQ(inv.err("media_generate_thumbnail", args), refused[i]);
    }
    EXPECT_EQ(names_in(media()).size(), 1u) << "the fine one only";
}

TEST_F(Bounded, AHeifOfSeveralPicturesGivesItsPrimaryAndLeavesNoConverterOutput) {
    fs::create_directories(d / "src");
    auto a = mt::make_still(d / "a.jpg", 64, 48);
    auto b = mt::make_still(d / "b.jpg", 96, 64);
    auto made = vorn::platform::run_capture("heif-enc", {"-o", (d / "src/two.heic").string(), a.string(), b.string()});
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error());
    // The same file whose primary picture is its second one.
    std::string bytes = vorn::test::slurp(d / "src/two.heic");
    auto pitm = bytes.find("pitm");
    ASSERT_NE(pitm, std::string::npos);
    ASSERT_EQ(bytes[pitm + 4], 0);  // version 0: a 16-bit item id
    bytes[pitm + 9] = static_cast<char>(bytes[pitm + 9] + 1);
    vorn::test::spit(d / "src/second.heic", bytes);
    vorn::test::spit(d / "src/broken.heic", bytes.substr(0, 200));

    struct Case {
        const char* name;
        int width;        // of the picture taken; 0: refused
        std::string err;  // the refusal, naming the user's file
        vorn::test::InvokeEnv extra;
    } cases[] = {
        {"two.heic", 64, "", {}},
        {"second.heic", 96, "", {}},
        {"broken.heic", 0, "broken.heic can't be read: no picture heif-convert could decode", {}},
        {"two.heic",
         0,
         "two.heic can't be read: HEIC/HEIF photos need heif-convert (package libheif-examples): No such file or "
         "directory (os error 2)",
         {{"VORN_HEIF_CONVERT", (d / "no-such-converter").string()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.extra.empty() ? "" : " without a converter"));
        fs::remove_all(media());
        vorn::test::Invoke inv(env(c.extra));
        auto entries = inv.ok("media_import_paths",
                              {{"projectPath", project().string()}, {"paths", {(d / "src" / c.name).string()}}});
        ASSERT_EQ(entries.size(), 1u);
        auto files = names_in(media());
        if (c.width) {
            ASSERT_TRUE(entries[0].contains("Ok")) << entries[0];
            EXPECT_EQ(entries[0]["Ok"]["width"], c.width);
            EXPECT_EQ(entries[0]["Ok"]["source_name"], c.name);
            // The original and its picture, nothing else (no numbered outputs, no temporaries).
            ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
            EXPECT_TRUE(files[0].ends_with(".heic") && files[1].ends_with(".jpg")) << ::testing::PrintToString(files);
        } else {
            EXPECT_EQ(entries[0]["Err"], c.err);
            EXPECT_TRUE(files.empty()) << ::testing::PrintToString(files);
        }
    }
}

TEST_F(Bounded, AHeicWhoseJpegIsGoneIsConvertedAgainBeforeARender) {
    fs::create_directories(d / "src");
    mt::make_heic(d / "src/IMG_0001.HEIC");
    vorn::test::Invoke inv(env());
    auto entries = inv.ok("media_import_paths",
                          {{"projectPath", project().string()}, {"paths", {(d / "src/IMG_0001.HEIC").string()}}});
    ASSERT_TRUE(entries.at(0).contains("Ok")) << entries[0];
    auto item = entries[0]["Ok"];
    const fs::path jpeg = item["path"].get<std::string>();
    auto p = inv.ok(
        "project_new",
        {{"name", "Party"}, {"eventType", "birthday"}, {"eventDate", "2026-06-01"}, {"principals", json::array()}});
    p["media_pool"] = json::array({item});
    p["timeline"]["video_track"] =
        json::array({{{"id", "c1"}, {"media_id", item["id"]}, {"in_ms", 0}, {"out_ms", 1000}}});
    json req = {{"project", p}, {"preset_id", "youtube_1080p"}, {"out_path", (d / "film.mp4").string()}};

    fs::remove(jpeg);
    EXPECT_TRUE(inv.ok("render_start", {{"req", req}}).is_string());
    EXPECT_GT(fs::file_size(jpeg), 0u);
    EXPECT_EQ(mt::picture_size(jpeg), (std::pair<int, int>{64, 48}));

    // With the original gone as well, the export names the photo as the user knows it.
    fs::remove(jpeg);
    for (const auto& n : names_in(media()))
        if (n.ends_with(".HEIC")) fs::remove(media() / n);
    EXPECT_EQ(inv.err("render_start", {{"req", req}}),
              "IMG_0001.HEIC is missing " + kDash + " put the file back at its place or remove its clip");
}
