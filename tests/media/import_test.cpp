// Import into the media folder: expanding paths, placing files, probing the copies, progress.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <fstream>
#include <thread>

#include "helpers.hpp"
#include "support/hostile_pictures.hpp"
#include "media/import.hpp"
#include "support/invoke.hpp"
#include "platform/process.hpp"


using namespace vorn::media;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<std::string> names(const std::vector<fs::path>& ps, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(fs::relative(p, base).string());
    return out;
}

ino_t inode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

// Files below a folder, the way the folder lists them, for comparing walk order.
std::vector<std::string> listed(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

std::uint32_t get_be(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}
void put_be(std::string& b, std::size_t at, int n, std::uint64_t v) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<char>(v & 0xff);
}

// Gives the primary image of a heif-enc file a rotation in its own transform as well: an 'irot'
// property (anticlockwise quarter turns) added to 'ipco' and tied to the item in 'ipma', with
// the box sizes and the item locations after it moved on.
void add_irot(const fs::path& heic, int quarter_turns_anticlockwise) {
    std::string d = vorn::test::slurp(heic);
    auto find = [&](std::size_t from, std::size_t to, const char* type) -> std::size_t {
        while (from + 8 <= to) {
            if (d.compare(from + 4, 4, type) == 0) return from;
            from += get_be(d, from, 4);
        }
        return std::string::npos;
    };
    const std::size_t meta = find(0, d.size(), "meta");
    ASSERT_NE(meta, std::string::npos);
    const std::size_t meta_end = meta + get_be(d, meta, 4);
    const std::size_t pitm = find(meta + 12, meta_end, "pitm"), iloc = find(meta + 12, meta_end, "iloc"),
                      iprp = find(meta + 12, meta_end, "iprp");
    ASSERT_TRUE(pitm != std::string::npos && iloc != std::string::npos && iprp != std::string::npos);
    const std::uint32_t primary = get_be(d, pitm + 12, 2);
    const std::size_t ipco = find(iprp + 8, iprp + get_be(d, iprp, 4), "ipco");
    const std::size_t ipma = find(iprp + 8, iprp + get_be(d, iprp, 4), "ipma");
    ASSERT_TRUE(ipco != std::string::npos && ipma != std::string::npos);
    ASSERT_EQ(d[ipma + 8], 0);                  // version 0: 16-bit item ids
    ASSERT_EQ(get_be(d, ipma + 8, 4) & 1, 0u);  // one-byte associations
    std::size_t props = 0;
    for (std::size_t at = ipco + 8; at < ipco + get_be(d, ipco, 4); at += get_be(d, at, 4)) ++props;

    const std::size_t grow = 9 + 1;
    // The item locations move by what is put in before the data.
    const int version = d[iloc + 8];
    const int offset_size = static_cast<unsigned char>(d[iloc + 12]) >> 4,
              length_size = static_cast<unsigned char>(d[iloc + 12]) & 15,
              base_size = static_cast<unsigned char>(d[iloc + 13]) >> 4,
              index_size = version >= 1 ? static_cast<unsigned char>(d[iloc + 13]) & 15 : 0;
    std::size_t at = iloc + 14;
    const std::uint32_t items = version < 2 ? get_be(d, at, 2) : get_be(d, at, 4);
    at += version < 2 ? 2 : 4;
    for (std::uint32_t i = 0; i < items; ++i) {
        at += version < 2 ? 2 : 4;
        const int method = version >= 1 ? get_be(d, at, 2) & 15 : 0;
        if (version >= 1) at += 2;
        at += 2;  // data reference index
        const std::size_t base_at = at;
        const std::uint64_t base = base_size ? get_be(d, at, base_size) : 0;
        at += base_size;
        const std::uint32_t extents = get_be(d, at, 2);
        at += 2;
        if (method == 0 && base_size) put_be(d, base_at, base_size, base + grow);
        for (std::uint32_t e = 0; e < extents; ++e) {
            at += index_size;
            if (method == 0 && !base_size) put_be(d, at, offset_size, get_be(d, at, offset_size) + grow);
            at += offset_size + length_size;
        }
    }
    // The association: after the primary's own ones in ipma.
    std::size_t e = ipma + 16;
    const std::uint32_t entries = get_be(d, ipma + 12, 4);
    std::size_t insert_at = std::string::npos;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t item = get_be(d, e, 2);
        const std::size_t n = static_cast<unsigned char>(d[e + 2]);
        if (item == primary) {
            d[e + 2] = static_cast<char>(n + 1);
            insert_at = e + 3 + n;
        }
        e += 3 + n;
    }
    ASSERT_NE(insert_at, std::string::npos);
    d.insert(insert_at, 1, static_cast<char>(0x80 | (props + 1)));  // essential
    put_be(d, ipma, 4, get_be(d, ipma, 4) + 1);
    std::string irot = std::string("\0\0\0\x09irot", 8) + static_cast<char>(quarter_turns_anticlockwise);
    d.insert(ipco + get_be(d, ipco, 4), irot);
    put_be(d, ipco, 4, get_be(d, ipco, 4) + 9);
    put_be(d, iprp, 4, get_be(d, iprp, 4) + grow);
    put_be(d, meta, 4, get_be(d, meta, 4) + grow);
    vorn::test::spit(heic, d);
}

// A picture's stored size and its EXIF orientation tag (0 when it has none), from ffprobe.
struct Shown {
    int width = 0, height = 0, orientation = 0;
};
Shown stored_picture(const fs::path& p) {
    Shown s;
    auto r = vorn::platform::run_capture("ffprobe", {"-v", "error", "-show_frames", "-show_entries",
                                                     "frame=width,height:frame_tags=Orientation", "-of", "json",
                                                     "file:" + p.string()});
    if (!r || !r->status.success()) return s;
    auto f = json::parse(r->out)["frames"][0];
    s.width = f.value("width", 0);
    s.height = f.value("height", 0);
    if (f.contains("tags") && f["tags"].contains("Orientation"))
        s.orientation = std::stoi(f["tags"]["Orientation"].get<std::string>());
    return s;
}

}  // namespace

TEST(CollectMediaFiles, DepthFirstInListingOrderSkippingHiddenAndNonMedia) {
    vorn::test::TempDir d;
    fs::path root = d / ".event";  // the folder given is walked whatever its own name
    fs::create_directories(root / ".git");
    fs::create_directories(root / "node_modules");
    fs::create_directories(root / "sub");
    for (const char* f : {".git/c.mp4", "node_modules/d.mp4", "notes.txt", "a.mp4", "sub/b.jpg", ".e.jpg"})
        vorn::test::spit(root / f, "x");
    ::mkfifo((root / "pipe.mp4").c_str(), 0644);

    std::vector<fs::path> got;
    collect_media_files(root, got);
    std::vector<std::string> want;
    for (const auto& n : listed(root)) {
        if (n == "a.mp4") want.push_back("a.mp4");
        if (n == "sub") want.push_back("sub/b.jpg");
    }
    EXPECT_EQ(names(got, root), want);

    std::vector<fs::path> none;
    collect_media_files(d / "missing", none);
    EXPECT_TRUE(none.empty());
}

TEST(CollectMediaFiles, LinkedFolderCyclesAreWalkedOnce) {
    vorn::test::TempDir d;
    fs::create_directories(d / "ev/in");
    vorn::test::spit(d / "ev/a.jpg", "x");
    vorn::test::spit(d / "ev/in/b.jpg", "x");
    fs::create_directory_symlink("..", d / "ev/in/up");
    fs::create_directory_symlink("../..", d / "ev/in/top");
    std::vector<fs::path> got;
    collect_media_files(d / "ev", got);
    EXPECT_EQ(got.size(), 2u);
}

class Import : public ::testing::Test {
protected:
    vorn::test::TempDir d;
    mt::EnvGuard env;
    mt::Recorder rec;
    fs::path project() const { return d / "proj/wedding.vorn"; }
    fs::path media_dir() const { return d / "proj/wedding.media"; }
    std::vector<ImportEntry> run(const std::vector<std::string>& paths) {
        return import_paths_into_project(rec, project(), paths);
    }
    ~Import() override { set_import_workers(0); }
};

TEST_F(Import, FolderFilesAndMissingPaths) {
    fs::create_directories(d / "src/sub");
    fs::create_directories(d / "src/node_modules");
    mt::make_clip(d / "src/a.mp4", 64, 36, 2, true);
    mt::make_still(d / "src/sub/b.jpg");
    vorn::test::spit(d / "src/notes.txt", "hello");
    vorn::test::spit(d / "src/node_modules/c.jpg", "x");
    fs::create_directories(d / "proj");

    auto entries = run({(d / "src").string(), (d / "nothing.mp4").string(), (d / "src/notes.txt").string()});
    ASSERT_EQ(entries.size(), 3u);
    // The folder's two files in listing order, then the text file given directly.
    std::vector<std::string> order;
    for (const auto& n : listed(d / "src"))
        if (n == "a.mp4" || n == "sub") order.push_back(n == "sub" ? "b.jpg" : n);
    order.push_back("notes.txt");
    ASSERT_EQ(rec.events.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rec.events[i].first, "media-import-progress");
        EXPECT_EQ(rec.events[i].second, (json{{"current", i + 1}, {"total", 3}, {"filename", order[i]}}));
    }
    EXPECT_EQ(error_text(entries[2].error()), "unsupported file: " + (d / "src/notes.txt").string());
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(entries[i].ok()) << error_text(entries[i].error());
        const auto& item = entries[i].value();
        EXPECT_EQ(fs::path(item.path).parent_path(), media_dir());
        EXPECT_EQ(fs::path(item.path).filename().string(),
                  (order[i] == "a.mp4" ? "a-" : "b-") + item.id.substr(0, 8) + (order[i] == "a.mp4" ? ".mp4" : ".jpg"));
        if (item.kind == "video") {
            EXPECT_NEAR(static_cast<double>(item.duration_ms), 2000, 34);
            EXPECT_EQ(item.width, 64u);
            EXPECT_EQ(item.probe->a_codec, "aac");
            // Same file system: the imported file is the source itself.
            EXPECT_EQ(inode(item.path), inode(d / "src/a.mp4"));
        } else {
            EXPECT_EQ(item.kind, "photo");
            EXPECT_EQ(item.duration_ms, 2500u);
        }
        EXPECT_FALSE(item.imported_at.empty());
    }

    rec.events.clear();
    auto one = run({(d / "nope").string(), (d / "src/sub/b.jpg").string()});
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].second["total"], 1);

    rec.events.clear();
    EXPECT_TRUE(run({}).empty());
    EXPECT_TRUE(rec.events.empty());
}

TEST(ImportedFileName, KeepsTheSourceNameWithTheIdsFirstDigits) {
    const std::string id = "25ae1ef1-242f-48bb-9c1d-0123456789ab";
    const std::string e = "\xc3\xa9";  // é, two bytes
    struct Case {
        std::string source, want;
    } cases[] = {
        {"IMG_0001.HEIC", "IMG_0001-25ae1ef1.HEIC"},
        {"first dance.MOV", "first dance-25ae1ef1.MOV"},
        {"a.b.c.mp4", "a.b.c-25ae1ef1.mp4"},
        {"Caf" + e + " \xe9\x9b\xaa.jpg", "Caf" + e + " \xe9\x9b\xaa-25ae1ef1.jpg"},
        {"README", "README-25ae1ef1"},
        {".hidden.jpg", "hidden-25ae1ef1.jpg"},
        {"...jpg", "25ae1ef1.jpg"},
        {"line\nbreak\x7f.png", "line_break_-25ae1ef1.png"},
        {"bad\xff.jpg", "bad\xef\xbf\xbd-25ae1ef1.jpg"},  // stored paths are text: the name on disk is too
        {std::string(300, 'a') + ".mp4", std::string(120, 'a') + "-25ae1ef1.mp4"},
        // A cut that would split a character stops before it.
        {std::string(119, 'a') + e + "zz.wav", std::string(119, 'a') + "-25ae1ef1.wav"},
        {std::string(118, 'a') + e + "zz.wav", std::string(118, 'a') + e + "-25ae1ef1.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(imported_file_name(c.source, id), c.want) << c.source;
}

TEST_F(Import, FilesKeepTheirNamesInTheMediaFolder) {
    const std::string e = "\xc3\xa9";
    fs::create_directories(d / "src");
    struct Case {
        std::string source, stem;  // the stem the imported name starts with
    } cases[] = {
        {"wedding day 01.mp4", "wedding day 01"},
        {"Ren" + e + "e \xe9\x9b\xaa.png", "Ren" + e + "e \xe9\x9b\xaa"},
        // 250 bytes of é: the longest name a file system takes, cut to 60 characters.
        {[&] {
             std::string s;
             for (int i = 0; i < 125; ++i) s += e;
             return s;
         }() +
             ".jpg",
         [&] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += e;
             return s;
         }()},
        {"IMG 2.heic", "IMG 2"},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        fs::path src = d / "src" / c.source;
        if (c.source.ends_with(".heic"))
            mt::make_heic(src);
        else if (c.source.ends_with(".mp4"))
            mt::make_clip(src, 64, 36, 1, false);
        else
            mt::make_still(src);
        paths.push_back(src.string());
    }
    vorn::test::spit(d / "src/no extension", "x");
    paths.push_back((d / "src/no extension").string());

    auto entries = run(paths);
    ASSERT_EQ(entries.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(entries[i].ok()) << cases[i].source << ": " << error_text(entries[i].error());
        const auto& item = entries[i].value();
        const std::string hex = item.id.substr(0, 8);
        const bool heic = cases[i].source.ends_with(".heic");
        std::string ext = fs::path(cases[i].source).extension().string();
        EXPECT_EQ(item.path, (media_dir() / (cases[i].stem + "-" + hex + (heic ? ".jpg" : ext))).string());
        EXPECT_TRUE(fs::is_regular_file(item.path)) << item.path;
        EXPECT_GT(fs::file_size(item.path), 0u);
        if (heic) {
            EXPECT_TRUE(fs::is_regular_file(media_dir() / (cases[i].stem + "-" + hex + ".heic")));
        }
        if (item.kind == "video") {
            EXPECT_EQ(item.width, 64u);
        }
    }
    EXPECT_EQ(error_text(entries.back().error()), "unsupported file: " + (d / "src/no extension").string());
    // The items, the HEIC's kept original and nothing else (but the journal a save settles).
    long files = 0;
    for (const auto& e : fs::directory_iterator(media_dir()))
        files += !e.path().filename().string().ends_with(".journal");
    EXPECT_EQ(files, static_cast<long>(std::size(cases)) + 1);
}

TEST_F(Import, TheSameFileTwiceGivesTwoItemsAndTwoFiles) {
    auto src = mt::make_still(d / "p.png");
    auto entries = run({src.string(), src.string()});
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(entries[0].ok() && entries[1].ok());
    EXPECT_NE(entries[0]->id, entries[1]->id);
    EXPECT_NE(entries[0]->path, entries[1]->path);
    EXPECT_TRUE(fs::exists(entries[0]->path));
    EXPECT_TRUE(fs::exists(entries[1]->path));
}

TEST_F(Import, FilesWithoutAPictureAndEmptyFilesAreRefusedAndLeaveNothing) {
    fs::create_directories(d / "src");
    const std::string junk = "\xff\xd8" + std::string(600, 'j');  // a JPEG's first bytes, then junk
    using Kind = MediaError::Kind;
    struct Case {
        std::string name, bytes, want;  // bytes empty: made by ffmpeg below
        Kind kind;
    } cases[] = {
        {"broken.jpg", junk, "broken.jpg can't be read: no picture in it", Kind::Unreadable},
        {"junk.mp4", junk, "junk.mp4 can't be read: no picture in it", Kind::Unreadable},
        {"not a clip.mov", "not a clip", "not a clip.mov can't be read: no picture in it", Kind::Unreadable},
        {"sound only.mp4", "", "sound only.mp4 can't be read: no picture in it", Kind::Unreadable},
        {"empty.mp4", "", "The file is empty", Kind::Empty},
        {"empty.jpg", "", "The file is empty", Kind::Empty},
        {"empty.m4a", "", "The file is empty", Kind::Empty},
        // 86 bytes whose header claims 16000x16000: the prober's sentence, by the user's name.
        {"huge.png",
         vorn::test::slurp(fs::path(VORN_SOURCE_DIR) / "tests/fixtures/fuzz-photo-header/claims-16000-rgba16-86-bytes"),
         "huge.png claims a picture too large to read", Kind::Message},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        fs::path p = d / "src" / c.name;
        if (c.name == "sound only.mp4")
            mt::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", p.string()});
        else
            vorn::test::spit(p, c.bytes);
        paths.push_back(p.string());
    }
    paths.push_back(mt::make_still(d / "src/good.jpg").string());
    // A WebM written live tells no length: it still has its picture and comes in.
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-c:v", "libvpx", "-f", "webm", "-live", "1",
                (d / "src/live.webm").string()});
    paths.push_back((d / "src/live.webm").string());
    // The prober helper and the header reader alike: the answer is the same whoever reads it.
    for (bool own_ffprobe : {false, true}) {
        SCOPED_TRACE(own_ffprobe ? "VORN_FFPROBE" : "default prober");
        if (own_ffprobe) env.set("VORN_FFPROBE", "ffprobe");
        auto entries = run(paths);
        ASSERT_EQ(entries.size(), std::size(cases) + 2);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            ASSERT_FALSE(entries[i].ok()) << cases[i].name;
            EXPECT_EQ(error_text(entries[i].error()), cases[i].want);
            EXPECT_EQ(entries[i].error().kind, cases[i].kind) << cases[i].name;
        }
        std::set<std::string> want_left;
        for (std::size_t i = std::size(cases); i < entries.size(); ++i) {
            ASSERT_TRUE(entries[i].ok()) << error_text(entries[i].error());
            want_left.insert(fs::path(entries[i]->path).filename().string());
        }
        // Only the good files are in the media folder; no refused file leaves a copy or a link.
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(media_dir()))
            if (!e.path().filename().string().ends_with(".journal")) left.insert(e.path().filename().string());
        EXPECT_EQ(left, want_left);
        for (const auto& n : left) fs::remove(media_dir() / n);
    }
    // The copy-free form used by the folder scan refuses them too.
    EXPECT_FALSE(probe_media_item(d / "src/broken.jpg").ok());
    EXPECT_FALSE(probe_media_item(d / "src/junk.mp4").ok());
    // Without a prober nothing can be read, and that is no fault of the file.
    env.set("VORN_FFPROBE", (d / "no such prober").string());
    EXPECT_EQ(error_text(probe_media_item(d / "src/junk.mp4").error()),
              "ffprobe failed: no probe output (spawn: No such file or directory (os error 2))");
}

TEST_F(Import, ProjectPathsWithoutAStem) {
    auto src = mt::make_still(d / "p.png");
    vorn::test::spit(d / "n.txt", "x");
    for (const std::string& pp : {(d / "proj/..").string(), std::string("/")}) {
        auto entries = import_paths_into_project(rec, pp, {src.string(), (d / "n.txt").string()});
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(error_text(entries[0].error()), "unsupported file: " + pp);
        EXPECT_EQ(error_text(entries[1].error()), "unsupported file: " + (d / "n.txt").string());
    }
    EXPECT_FALSE(fs::exists(d / "proj"));
}

TEST_F(Import, BlankProjectPathTouchesNothing) {
    auto src = mt::make_still(d / "p.png");
    auto a = media_import_paths(rec, " \t", {src.string()});
    EXPECT_EQ(
        json::parse(vorn::json::to_compact(a)),
        json::parse(R"([{"Err":"Save the project first so imported media has a stable location.","kind":"other"}])"));
    EXPECT_TRUE(rec.events.empty());
}

// Each failed entry carries its kind beside its text, and the parts a reader would otherwise
// take out of the words: the error number, the file's name, the detail after the kind's words.
TEST_F(Import, FailedEntriesCarryTheirKindBesideTheirText) {
    fs::create_directories(d / "src");
    const std::string junk = "\xff\xd8" + std::string(600, 'j');
    const fs::path notes = d / "src/notes.txt";
    const struct {
        const char* name;
        std::string bytes;
        json want;
    } cases[] = {
        {"empty.mp4", "", {{"Err", "The file is empty"}, {"kind", "empty"}}},
        {"junk.mp4",
         junk,
         {{"Err", "junk.mp4 can't be read: no picture in it"},
          {"kind", "unreadable"},
          {"name", "junk.mp4"},
          {"detail", "no picture in it"}}},
        {"notes.txt",
         "hello",
         {{"Err", "unsupported file: " + notes.string()}, {"kind", "unsupported"}, {"detail", notes.string()}}},
        {"huge.png",
         vorn::test::slurp(fs::path(VORN_SOURCE_DIR) / "tests/fixtures/fuzz-photo-header/claims-16000-rgba16-86-bytes"),
         {{"Err", "huge.png claims a picture too large to read"},
          {"kind", "other"},
          {"name", "huge.png"},
          {"detail", "claims a picture too large to read"}}},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        vorn::test::spit(d / "src" / c.name, c.bytes);
        paths.push_back((d / "src" / c.name).string());
    }
    // Audio the prober can't read: its own words follow the kind's.
    vorn::test::spit(d / "src/noise.m4a", std::string(4096, 'x'));
    paths.push_back((d / "src/noise.m4a").string());
    auto wire = json::parse(vorn::json::to_compact(ImportAnswer{run(paths)}));
    ASSERT_EQ(wire.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(wire[i], cases[i].want) << cases[i].name;
    const json& probe = wire.back();
    EXPECT_EQ(probe["kind"], "probe_failed");
    EXPECT_FALSE(probe.contains("os_error"));
    EXPECT_EQ(probe["Err"], "ffprobe failed: " + probe["detail"].get<std::string>());

    // A copy onto a disk that fills: the system's number as data, and no part of the copy left.
    const fs::path small = d / "small";
    fs::create_directories(small);
    if (::geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount here";
    struct Unmount {
        fs::path p;
        ~Unmount() { (void)std::system(("umount -l '" + p.string() + "'").c_str()); }
    } unmount{small};
    vorn::test::spit(d / "src/big.mp4", std::string(1 << 20, 'v'));
    auto full = import_paths_into_project(rec, small / "p.vorn", {(d / "src/big.mp4").string()});
    EXPECT_EQ(json::parse(vorn::json::to_compact(ImportAnswer{std::move(full)})),
              json::array({{{"Err", "io: No space left on device (os error 28)"},
                            {"kind", "io"},
                            {"os_error", 28},
                            {"detail", "No space left on device"}}}));
    EXPECT_TRUE(fs::is_empty(small / "p.media"));
}

TEST_F(Import, SpecialFilesAndLinks) {
    ::mkfifo((d / "x.mp4").c_str(), 0644);
    auto src = mt::make_still(d / "real.jpg");
    fs::create_directories(d / "links");
    fs::create_symlink("../real.jpg", d / "links/rel.jpg");
    auto entries = run({(d / "x.mp4").string(), (d / "links/rel.jpg").string()});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(error_text(entries[0].error()), "unsupported file: " + (d / "x.mp4").string());
    ASSERT_TRUE(entries[1].ok());
    // A relative link would dangle in the media folder: the file it names is linked instead.
    EXPECT_FALSE(fs::is_symlink(entries[1]->path));
    EXPECT_EQ(inode(entries[1]->path), inode(src));
    EXPECT_EQ(entries[1]->probe->width, 64u);
}

// Every path given answers at its place: a link that leads nowhere or round in a loop, and a
// folder with no media in it (even one named like a clip), each by its name and why; a path that
// names nothing at all is still left out.
TEST_F(Import, PathsThatLeadToNoFileAnswerByNameAndWhy) {
    auto src = mt::make_still(d / "real.jpg");
    fs::create_symlink(d / "gone.mp4", d / "dangling.mp4");
    fs::create_symlink(d / "loop-b.mp4", d / "loop-a.mp4");
    fs::create_symlink(d / "loop-a.mp4", d / "loop-b.mp4");
    fs::create_directories(d / "empty.mp4");
    fs::create_directories(d / "Notes");
    vorn::test::spit(d / "Notes/read me.txt", "x");
    struct Row {
        fs::path given;
        std::string says;  // "" for a file taken
    };
    const std::vector<Row> rows = {
        {d / "dangling.mp4", "dangling.mp4 can't be read: it is a link to a file that is not there any more"},
        {d / "loop-a.mp4", "loop-a.mp4 can't be read: it is a link that leads round in a loop"},
        {d / "empty.mp4", "empty.mp4 can't be read: it is a folder with no photos, videos or audio in it"},
        {d / "real.jpg", ""},
        {fs::path((d / "Notes").string() + "/"),
         "Notes can't be read: it is a folder with no photos, videos or audio in it"},
    };
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        set_import_workers(workers);
        rec.events.clear();
        std::vector<std::string> paths;
        for (const auto& r : rows) paths.push_back(r.given.string());
        paths.insert(paths.begin() + 2, (d / "never-there.mp4").string());
        auto entries = run(paths);
        ASSERT_EQ(entries.size(), rows.size());
        ASSERT_EQ(rec.events.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].given.string());
            EXPECT_EQ(rec.events[i].second["current"], i + 1);
            EXPECT_EQ(rec.events[i].second["total"], rows.size());
            if (rows[i].says.empty()) {
                ASSERT_TRUE(entries[i].ok()) << error_text(entries[i].error());
                EXPECT_EQ(inode(entries[i]->path), inode(src));
                continue;
            }
            ASSERT_FALSE(entries[i].ok());
            EXPECT_EQ(error_text(entries[i].error()), rows[i].says);
            // The page reads the name beside the text, and why after it.
            auto wire = json::parse(vorn::json::to_compact(ImportAnswer{{entries[i]}}))[0];
            EXPECT_EQ(wire["kind"], "unreadable");
            EXPECT_EQ(wire["name"], error_text(entries[i].error()).substr(0, error_text(entries[i].error()).find(' ')));
        }
    }
    // A drop of just such a link answers its one entry, never nothing.
    auto lone = run({(d / "dangling.mp4").string()});
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_FALSE(lone[0].ok());
}

TEST_F(Import, HeicBecomesAJpegBesideItsOriginal) {
    auto src = mt::make_heic(d / "IMG_1.HEIC");
    auto entries = run({src.string()});
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].ok()) << error_text(entries[0].error());
    const auto& item = entries[0].value();
    EXPECT_EQ(item.path, (media_dir() / ("IMG_1-" + item.id.substr(0, 8) + ".jpg")).string());
    EXPECT_TRUE(fs::exists(media_dir() / ("IMG_1-" + item.id.substr(0, 8) + ".HEIC")));
    EXPECT_EQ(item.width, 64u);
    EXPECT_EQ(item.probe->v_codec, "mjpeg");

    env.set("VORN_HEIF_CONVERT", (d / "no-such-program").string());
    auto missing = run({src.string()});
    ASSERT_FALSE(missing[0].ok());
    EXPECT_EQ(missing[0].error().kind, MediaError::Kind::Unreadable);
    EXPECT_NE(error_text(missing[0].error()).find("heif-convert"), std::string::npos) << error_text(missing[0].error());
}

TEST_F(Import, AConvertedHeicKeepsItsTimesAndTheUsersNameAndIsTurnedOnce) {
    // A phone's portrait photo: stored 64x48, to be shown turned 90 degrees clockwise. One file
    // says so in its EXIF only, one in its transform as well (as phones write them).
    fs::create_directories(d / "src");
    auto jpeg6 = mt::make_still(d / "src/turn.jpg");
    mt::add_exif_orientation(jpeg6, 6);
    struct Case {
        std::string name;
        bool transform;
    } cases[] = {{"photo_phone.heic", true}, {"exif_only.HEIF", false}};
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        fs::path p = d / "src" / c.name;
        auto r = vorn::platform::run_capture("heif-enc", {"-o", p.string(), jpeg6.string()});
        ASSERT_TRUE(r && r->status.success()) << (r ? r->err : r.error());
        if (c.transform) add_irot(p, 3);
        timespec past[2] = {{1600000000, 123456789}, {1600000050, 987654321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), past, 0), 0);
        paths.push_back(p.string());
    }
    paths.push_back(mt::make_still(d / "src/plain.png").string());
    auto entries = run(paths);
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(entries[i].ok()) << error_text(entries[i].error());
        const auto& item = entries[i].value();
        EXPECT_EQ(item.source_name, cases[i].name);
        struct stat st {};
        ASSERT_EQ(::stat(item.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000050);
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
        // Upright exactly once: turned in its pixels with no orientation left to turn it again,
        // or left as stored with its orientation to turn it on display.
        Shown s = stored_picture(item.path);
        if (cases[i].transform) {
            EXPECT_EQ(s.width, 48);
            EXPECT_EQ(s.height, 64);
            EXPECT_LE(s.orientation, 1);
        } else {
            EXPECT_EQ(s.width, 64);
            EXPECT_EQ(s.height, 48);
            EXPECT_EQ(s.orientation, 6);
        }
    }
    ASSERT_TRUE(entries[2].ok());
    EXPECT_FALSE(entries[2]->source_name);
    // Nothing of the conversion is left but the two pictures of each HEIC.
    for (const auto& e : fs::directory_iterator(media_dir())) {
        if (!e.path().filename().string().ends_with(".journal")) {
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        }
    }
}

TEST_F(Import, ACopyAcrossFileSystemsKeepsTheModificationTime) {
    fs::path shm = "/dev/shm";
    struct stat a {
    }, b{};
    fs::create_directories(d / "proj");
    if (::stat(shm.c_str(), &a) != 0 || ::stat((d / "proj").c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    fs::path src = shm / ("vorn-media-test-" + std::to_string(::getpid()) + ".png");
    mt::make_still(src);
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, src.c_str(), old, 0);
    const std::string bytes = vorn::test::slurp(src);
    auto entries = run({src.string()});
    fs::remove(src);
    ASSERT_TRUE(entries[0].ok());
    EXPECT_EQ(vorn::test::slurp(entries[0]->path), bytes);
    struct stat c {};
    ::stat(entries[0]->path.c_str(), &c);
    EXPECT_EQ(c.st_mtim.tv_sec, 1000000000);
    EXPECT_NE(c.st_ino, 0u);
}

TEST_F(Import, ProbesRunInParallelButAnswerInListOrder) {
    // Earlier files take longer, so they finish last.
    env.set("VORN_FFPROBE", mt::write_script(d / "ffprobe",
                                             "#!/bin/sh\n"
                                             "for a; do f=$a; done\n"
                                             "n=$(cat \"${f#file:}\")\n"
                                             "sleep \"0.$((9 - n))\"\n"
                                             "printf '{\"format\":{\"duration\":\"%s\"},\"streams\":[{\"codec_type\":"
                                             "\"video\",\"width\":8,\"height\":8}]}' \"$((n + 1))\"\n")
                                .string());
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        fs::path p = d / ("c" + std::to_string(i) + ".mp4");
        vorn::test::spit(p, std::to_string(i));
        paths.push_back(p.string());
    }
    set_import_workers(4);
    auto entries = run(paths);
    ASSERT_EQ(entries.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(entries[i].ok()) << error_text(entries[i].error());
        EXPECT_EQ(entries[i]->duration_ms, static_cast<std::uint64_t>(i + 1) * 1000);
        EXPECT_EQ(rec.events[i].second["current"], i + 1);
        EXPECT_EQ(rec.events[i].second["filename"], "c" + std::to_string(i) + ".mp4");
    }
}

TEST(ProbeMediaItem, LeavesTheFileInPlace) {
    vorn::test::TempDir d;
    auto src = mt::make_still(d / "a.jpg");
    auto item = probe_media_item(src);
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item->path, src.string());
    EXPECT_EQ(item->kind, "photo");
    EXPECT_EQ(item->duration_ms, 2500u);
    EXPECT_EQ(item->id.size(), 36u);
    EXPECT_EQ(error_text(probe_media_item(d / "n.txt").error()), "unsupported file: " + (d / "n.txt").string());
    EXPECT_EQ(error_text(probe_media_item(d / "gone.mov").error()), "gone.mov can't be read: no picture in it");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1);
}

TEST(ImportCommand, AnswersThroughTheDriver) {
    vorn::test::TempDir d;
    auto src = mt::make_clip(d / "c.mp4", 64, 36, 2, false);
    vorn::test::Invoke inv(d / "home");
    auto ans = inv.ok("media_import_paths", {{"projectPath", (d / "p.vorn").string()}, {"paths", {src.string()}}});
    ASSERT_EQ(ans.size(), 1u);
    const auto& item = ans[0]["Ok"];
    // Compact item, members in declaration order.
    std::string raw = inv.raw();
    auto at = [&](const char* k) { return raw.find(std::string("\"") + k + "\":"); };
    EXPECT_LT(at("id"), at("path"));
    EXPECT_LT(at("duration_ms"), at("probe"));
    EXPECT_LT(at("thumb_path"), at("imported_at"));
    EXPECT_EQ(item["kind"], "video");
    EXPECT_EQ(item["probe"]["fps"], 30.0);
    ASSERT_EQ(inv.event_lines().size(), 1u);
    EXPECT_EQ(json::parse(inv.event_lines()[0]),
              (json{{"event", "media-import-progress"},
                    {"payload", {{"current", 1}, {"total", 1}, {"filename", "c.mp4"}}}}));
    inv.clear_events();

    auto blank = inv.ok("media_import_paths", {{"projectPath", ""}, {"paths", {src.string()}}});
    EXPECT_EQ(
        blank,
        json::parse(R"([{"Err":"Save the project first so imported media has a stable location.","kind":"other"}])"));
    EXPECT_TRUE(inv.event_lines().empty());
    EXPECT_EQ(inv.ok("media_probe", {{"path", src.string()}})["v_codec"], "h264");
    EXPECT_EQ(inv.err("media_probe", {{"path", (d / "gone.mp4").string()}}).rfind("ffprobe failed: ", 0), 0u);
}

namespace {

// Names in a folder, hidden ones apart.
struct Listing {
    std::vector<std::string> shown, hidden;
};
Listing list_folder(const fs::path& dir) {
    Listing l;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        (e.path().filename().string()[0] == '.' ? l.hidden : l.shown).push_back(e.path().filename().string());
    std::sort(l.shown.begin(), l.shown.end());
    std::sort(l.hidden.begin(), l.hidden.end());
    return l;
}

// An open, locked file: what a live import holds while it writes.
struct HeldLock {
    int fd = -1;
    explicit HeldLock(const fs::path& p) {
        fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    }
    ~HeldLock() { ::close(fd); }
};

}  // namespace

TEST_F(Import, LeftoversNoLiveWriterHoldsAreSweptAndNothingElse) {
    fs::create_directories(media_dir());
    const char* leftovers[] = {".big-1a2b3c4d.mp4.0f0f0f0f.part", ".IMG_1-5e5e5e5e.jpg.77777777.part.jpg"};
    const char* kept[] = {".DS_Store", ".notes.part.txt", "clip.part", "photo-12345678.jpg"};
    for (auto n : leftovers) vorn::test::spit(media_dir() / n, "half");
    for (auto n : kept) vorn::test::spit(media_dir() / n, "mine");
    fs::create_directory(media_dir() / ".dir.part");
    const fs::path live = media_dir() / ".live-00000000.mov.12345678.part";
    {
        HeldLock writer(live);
        EXPECT_EQ(remove_import_leftovers(project()), 2u);
        EXPECT_TRUE(fs::exists(live));  // a live writer's file stays
    }
    for (auto n : leftovers) EXPECT_FALSE(fs::exists(media_dir() / n)) << n;
    for (auto n : kept) EXPECT_TRUE(fs::exists(media_dir() / n)) << n;
    EXPECT_TRUE(fs::is_directory(media_dir() / ".dir.part"));
    // Its writer gone, the next sweep takes it.
    EXPECT_EQ(remove_import_leftovers(project()), 1u);
    EXPECT_FALSE(fs::exists(live));
    EXPECT_EQ(remove_import_leftovers(d / "nowhere/x.vorn"), 0u);
}

// A PNG of 64 x 48 whose file is `bytes` long: an ancillary chunk of zeros (sparse, so it costs
// no memory or disk until copied) before its picture data.
void padded_png(const fs::path& p, const fs::path& real, std::uintmax_t bytes) {
    std::string png = vorn::test::slurp(real);
    const std::size_t idat = png.find("IDAT") - 4;
    const std::uintmax_t len = bytes - png.size() - 12;
    std::string head = png.substr(0, idat) + vorn::test::be32(static_cast<std::uint32_t>(len)) + "paDd";
    std::ofstream f(p, std::ios::binary);
    f << head;
    f.seekp(static_cast<std::streamoff>(head.size() + len));
    f << std::string(4, '\0') << png.substr(idat);
}

// An import in a child (vorn-invoke) killed with SIGKILL while it places a big file, after a
// small one is in: nothing half-written under a real name, and what it left (hidden or whole)
// goes with the project's next open, or is taken over by importing the same files again.
TEST_F(Import, AKilledImportLeavesNothingNoProjectNamesAndImportingAgainMakesOneCopyPerFile) {
    struct stat shm {
    }, tmp{};
    fs::create_directories(d / "src");
    if (::stat("/dev/shm", &shm) != 0 || ::stat((d / "src").c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system here for a copy";
    env.set("HOME", (d / "home").string());
    env.set("XDG_DATA_HOME", (d / "home/data").string());
    struct Round {
        const char* name;
        bool copy;     // the sources on another file system: copied, not linked
        bool by_open;  // the project is opened next, else the same files are imported again
    } rounds[] = {{"copy, next open", true, true},
                  {"copy, import again", true, false},
                  {"link, next open", false, true},
                  {"link, import again", false, false}};
    const std::uintmax_t big = 256u << 20;
    const auto real_png = mt::make_still(d / "real.png");
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.name);
        const fs::path dir = d / (std::string("p-") + (r.copy ? "c" : "l") + (r.by_open ? "o" : "i"));
        fs::create_directories(dir);
        const fs::path proj = dir / "Wedding.vorn", media = dir / "Wedding.media";
        const fs::path from = r.copy ? fs::path("/dev/shm") / ("vorn-kill-" + std::to_string(::getpid())) : d / "src";
        fs::create_directories(from);
        // Copied, the large file is a photo; linked, a clip of zeros that ffprobe reads long
        // enough to catch the import still at work, and then refuses.
        const fs::path small = from / "small.png", large = from / (r.copy ? "large.png" : "large.mp4");
        fs::copy_file(real_png, small, fs::copy_options::overwrite_existing);
        if (r.copy) {
            padded_png(large, real_png, big);
        } else {
            std::ofstream(large, std::ios::binary).close();
            fs::resize_file(large, big);
        }
        const std::vector<std::string> paths = {small.string(), large.string()};
        vorn::test::spit(dir / "request.jsonl", json{{"id", 1},
                                                     {"cmd", "media_import_paths"},
                                                     {"args", {{"projectPath", proj.string()}, {"paths", paths}}}}
                                                        .dump() +
                                                    "\n");
        vorn::platform::SpawnOptions opts;
        opts.pipe_stdout = opts.pipe_stderr = false;
        opts.stdin_path = (dir / "request.jsonl").string();
        auto child = vorn::platform::Child::spawn(VORN_INVOKE_PATH, {}, opts);
        ASSERT_TRUE(child.ok()) << child.error();
        // Killed once the small file is in whole and the large one is on its way: a copy once its
        // hidden temporary has bytes in it, a link once it is there.
        bool caught = false;
        for (int i = 0; i < 100000 && !child->reaped() && !caught; ++i) {
            auto now = list_folder(media);
            bool small_in = false, large_going = false;
            for (const auto& n : now.shown) {
                std::error_code ec;
                auto size = fs::file_size(media / n, ec);
                small_in = small_in || (n.starts_with("small-") && size == fs::file_size(small));
                large_going = large_going || (n.starts_with("large-") && size == big);
            }
            for (const auto& h : now.hidden) {
                std::error_code ec;
                if (h.starts_with(".large-") && h.ends_with(".part") && fs::file_size(media / h, ec) > 0 && !ec)
                    large_going = true;
            }
            caught = small_in && large_going;
            if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        child->kill();
        child->wait();
        // A child it forked may hold the journal a moment longer (until its exec closes it, or
        // its parent's death ends it): the next import rightly leaves a held journal alone.
        for (const auto& h : list_folder(media).hidden) {
            if (!h.ends_with(".journal")) continue;
            int fd = ::open((media / h).c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) continue;
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0 && errno == EINTR) {
            }
            ::close(fd);
        }
        if (!r.copy && !caught) continue;  // a link import can end before it is caught
        ASSERT_TRUE(caught) << "the import ended before it could be caught";

        // Beside the project: its media folder only. In it: no file under a real name but a
        // whole one, and the import's hidden files.
        EXPECT_EQ(list_folder(dir).shown, (std::vector<std::string>{"Wedding.media", "request.jsonl"}));
        auto after_kill = list_folder(media);
        ino_t small_copy = 0;
        for (const auto& n : after_kill.shown) {
            EXPECT_EQ(fs::file_size(media / n), fs::file_size(n.starts_with("small-") ? small : large)) << n;
            struct stat st {};
            if (n.starts_with("small-") && ::stat((media / n).c_str(), &st) == 0) small_copy = st.st_ino;
        }
        EXPECT_NE(small_copy, 0u);
        for (const auto& h : after_kill.hidden) EXPECT_TRUE(is_import_leftover_name(h)) << h;

        if (r.by_open) {
            vorn::test::Invoke vi(d / "home");
            auto p = vi.ok("project_new", {{"name", "Wedding"},
                                           {"eventType", "wedding"},
                                           {"eventDate", "2026-06-01"},
                                           {"principals", json::array()}});
            vi.ok("project_save", {{"path", proj.string()}, {"project", p}});
            EXPECT_EQ(list_folder(media).shown, after_kill.shown);  // a save does not sweep
            vi.ok("project_load", {{"path", proj.string()}});
            auto left = list_folder(media);
            EXPECT_TRUE(left.shown.empty()) << ::testing::PrintToString(left.shown);
            EXPECT_TRUE(left.hidden.empty()) << ::testing::PrintToString(left.hidden);
        } else {
            auto entries = import_paths_into_project(rec, proj, paths);
            ASSERT_EQ(entries.size(), 2u);
            ASSERT_TRUE(entries[0].ok()) << error_text(entries[0].error());
            if (r.copy)
                ASSERT_TRUE(entries[1].ok()) << error_text(entries[1].error());
            else
                EXPECT_EQ(error_text(entries[1].error()), "large.mp4 can't be read: no picture in it");
            // The import's own journal stays until a save names what it placed.
            for (const auto& h : list_folder(media).hidden) EXPECT_TRUE(h.ends_with(".journal")) << h;
            std::vector<std::string> named;
            for (const auto& e : entries)
                if (e.ok()) named.push_back(e->path);
            EXPECT_EQ(settle_import_journals(proj, named), 1u);
            auto left = list_folder(media);
            EXPECT_TRUE(left.hidden.empty()) << ::testing::PrintToString(left.hidden);
            // One copy per file taken: the small one's is the one the killed import made.
            ASSERT_EQ(left.shown.size(), r.copy ? 2u : 1u) << ::testing::PrintToString(left.shown);
            struct stat st {};
            ASSERT_EQ(::stat(entries[0]->path.c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, small_copy);
            for (const auto& e : entries) {
                if (e.ok()) {
                    EXPECT_TRUE(fs::exists(e->path));
                }
            }
        }
        fs::remove_all(from);
        EXPECT_TRUE(fs::exists(real_png));
    }
}

// A program killed after an import answered and before the project was saved (the page saves
// half a second later): opening the project and importing the same files again, or importing
// them again at once, leaves one copy per file. What a save names is never taken over: the same
// files imported after a save, in this process or a later one, are new copies.
TEST_F(Import, AKillBeforeTheFirstSaveLeavesOneCopyPerFileOnceImportedAgain) {
    fs::create_directories(d / "src");
    const auto a = mt::make_still(d / "src/a.png");
    const auto b = mt::make_still(d / "src/b.jpg");
    const std::vector<std::string> paths = {a.string(), b.string()};
    enum class Then { OpenAndImport, ImportAgain, SaveThenImportInAnother, ImportTwiceInOne };
    struct Round {
        const char* name;
        Then then;
        std::size_t copies;  // files in the media folder at the end
    } rounds[] = {{"open, then the same import", Then::OpenAndImport, 2},
                  {"the same import at once", Then::ImportAgain, 2},
                  {"saved, then imported again by another run", Then::SaveThenImportInAnother, 4},
                  {"imported twice in one run", Then::ImportTwiceInOne, 4}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.name);
        const fs::path dir = d / r.name, proj = dir / "Wedding.vorn", media = dir / "Wedding.media";
        fs::create_directories(dir);
        auto shown = [&] {
            std::vector<std::string> out;
            for (const auto& e : fs::directory_iterator(media))
                if (e.path().filename().string()[0] != '.') out.push_back(e.path().filename().string());
            return out;
        };
        json project;
        {
            vorn::test::Invoke vi(d / "home");
            project = vi.ok("project_new", {{"name", "Wedding"},
                                            {"eventType", "wedding"},
                                            {"eventDate", "2026-06-01"},
                                            {"principals", json::array()}});
            project = vi.ok("project_save", {{"path", proj.string()}, {"project", project}});
            json answer = vi.ok("media_import_paths", {{"projectPath", proj.string()}, {"paths", paths}});
            ASSERT_EQ(answer.size(), 2u);
            for (const auto& e : answer) ASSERT_TRUE(e.contains("Ok")) << e.dump();
            if (r.then == Then::ImportTwiceInOne) {
                json again = vi.ok("media_import_paths", {{"projectPath", proj.string()}, {"paths", paths}});
                for (std::size_t i = 0; i < 2; ++i) EXPECT_NE(again[i]["Ok"]["path"], answer[i]["Ok"]["path"]);
            }
            if (r.then == Then::SaveThenImportInAnother) {
                for (const auto& e : answer) project["media_pool"].push_back(e["Ok"]);
                vi.ok("project_save", {{"path", proj.string()}, {"project", project}});
            } else {
                vi.kill();
            }
        }
        vorn::test::Invoke next(d / "home");
        if (r.then == Then::OpenAndImport) {
            json opened = next.ok("project_load", {{"path", proj.string()}});
            EXPECT_TRUE(opened["media_pool"].empty());
            EXPECT_TRUE(shown().empty()) << ::testing::PrintToString(shown());
        }
        if (r.then != Then::ImportTwiceInOne) {
            json again = next.ok("media_import_paths", {{"projectPath", proj.string()}, {"paths", paths}});
            ASSERT_EQ(again.size(), 2u);
            for (const auto& e : again) {
                ASSERT_TRUE(e.contains("Ok")) << e.dump();
                EXPECT_TRUE(fs::exists(e["Ok"]["path"].get<std::string>()));
            }
            if (r.then == Then::SaveThenImportInAnother) {
                // Items of their own, beside the ones the project names.
                for (std::size_t i = 0; i < 2; ++i) {
                    EXPECT_NE(again[i]["Ok"]["id"], project["media_pool"][i]["id"]);
                    EXPECT_TRUE(fs::exists(project["media_pool"][i]["path"].get<std::string>()));
                }
            }
        }
        EXPECT_EQ(shown().size(), r.copies) << ::testing::PrintToString(shown());
    }
}
