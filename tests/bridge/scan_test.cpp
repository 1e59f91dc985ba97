// Scanning a folder with the real ffprobe on tiny media made here: what becomes an asset or a
// bed, what is left out, links and odd entries, and a pull that uses the files in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bridge/pull.hpp"
#include "bridge/scan.hpp"
#include "bridge_env.hpp"
#include "media/helpers.hpp"
#include "project/files.hpp"

using namespace vorn::bridge;
namespace fs = std::filesystem;

namespace {

// Lays small event folders in a temporary directory, scans them with bridge_scan_local_folder and
// compares the manifest with the files that were laid. The manifest of the good folder then goes
// into pull, and the saved project is read back, so the paths are followed from the disk through
// the manifest to the media pool and the timeline. Refusals go through the same two calls, and
// there the text shown to the user is compared.
class Scan : public vorn::test::BridgeTest {};

// Silence at 8000 samples a second keeps the file small and the length exact: 29.999 s is 239992
// whole samples, so nothing is rounded away at the 30 s limit.
void make_wav(const fs::path& p, const std::string& seconds) {
    mt::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", seconds, "-c:a", "pcm_s16le", p.string()});
}

}  // namespace

TEST(ScanUnits, EventIdOfAFolder) {
    // The last part of the path is the id. A slash at the end is ignored, and the root or a path
    // ending in two dots has no usable name, so the fixed one is taken.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "local_event"}, {"/media/Ana Wedding", "Ana Wedding"}, {"/media/cam/", "cam"}, {"/a/..", "local_event"}};
    for (const auto& [folder, id] : cases) EXPECT_EQ(scan_event_id(folder), id) << folder;
}

TEST_F(Scan, FolderBecomesAPackageOfFilesInPlace) {
    const fs::path ev = dir / "Ana Wedding";
    fs::create_directories(ev / "sub");
    fs::create_directories(ev / "node_modules");
    fs::create_directories(dir / "elsewhere");
    mt::make_still(ev / "photo.jpg");
    mt::make_clip(ev / "clip.mp4", 64, 36, 1, true);
    // One millisecond parts the two sound files: 29999 ms stays an asset of kind audio, 30000 ms
    // becomes a bed.
    make_wav(ev / "short.wav", "29.999");
    make_wav(ev / "song.wav", "30");
    mt::make_still(ev / "sub" / "deep.png");
    vorn::test::spit(ev / "unreadable.jpg", "not a picture");
    vorn::test::spit(ev / "broken.mp4", "not a clip");
    // This file and the next three are passed over in silence. They are expected neither among the
    // assets nor in skipped, which names files of a media kind that hold no picture.
    vorn::test::spit(ev / ".hidden.jpg", "x");
    vorn::test::spit(ev / "node_modules" / "x.mp4", "x");
    vorn::test::spit(ev / "notes.txt", "x");
    vorn::test::spit(ev / "odd-\xff.jpg", "x");  // not UTF-8
    mt::make_still(dir / "elsewhere" / "outside.jpg");
    ASSERT_EQ(::mkfifo((ev / "pipe.mp4").c_str(), 0644), 0);  // ffprobe would wait on it forever
    // From sub, two dots lead back to the event folder, so a walk that followed the link would go
    // round in a circle.
    fs::create_directory_symlink("..", ev / "sub" / "up");
    // The link leads to a good picture outside the folder; its absence from the names shows that
    // links are not followed.
    fs::create_directory_symlink(dir / "elsewhere", ev / "abs");

    auto m = bridge_scan_local_folder(ev.string());
    ASSERT_TRUE(m.ok()) << m.error().write_text();
    EXPECT_EQ(m->event_id, "Ana Wedding");
    EXPECT_EQ(m->event.name, "Ana Wedding");
    EXPECT_EQ(m->event.event_type, "wedding");
    EXPECT_EQ(m->event.date, m->issued_at.substr(0, 10));
    EXPECT_TRUE(m->event.couple_or_principals.empty());
    EXPECT_FALSE(m->settings);
    EXPECT_NE(m->issued_at, m->expires_at);

    std::map<std::string, BridgeManifestAsset> by_name;
    for (const auto& a : m->assets) by_name[a.filename] = a;
    std::set<std::string> names;
    for (const auto& [n, a] : by_name) names.insert(n);
    // A photo or clip with no picture in it is skipped, like a file of no kind.
    EXPECT_EQ(names, (std::set<std::string>{"photo.jpg", "clip.mp4", "short.wav", "deep.png"}));
    // ...and named, so the dialog can say which.
    EXPECT_EQ(std::set<std::string>(m->skipped.begin(), m->skipped.end()),
              (std::set<std::string>{"unreadable.jpg", "broken.mp4"}));
    const auto& photo = by_name["photo.jpg"];
    EXPECT_EQ(photo.kind, "photo");
    EXPECT_EQ(photo.duration_ms, 2500u);
    EXPECT_EQ(photo.width, 64u);
    EXPECT_EQ(photo.local_path, (ev / "photo.jpg").string());
    EXPECT_EQ(photo.url, "file://" + (ev / "photo.jpg").string());
    EXPECT_EQ(photo.size_bytes, fs::file_size(ev / "photo.jpg"));
    EXPECT_TRUE(photo.captured_at);
    EXPECT_EQ(by_name["clip.mp4"].kind, "video");
    // An encoded clip ends on whole frames and sound packets, so its length is only near 1000 ms.
    EXPECT_NEAR(static_cast<double>(*by_name["clip.mp4"].duration_ms), 1000, 100);
    EXPECT_EQ(by_name["short.wav"].kind, "audio");
    EXPECT_EQ(by_name["short.wav"].duration_ms, 29999u);
    ASSERT_EQ(m->beds.size(), 1u);
    EXPECT_EQ(m->beds[0].title, "song");
    EXPECT_EQ(m->beds[0].duration_ms, 30000u);
    EXPECT_EQ(m->beds[0].local_path, (ev / "song.wav").string());
    EXPECT_FALSE(m->beds[0].version);

    // Every scan makes new ids.
    auto again = bridge_scan_local_folder(ev.string());
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again->beds[0].id, m->beds[0].id);

    // The pull uses the files where they lie; the short audio file gets a picture-track clip.
    auto r = pull(m.value(), dir / "project", m->event.name);
    ASSERT_TRUE(r.ok()) << r.error().write_text();
    auto p = vorn::project::read_project_file(r->project_path);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->media_pool.size(), 5u);
    EXPECT_FALSE(fs::exists(dir / "project" / "media"));
    // Clip i is looked up in the pool at the same place i, so this check leans on the pull laying
    // both in one order.
    bool short_clip = false;
    for (std::size_t i = 0; i < p->timeline.video_track.size(); ++i)
        if (p->media_pool[i].path == (ev / "short.wav").string())
            short_clip = p->timeline.video_track[i].out_ms == 29999;
    EXPECT_TRUE(short_clip);
}

TEST_F(Scan, Refusals) {
    vorn::test::spit(dir / "file.mp4", "x");
    EXPECT_EQ(bridge_scan_local_folder((dir / "file.mp4").string()).error().write_text(),
              "“" + (dir / "file.mp4").string() +
                  "” is a file, not a folder — choose the folder that holds the event's media (Not a directory: " +
                  (dir / "file.mp4").string() + ")");
    fs::create_directories(dir / "ev");
    mt::make_still(dir / "ev" / "a.jpg");
    // The variable names the ffprobe to run. It is cleared right after the scan because the later
    // scan needs the real program.
    setenv("VORN_FFPROBE", (dir / "no-such-ffprobe").c_str(), 1);
    auto r = bridge_scan_local_folder((dir / "ev").string());
    unsetenv("VORN_FFPROBE");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().write_text().rfind("ffprobe could not be started (", 0), 0u) << r.error().write_text();

    // Only files that cannot be read: refused like an empty folder, each named, and a hand-made
    // manifest of nothing but skipped files makes no project either.
    const fs::path junk = dir / "Party";
    fs::create_directories(junk);
    vorn::test::spit(junk / "broken.mp4", "not a clip");
    vorn::test::spit(junk / "junk.jpg", "not a picture");
    // An empty file counts as skipped too, which makes the 3 in the text.
    vorn::test::spit(junk / "empty.mov", "");
    auto none = bridge_scan_local_folder(junk.string());
    ASSERT_FALSE(none.ok());
    const std::string text = none.error().write_text();
    EXPECT_EQ(text.rfind("Nothing in “Party” can be imported — 3 skipped (no picture or not media): ", 0), 0u) << text;
    for (const char* name : {"broken.mp4", "junk.jpg", "empty.mov"})
        EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(". (No supported media files found in that folder.)")) << text;
    auto m = vorn::test::empty_manifest();
    m.event.name = "Party";
    // Seven names are two more than the text spells out: five are listed, the rest become a
    // number.
    m.skipped = {"a1.mp4", "a2.mp4", "a3.mp4", "a4.mp4", "a5.mp4", "a6.mp4", "a7.mp4"};
    auto pulled = pull(m, dir / "made", "Party");
    ASSERT_FALSE(pulled.ok());
    EXPECT_EQ(pulled.error().write_text(),
              "Nothing in “Party” can be imported — 7 skipped (no picture or not media): a1.mp4, a2.mp4, a3.mp4, "
              "a4.mp4, a5.mp4 and 2 more. (No supported media files found in that folder.)");
    EXPECT_FALSE(fs::exists(dir / "made"));
}
