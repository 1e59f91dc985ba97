// Import into the media folder: expanding paths, placing files, probing the copies, progress.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "helpers.hpp"
#include "media/import.hpp"
#include "support/invoke.hpp"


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
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

// Files below a folder, the way the folder lists them, for comparing walk order.
std::vector<std::string> listed(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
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
    EXPECT_EQ(entries[2].error(), "unsupported file: " + (d / "src/notes.txt").string());
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(entries[i].ok()) << entries[i].error();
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
        {[&] { std::string s; for (int i = 0; i < 125; ++i) s += e; return s; }() + ".jpg",
         [&] { std::string s; for (int i = 0; i < 60; ++i) s += e; return s; }()},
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
        ASSERT_TRUE(entries[i].ok()) << cases[i].source << ": " << entries[i].error();
        const auto& item = entries[i].value();
        const std::string hex = item.id.substr(0, 8);
        const bool heic = cases[i].source.ends_with(".heic");
        std::string ext = fs::path(cases[i].source).extension().string();
        EXPECT_EQ(item.path, (media_dir() / (cases[i].stem + "-" + hex + (heic ? ".jpg" : ext))).string());
        EXPECT_TRUE(fs::is_regular_file(item.path)) << item.path;
        EXPECT_GT(fs::file_size(item.path), 0u);
        if (heic) EXPECT_TRUE(fs::is_regular_file(media_dir() / (cases[i].stem + "-" + hex + ".heic")));
        if (item.kind == "video") EXPECT_EQ(item.width, 64u);
    }
    EXPECT_EQ(entries.back().error(), "unsupported file: " + (d / "src/no extension").string());
    // The items, the HEIC's kept original and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(media_dir()), fs::directory_iterator()),
              static_cast<long>(std::size(cases)) + 1);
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

TEST_F(Import, UnreadableFiles) {
    vorn::test::spit(d / "bad.jpg", "");  // ffprobe reads junk bytes as a picture, but not nothing
    vorn::test::spit(d / "bad.mp4", "not a clip");
    auto entries = run({(d / "bad.jpg").string(), (d / "bad.mp4").string()});
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(entries[0].ok());
    EXPECT_EQ(entries[0]->duration_ms, 2500u);
    EXPECT_EQ(entries[0]->probe, vorn::project::MediaProbe{});
    EXPECT_FALSE(entries[0]->width);
    // ffprobe's own reason is kept, and the failed video leaves no copy behind.
    EXPECT_EQ(entries[1].error(), "ffprobe failed: no probe output (moov atom not found)");
    std::size_t mp4s = 0;
    for (const auto& e : fs::directory_iterator(media_dir())) mp4s += e.path().extension() == ".mp4";
    EXPECT_EQ(mp4s, 0u);
}

TEST_F(Import, ProjectPathsWithoutAStem) {
    auto src = mt::make_still(d / "p.png");
    vorn::test::spit(d / "n.txt", "x");
    for (const std::string pp : {(d / "proj/..").string(), std::string("/")}) {
        auto entries = import_paths_into_project(rec, pp, {src.string(), (d / "n.txt").string()});
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].error(), "unsupported file: " + pp);
        EXPECT_EQ(entries[1].error(), "unsupported file: " + (d / "n.txt").string());
    }
    EXPECT_FALSE(fs::exists(d / "proj"));
}

TEST_F(Import, BlankProjectPathTouchesNothing) {
    auto src = mt::make_still(d / "p.png");
    auto a = media_import_paths(rec, " \t", {src.string()});
    EXPECT_EQ(json::parse(vorn::json::to_compact(a)),
              json::parse(R"([{"Err":"Save the project first so imported media has a stable location."}])"));
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(Import, SpecialFilesAndLinks) {
    ::mkfifo((d / "x.mp4").c_str(), 0644);
    auto src = mt::make_still(d / "real.jpg");
    fs::create_directories(d / "links");
    fs::create_symlink("../real.jpg", d / "links/rel.jpg");
    auto entries = run({(d / "x.mp4").string(), (d / "links/rel.jpg").string()});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].error(), "unsupported file: " + (d / "x.mp4").string());
    ASSERT_TRUE(entries[1].ok());
    // A relative link would dangle in the media folder: the file it names is linked instead.
    EXPECT_FALSE(fs::is_symlink(entries[1]->path));
    EXPECT_EQ(inode(entries[1]->path), inode(src));
    EXPECT_EQ(entries[1]->probe->width, 64u);
}

TEST_F(Import, HeicBecomesAJpegBesideItsOriginal) {
    auto src = mt::make_heic(d / "IMG_1.HEIC");
    auto entries = run({src.string()});
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].ok()) << entries[0].error();
    const auto& item = entries[0].value();
    EXPECT_EQ(item.path, (media_dir() / ("IMG_1-" + item.id.substr(0, 8) + ".jpg")).string());
    EXPECT_TRUE(fs::exists(media_dir() / ("IMG_1-" + item.id.substr(0, 8) + ".HEIC")));
    EXPECT_EQ(item.width, 64u);
    EXPECT_EQ(item.probe->v_codec, "mjpeg");

    env.set("VORN_HEIF_CONVERT", (d / "no-such-program").string());
    auto missing = run({src.string()});
    ASSERT_FALSE(missing[0].ok());
    EXPECT_NE(missing[0].error().find("heif-convert"), std::string::npos) << missing[0].error();
}

TEST_F(Import, ACopyAcrossFileSystemsKeepsTheModificationTime) {
    fs::path shm = "/dev/shm";
    struct stat a{}, b{};
    fs::create_directories(d / "proj");
    if (::stat(shm.c_str(), &a) != 0 || ::stat((d / "proj").c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    fs::path src = shm / ("vorn-media-test-" + std::to_string(::getpid()) + ".png");
    mt::make_still(src);
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, src.c_str(), old, 0);
    auto entries = run({src.string()});
    fs::remove(src);
    ASSERT_TRUE(entries[0].ok());
    struct stat c{};
    ::stat(entries[0]->path.c_str(), &c);
    EXPECT_EQ(c.st_mtim.tv_sec, 1000000000);
    EXPECT_NE(c.st_ino, 0u);
}

TEST_F(Import, ProbesRunInParallelButAnswerInListOrder) {
    // Earlier files take longer, so they finish last.
    env.set("VORN_FFPROBE",
            mt::write_script(d / "ffprobe",
                             "#!/bin/sh\n"
                             "for a; do f=$a; done\n"
                             "n=$(cat \"${f#file:}\")\n"
                             "sleep \"0.$((9 - n))\"\n"
                             "printf '{\"format\":{\"duration\":\"%s\"}}' \"$n\"\n")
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
        ASSERT_TRUE(entries[i].ok()) << entries[i].error();
        EXPECT_EQ(entries[i]->duration_ms, static_cast<std::uint64_t>(i) * 1000);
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
    EXPECT_EQ(error_text(probe_media_item(d / "gone.mov").error()),
              "ffprobe failed: no probe output (No such file or directory)");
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
    EXPECT_EQ(blank, json::parse(R"([{"Err":"Save the project first so imported media has a stable location."}])"));
    EXPECT_TRUE(inv.event_lines().empty());
    EXPECT_EQ(inv.ok("media_probe", {{"path", src.string()}})["v_codec"], "h264");
    EXPECT_EQ(inv.err("media_probe", {{"path", (d / "gone.mp4").string()}}).rfind("ffprobe failed: ", 0), 0u);
}
