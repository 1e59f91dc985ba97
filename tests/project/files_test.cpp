// Project files: temporary names, atomic saving, loading with the schema check, the commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "platform/atomic_file.hpp"
#include "project/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vorn;
using namespace vorn::project;
using vorn::test::slurp;
using vorn::test::spit;
using vorn::test::TempDir;

class ProjectFiles : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1); }
    TempDir dir;
    NullAppHandle app;
};

Project sample() {
    Project p = project_new("Garden", "wedding", "2025-06-14", {"Ana", "Ben"});
    p.timeline.video_track.push_back({"m1", 0, 2500, "warm", std::nullopt, std::nullopt, false});
    return p;
}

TEST(ProjectTempPath, ReplacesTheExtensionOfTheLastComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"/e/Garden Wedding.vorn", "/e/Garden Wedding.vorn.tmp"},
        {"/e/backup.json", "/e/backup.vorn.tmp"},
        {"/e/Garden Wedding", "/e/Garden Wedding.vorn.tmp"},
        {"/e/a.b.vorn", "/e/a.b.vorn.tmp"},
        {"/e/.vorn", "/e/.vorn.vorn.tmp"},
        {"/e.d/plain", "/e.d/plain.vorn.tmp"},
        {"bare.vorn", "bare.vorn.tmp"},
    };
    for (auto [target, temp] : cases) EXPECT_EQ(project_temp_path(target).string(), temp) << target;
    // Each write makes its own name from that one.
    const auto a = platform::unique_temp_name("/e/Garden Wedding.vorn.tmp").string();
    const auto b = platform::unique_temp_name("/e/Garden Wedding.vorn.tmp").string();
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(/e/Garden Wedding\.vorn\.[0-9a-f]{12}\.tmp)"))) << a;
    EXPECT_NE(a, b);
}

// Names of the temporary files left in a folder.
std::vector<std::string> temporaries(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(ProjectFiles, SaveCreatesFoldersWritesPrettyTextAndLeavesNoTemporary) {
    const auto target = dir / "a/b/c/backup.json";
    auto saved = project_save(app, target.string(), sample());
    ASSERT_TRUE(saved) << saved.error().write_text();
    EXPECT_EQ(slurp(target), json::to_pretty(saved.value()));
    EXPECT_TRUE(temporaries(dir / "a/b/c").empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b/c"), {}), 1);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

    auto loaded = project_load(app, target.string());
    ASSERT_TRUE(loaded) << loaded.error().write_text();
    EXPECT_EQ(loaded.value(), saved.value());
}

TEST_F(ProjectFiles, SaveRenewsUpdatedAtOnlyAndKeepsAnySchemaVersion) {
    Project p = sample();
    p.updated_at = "old";
    p.created_at = "born";
    p.schema_version = 5;
    const auto target = dir / "p.vorn";
    auto saved = project_save(app, target.string(), p);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->updated_at, "old");
    EXPECT_EQ(saved->created_at, "born");
    EXPECT_EQ(saved->schema_version, 5u);
    EXPECT_EQ(project_load(app, target.string()).error().write_text(), "schema mismatch: expected <= 1, got 5");
}

TEST_F(ProjectFiles, AFileOrLinkWhereATemporaryMightBeIsNeitherFollowedNorRemoved) {
    // It may be another writer's temporary file: a save takes a name of its own beside it.
    const auto target = dir / "x.vorn";
    const auto victim = dir / "victim.txt";
    spit(victim, "keep me");
    std::filesystem::create_symlink(victim, dir / "x.vorn.tmp");
    spit(dir / "x.vorn.0123456789ab.tmp", "another writer's half save");
    ASSERT_TRUE(write_project_file(target, sample()));
    ASSERT_TRUE(write_project_file(target, sample()));
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "x.vorn.tmp"));
    EXPECT_EQ(slurp(dir / "x.vorn.0123456789ab.tmp"), "another writer's half save");
    EXPECT_EQ(temporaries(dir.path()), (std::vector<std::string>{"x.vorn.0123456789ab.tmp", "x.vorn.tmp"}));
    EXPECT_TRUE(json::from_json<Project>(slurp(target)));
}

TEST_F(ProjectFiles, AFailedSaveLeavesTheTargetAndNoTemporary) {
    // The rename cannot replace a folder that holds something.
    const auto target = dir / "folder.vorn";
    std::filesystem::create_directories(target / "inside");
    auto r = project_save(app, target.string(), sample());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().write_text(), "io: Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    EXPECT_TRUE(temporaries(dir.path()).empty());
    // A failed save does not touch the recent list.
    EXPECT_FALSE(std::filesystem::exists(dir / "data/com.vornstudio.desktop/recent_projects.json"));

    // A parent that is a file.
    spit(dir / "plain", "x");
    auto under_file = project_save(app, (dir / "plain/p.vorn").string(), sample());
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().write_text().rfind("io: ", 0), 0u);
    EXPECT_NE(under_file.error().write_text().find(" (os error "), std::string::npos);
}

TEST_F(ProjectFiles, LoadFailuresAndTheSchemaCheck) {
    const std::string good = json::to_pretty(sample());
    auto with_version = [&](const char* v) {
        std::string s = good;
        s.replace(s.find("\"schema_version\": 1"), 19, std::string("\"schema_version\": ") + v);
        return s;
    };
    spit(dir / "empty.vorn", "");
    spit(dir / "v0.vorn", with_version("0"));
    spit(dir / "v2.vorn", with_version("2"));
    spit(dir / "junk.vorn", "{\n  \"schema_version\": 1,\n  \"id\": 7\n}");
    const std::pair<std::filesystem::path, const char*> failures[] = {
        {dir / "empty.vorn", "json: EOF while parsing a value at line 1 column 0"},
        {dir / "missing.vorn", "io: No such file or directory (os error 2)"},
        {dir.path(), "io: Is a directory (os error 21)"},
        {dir / "v2.vorn", "schema mismatch: expected <= 1, got 2"},
        {dir / "junk.vorn", "json: invalid type: integer `7`, expected a string at line 3 column 9"},
    };
    for (const auto& [path, want] : failures) {
        auto r = project_load(app, path.string());
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().write_text(), want);
        EXPECT_EQ(json::to_compact(r.error()), json::to_compact(std::string(want)));
    }
    // Refused loads leave the recent list alone.
    EXPECT_FALSE(std::filesystem::exists(dir / "data/com.vornstudio.desktop/recent_projects.json"));

    auto v0 = project_load(app, (dir / "v0.vorn").string());
    ASSERT_TRUE(v0);
    EXPECT_EQ(v0->schema_version, 1u);
}

TEST_F(ProjectFiles, AFileAbove256MiBIsRefusedBeforeReading) {
    const auto big = dir / "big.vorn";
    spit(big, "");
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxProjectFileBytes + 1)), 0);  // sparse
    auto r = project_load(app, big.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().write_text(), "io: the file is larger than 256 MiB");
}

TEST(ProjectNew, FreshIdsSharedTimestampsAndDefaults) {
    Project a = project_new("  Name ", "birthday", "2024-01-02", {});
    Project b = project_new("Name", "birthday", "2024-01-02", {"X"});
    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(a.id, uuid)) << a.id;
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.created_at, a.updated_at);
    EXPECT_TRUE(std::regex_match(a.created_at,
                                 std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$)")))
        << a.created_at;
    EXPECT_EQ(a.name, "  Name ");
    EXPECT_EQ(a.schema_version, 1u);
    EXPECT_EQ(a.settings, default_project_settings());
    EXPECT_EQ(json::to_compact(a.event), R"({"type":"birthday","date":"2024-01-02","couple_or_principals":[]})");
    EXPECT_EQ(json::to_compact(a.timeline), R"({"video_track":[],"music_track":[],"voiceover_track":[],"fx_track":[]})");
}

}  // namespace
