// The recent-projects list: touch rules, the cap, tolerant reading, the commands, the lock.
#include <gtest/gtest.h>

#include <thread>

#include "project/files.hpp"
#include "project/recent.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vorn;
using namespace vorn::project;
using vorn::test::slurp;
using vorn::test::spit;
using vorn::test::TempDir;

// Checks the list of recent projects, which is kept as one JSON file in the data folder. The
// fixture gives each test an empty data folder of its own; tests fill the list through
// touch_recent_project or write raw text with put, then read it back through recent_projects, ids
// or the file itself. Order matters throughout, as the newest entry stands first. The last tests
// cover threads writing at once and a list folder that cannot be made or found, where a save must
// still succeed but the list's own commands report an error.
class RecentList : public ::testing::Test {
protected:
    // Set again before each test, which also restores the variable after the test below that
    // removes it.
    void SetUp() override { setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1); }
    std::filesystem::path folder() const { return dir / "data/com.vornstudio.desktop"; }
    std::filesystem::path file() const { return folder() / "recent_projects.json"; }
    void put(const std::string& text) {
        // spit needs the folder to be there, and no command has made it yet when a test starts
        // with put.
        std::filesystem::create_directories(folder());
        spit(file(), text);
    }
    static Project named(const std::string& id, const std::string& date = "2025-01-01") {
        Project p;
        p.id = id;
        p.name = "name of " + id;
        p.event.date = date;
        p.settings = default_project_settings();
        return p;
    }
    // Reads through recent_projects, so the ids come in list order, front first.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& e : recent_projects(app)) out.push_back(e.id);
        return out;
    }
    TempDir dir;
    NullAppHandle app;
};

TEST_F(RecentList, ListingWithoutAFileCreatesTheFolderOnly) {
    EXPECT_TRUE(recent_projects(app).empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    // Listing must not write: with no file the answer is empty and there is still no file.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(RecentList, TouchMovesToFrontAndDropsSameIdOrSamePath) {
    ASSERT_TRUE(touch_recent_project(app, named("A"), "/p/one.vorn"));
    ASSERT_TRUE(touch_recent_project(app, named("B"), "/p/two.vorn"));
    // A saved under another path: one entry, in front, with the new path.
    ASSERT_TRUE(touch_recent_project(app, named("A"), "/p/three.vorn"));
    auto list = recent_projects(app);
    // Two entries, not three: the old one for A, at /p/one.vorn, was dropped by its id.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "A");
    EXPECT_EQ(list[0].path, "/p/three.vorn");
    EXPECT_EQ(list[0].name, "name of A");
    EXPECT_EQ(list[0].event_date, "2025-01-01");
    EXPECT_FALSE(list[0].last_opened.empty());
    // C saved over B's file takes its place.
    ASSERT_TRUE(touch_recent_project(app, named("C"), "/p/two.vorn"));
    // B has another id than C but the same path, and a path can stand in the list once, so B goes
    // and A moves to second place.
    EXPECT_EQ(ids(), (std::vector<std::string>{"C", "A"}));
    // Paths are compared byte for byte: another case or a doubled separator is another path.
    ASSERT_TRUE(touch_recent_project(app, named("D"), "/p/Three.vorn"));
    ASSERT_TRUE(touch_recent_project(app, named("E"), "/p//three.vorn"));
    // A stays because neither new path equals /p/three.vorn byte for byte; a comparison that
    // ignored case or tidied separators would have dropped it.
    EXPECT_EQ(ids(), (std::vector<std::string>{"E", "D", "C", "A"}));
    // Touching the first again renews it in place.
    Project renamed = named("E", "2026-02-02");
    renamed.name = "new name";
    ASSERT_TRUE(touch_recent_project(app, renamed, "/p//three.vorn"));
    list = recent_projects(app);
    // Id and path both match the front entry, so it is replaced and the count stays at 4, with the
    // name and date taken from the new project.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "new name");
    EXPECT_EQ(list[0].event_date, "2026-02-02");
}

TEST_F(RecentList, TheListHoldsTwentyAfterATouch) {
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(touch_recent_project(app, named(std::to_string(i)), "/p/" + std::to_string(i)));
    // The twenty touches above fill the list exactly, so this one is the first that has to push an
    // entry out.
    ASSERT_TRUE(touch_recent_project(app, named("new"), "/p/new"));
    auto list = recent_projects(app);
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().id, "new");
    EXPECT_EQ(list.back().id, "1");  // "0", the oldest, is gone

    // A longer file written elsewhere is kept whole until the next touch.
    std::string text = "[";
    // The entries are written as plain arrays of id, name, path and time, a form the reader also
    // takes. The comma goes before each entry but the first.
    for (int i = 0; i < 25; ++i)
        text += std::string(i ? "," : "") + R"(["x)" + std::to_string(i) + R"(","n","/q/)" + std::to_string(i) +
                R"(","t"])";
    put(text + "]");
    // All 25 come back: the cap is applied by a touch and not by reading.
    EXPECT_EQ(recent_projects(app).size(), 25u);
    ASSERT_TRUE(touch_recent_project(app, named("y"), "/p/y"));
    // 25 entries and a new one are cut straight to 20, rather than losing one per touch.
    EXPECT_EQ(recent_projects(app).size(), 20u);
}

TEST_F(RecentList, FileEntriesAndBrokenFiles) {
    // Three accepted forms of an entry: without event_date, with it null beside an unknown key,
    // and as an array of four values.
    put(R"([{"id":"a","name":"n","path":"p","last_opened":"t"},{"id":"b","name":"n","path":"q","last_opened":"t","event_date":null,"x":1},["c","n","r","t"]])");
    auto list = recent_projects(app);
    ASSERT_EQ(list.size(), 3u);
    for (const auto& e : list) EXPECT_FALSE(e.event_date);
    // No entry has this id, yet the file is written again, which shows the stored form: each entry
    // an object, the unknown key x gone, and a missing date written as null.
    ASSERT_TRUE(recent_projects_remove(app, "nobody"));
    EXPECT_EQ(
        slurp(file()),
        "[\n  {\n    \"id\": \"a\",\n    \"name\": \"n\",\n    \"path\": \"p\",\n    \"last_opened\": \"t\",\n"
        "    \"event_date\": null\n  },\n  {\n    \"id\": \"b\",\n    \"name\": \"n\",\n    \"path\": \"q\",\n"
        "    \"last_opened\": \"t\",\n    \"event_date\": null\n  },\n  {\n    \"id\": \"c\",\n    \"name\": \"n\",\n"
        "    \"path\": \"r\",\n    \"last_opened\": \"t\",\n    \"event_date\": null\n  }\n]");

    // In turn: an entry one value short, an object in place of the list, a second list after the
    // first, a list cut off, and a byte order mark in front. One bad entry is enough to make the
    // whole list read as empty.
    for (const char* broken : {R"([["c","n","r"]])", R"({"id":"a"})", R"([] [])", "[", "\xEF\xBB\xBF[]"}) {
        put(broken);
        EXPECT_TRUE(recent_projects(app).empty()) << broken;
    }
    // The next touch replaces a broken file with a one-entry list.
    ASSERT_TRUE(touch_recent_project(app, named("A"), "/p/a"));
    EXPECT_EQ(ids(), std::vector<std::string>{"A"});
}

TEST_F(RecentList, RemoveAndClearRewriteTheFile) {
    auto removed = recent_projects_remove(app, "nobody");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->empty());
    // Even with nothing to remove and no file before, the command writes one.
    EXPECT_EQ(slurp(file()), "[]");

    ASSERT_TRUE(touch_recent_project(app, named("A"), "/p/a"));
    ASSERT_TRUE(touch_recent_project(app, named("B"), "/p/b"));
    ASSERT_TRUE(touch_recent_project(app, named("A"), "/p/a2"));
    removed = recent_projects_remove(app, "a");  // exact and case-sensitive
    ASSERT_TRUE(removed);
    // Two are left after three touches, because the second touch of A replaced the first.
    EXPECT_EQ(removed->size(), 2u);
    removed = recent_projects_remove(app, "A");
    ASSERT_TRUE(removed);
    ASSERT_EQ(removed->size(), 1u);
    EXPECT_EQ((*removed)[0].id, "B");

    ASSERT_TRUE(recent_projects_clear(app));
    EXPECT_EQ(slurp(file()), "[]");
    // Nothing but the file itself is left in the folder: every write went through a rename.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(RecentList, APathThatIsNotUtf8IsStoredSoTheListStillLoads) {
    ASSERT_TRUE(touch_recent_project(app, named("A"), "/p/a"));
    ASSERT_TRUE(touch_recent_project(app, named("B"), std::filesystem::path("/p/caf\xE9.vorn")));
    auto list = recent_projects(app);
    ASSERT_EQ(list.size(), 2u);
    // The single byte E9 is not valid UTF-8 and is stored as the replacement character, the three
    // bytes EF BF BD. Written as it was, it would make the file invalid JSON text and put the
    // whole list at risk, A included.
    EXPECT_EQ(list[0].path, "/p/caf\xEF\xBF\xBD.vorn");
    EXPECT_EQ(list[1].id, "A");
}

TEST_F(RecentList, ConcurrentTouchesLoseNothing) {
    std::vector<std::thread> threads;
    // 16 is below the cap of 20, so an entry missing at the end was lost by two overlapping
    // updates and not cut off by the cap.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([this, i] {
            // Each thread has its own handle, so the updates cannot be kept apart by anything held
            // in a shared one.
            NullAppHandle own;
            (void)touch_recent_project(own, named("p" + std::to_string(i)), "/p/" + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(recent_projects(app).size(), 16u);
}

TEST_F(RecentList, AnUnwritableListNeverFailsASave) {
    // The data folder's place is taken by a file, so the list's folder cannot be made.
    std::filesystem::create_directories(dir / "data");
    spit(folder(), "not a folder");
    auto saved = project_save(app, (dir / "p.vorn").string(), named("A"));
    ASSERT_TRUE(saved) << saved.error().write_text();
    // A load goes on in the same way when the list cannot be written.
    EXPECT_TRUE(project_load(app, (dir / "p.vorn").string()));
    EXPECT_TRUE(recent_projects(app).empty());
    // Unlike a save or a load, these commands have the list as their whole purpose, so they pass
    // the failure on.
    for (const auto& e : {recent_projects_remove(app, "A").error(), recent_projects_clear(app).error()}) {
        // Told by the file in the way; the system's text follows.
        EXPECT_EQ(e.write_text(),
                  "The list of recent projects could not be saved: “com.vornstudio.desktop” in “data” is a file, "
                  "not a folder — move it away and try again (io: Not a directory (os error 20))");
        // Its sentence names no project: no kind for the page.
        EXPECT_EQ(error_kind(e), "");
    }
}

TEST_F(RecentList, AnUnresolvableDataFolderIsAShellError) {
    unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Copied before HOME is removed, because the pointer from getenv need not stay valid after the
    // environment changes.
    std::string saved_home = home ? home : "";
    unsetenv("HOME");
    auto r = recent_projects_clear(app);
    // Put back before the first ASSERT: a failed one returns at once and would leave the tests
    // that follow without HOME.
    if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ProjectError::Kind::Shell);
    // Just the start is compared; the reason after "shell: " is left open.
    EXPECT_EQ(r.error().write_text().rfind("The folder for the list of recent projects could not be found (shell: ", 0),
              0u)
        << r.error().write_text();
}

}  // namespace
