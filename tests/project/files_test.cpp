// Project files: temporary names, atomic saving, loading with the schema check, the commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

// Saves and loads project files in a real temporary folder and checks the returned project or
// error text, the bytes on disk and what is left beside them. The fixture also puts the data
// folder inside that temporary folder, so a test can see whether a failed save or load touched the
// recent list. Errors are checked in three forms: the full sentence, the JSON form, and the kind
// that error_kind gives. Tests without the fixture cover the temporary names and the values a new
// project starts with.
class ProjectFiles : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so the last argument, 1, replaces the value an
    // earlier test left, which pointed into that test's own folder.
    void SetUp() override { setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1); }
    TempDir dir;
    NullAppHandle app;
};

// Errors from a failed save quote this project's name, “Garden”, whatever the target file is
// called; errors from a load quote the file's name without its extension. Changing the name here
// breaks the expected save texts below.
Project sample() {
    Project p = project_new("Garden", "wedding", "2025-06-14", {"Ana", "Ben"});
    // One clip makes the track non-empty, so comparing a loaded project with the saved one also
    // compares an element.
    p.timeline.video_track.push_back({"m1", 0, 2500, "warm", std::nullopt, std::nullopt, false});
    return p;
}

TEST(ProjectTempPath, AShortHiddenNameOfItsOwnPerSave) {
    // The base that earlier versions put their random part into (their leftovers are still cleared).
    const std::pair<const char*, const char*> cases[] = {
        {"/e/Garden Wedding.vorn", "/e/Garden Wedding.vorn.tmp"},
        {"/e/backup.json", "/e/backup.vorn.tmp"},
        {"/e/Garden Wedding", "/e/Garden Wedding.vorn.tmp"},
        {"/e/a.b.vorn", "/e/a.b.vorn.tmp"},
        {"/e/.vorn", "/e/.vorn.vorn.tmp"},
        {"/e.d/plain", "/e.d/plain.vorn.tmp"},
        {"bare.vorn", "bare.vorn.tmp"},
    };
    // The last extension is dropped before ".vorn.tmp" is added: "backup.json" gives
    // "backup.vorn.tmp", while "a.b.vorn" loses its last part and keeps "a.b". A name that is
    // nothing but ".vorn" counts as having no extension, so it is kept whole, and the dot in the
    // folder "/e.d" plays no part.
    for (auto [target, temp] : cases) EXPECT_EQ(project_temp_path(target).string(), temp) << target;
    // What a save writes: hidden, in the same folder, of one length whatever the name's.
    const std::string long_name = "/e/" + std::string(250, 'n') + ".vorn";
    // The second target has a file name of 255 bytes (250 + 5), yet its temporary must match the
    // same pattern: 6 + 8 + 1 + 16 + 4 = 35 bytes.
    for (const std::string& target : {std::string("/e/Garden Wedding.vorn"), long_name}) {
        const auto a = platform::unique_temp_name(project_temp_prefix(target)).string();
        const auto b = platform::unique_temp_name(project_temp_prefix(target)).string();
        EXPECT_TRUE(std::regex_match(a, std::regex(R"(/e/\.vorn-[0-9a-f]{8}-[0-9a-f]{16}\.tmp)"))) << a;
        // Two saves of one project must not share a temporary, or each would write into the
        // other's half-finished file.
        EXPECT_NE(a, b);
    }
    // The prefix ties a leftover to its target. If two projects in one folder had the same prefix,
    // saving one could clear the temporaries of the other.
    EXPECT_NE(project_temp_prefix("/e/a.vorn"), project_temp_prefix("/e/b.vorn"));
}

// Names of the temporary files left in a folder.
std::vector<std::string> temporaries(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The size test must come first: for a shorter name the unsigned size() - 4 would wrap
        // round and compare would throw. The suffix is shared by the older names and the hidden
        // ones, so both kinds are found.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) out.push_back(name);
    }
    // A directory is listed in no set order; sorting makes the result the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(ProjectFiles, SaveCreatesFoldersWritesPrettyTextAndLeavesNoTemporary) {
    const auto target = dir / "a/b/c/backup.json";
    auto saved = project_save(app, target.string(), sample());
    ASSERT_TRUE(saved) << saved.error().write_text();
    // The text is compared with the returned project, not with sample(), because the save renews
    // updated_at.
    EXPECT_EQ(slurp(target), json::to_pretty(saved.value()));
    EXPECT_TRUE(temporaries(dir / "a/b/c").empty());
    // Counting all entries also catches a leftover whose name does not end in ".tmp". The empty
    // braces make the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b/c"), {}), 1);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // umask can be read just by setting it, so it is set to 0 for a moment and put back on the
    // next line.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The saved file must have the mode of an ordinary new file rather than a private temporary's:
    // with mask 022 that is 0644, with 077 it is 0600.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

    auto loaded = project_load(app, target.string());
    ASSERT_TRUE(loaded) << loaded.error().write_text();
    // Equality covers updated_at too, so a load must hand back the stored time and not renew it.
    EXPECT_EQ(loaded.value(), saved.value());
}

TEST_F(ProjectFiles, SaveRenewsUpdatedAtOnlyAndKeepsAnySchemaVersion) {
    Project p = sample();
    p.updated_at = "old";
    p.created_at = "born";
    // Version 5 is above the highest that a load accepts, 1. The save still has to write it
    // unchanged; the check is made when loading, as the refusal below shows.
    p.schema_version = 5;
    const auto target = dir / "p.vorn";
    auto saved = project_save(app, target.string(), p);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->updated_at, "old");
    EXPECT_EQ(saved->created_at, "born");
    EXPECT_EQ(saved->schema_version, 5u);
    auto refused = project_load(app, target.string());
    EXPECT_EQ(refused.error().kind, ProjectError::Kind::SchemaMismatch);
    EXPECT_EQ(refused.error().write_text(),
              "“p” was saved by a newer Vorn Studio — update Vorn Studio to open it "
              "(schema mismatch: expected <= 1, got 5)");
}

// Holds a file open and locked as a live writer would.
struct Held {
    // An flock lock belongs to the open file description, so another open of the same file
    // conflicts with it even inside this process. That lets one test play both the writer and the
    // saver, and read access is enough to take the lock.
    explicit Held(const std::filesystem::path& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    // This is the single descriptor for that open, so closing it also gives up the lock.
    ~Held() { ::close(fd); }
    int fd;
};

TEST_F(ProjectFiles, LeftTemporariesGoOnSaveAndLoadButNothingAWriterHoldsOrThatIsNotOurs) {
    const auto target = dir / "x.vorn";
    ASSERT_TRUE(write_project_file(target, sample()));
    // These three names carry the prefix of x.vorn and look alike to the clean-up; what sets them
    // apart is their state: abandoned, locked, or a symbolic link.
    const auto left = platform::unique_temp_name(project_temp_prefix(target));
    const auto held = platform::unique_temp_name(project_temp_prefix(target));
    const auto planted = platform::unique_temp_name(project_temp_prefix(target));
    const auto other = platform::unique_temp_name(project_temp_prefix(dir / "y.vorn"));
    const auto victim = dir / "victim.txt";
    spit(left, "half a save that was killed");
    spit(held, "a save in progress");
    // The older form: the base from project_temp_path with a random part put in before ".tmp".
    spit(dir / "x.vorn.0123456789ab.tmp", "an older version's half save");
    spit(other, "another project's");
    spit(victim, "keep me");
    // A link under a name that fits the pattern. The clean-up must neither remove it nor follow it
    // to the file it points to.
    std::filesystem::create_symlink(victim, planted);
    std::filesystem::create_symlink(victim, dir / "x.vorn.tmp");
    // Taken before the save and held to the end of the test, so the lock covers the clean-up of
    // both the save and the later load.
    Held writer(held);

    ASSERT_TRUE(write_project_file(target, sample()));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.vorn.0123456789ab.tmp"));
    EXPECT_EQ(slurp(held), "a save in progress");
    EXPECT_EQ(slurp(other), "another project's");
    // is_symlink looks at the link itself, where exists would follow it and answer for victim.txt.
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "x.vorn.tmp"));
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_TRUE(json::from_json<Project>(slurp(target)));

    // A load clears them too, once the project has been read.
    spit(left, "another killed save");
    // The load has to succeed for this check; the clearing comes after the project has been read.
    ASSERT_TRUE(project_load(app, target.string()));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(slurp(held), "a save in progress");
}

TEST_F(ProjectFiles, ANameOfAnyLengthTheDiskHoldsSaves) {
    // A file of the longest name the disk takes is saved over: the temporary is short.
    const auto longest = dir / (std::string(250, 'n') + ".vorn");
    // The file has to exist beforehand: with 250 bytes before ".vorn" it would be refused as a new
    // name by the rule tested further down.
    spit(longest, "{}");
    auto saved = project_save(app, longest.string(), sample());
    ASSERT_TRUE(saved) << saved.error().write_text();
    EXPECT_TRUE(json::from_json<Project>(slurp(longest)));
    EXPECT_TRUE(temporaries(dir.path()).empty());

    // A new file must leave room for "<name>.thumbs": 248 bytes of name do, 249 and 300 do not.
    EXPECT_TRUE(project_save(app, (dir / (std::string(248, 'a') + ".vorn")).string(), sample()));
    // ".thumbs" takes 7 bytes and a name may have 255: 248 + 7 = 255 fits, 249 + 7 = 256 does not.
    // With 249 the project file itself, 254 bytes, would still fit, so the refusal comes from the
    // thumbnails folder. 300 is too long either way and must read the same.
    for (std::size_t n : {249, 300}) {
        auto r = project_save(app, (dir / (std::string(n, 'b') + ".vorn")).string(), sample());
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().kind, ProjectError::Kind::Io);
        EXPECT_EQ(r.error().write_text(),
                  "This name is too long for the disk — shorten it: “Garden” could not be saved in “" +
                      dir.path().string() + "” (io: File name too long (os error 36))");
        EXPECT_EQ(error_kind(r.error()), "project_file");
    }
    // Multi-byte names are measured in bytes: 83 three-byte letters with ".thumbs" are 256.
    std::string wide;
    for (int i = 0; i < 83; ++i) wide += "\xE2\x80\xA0";
    // Counted in letters this name would be far below the limit, and with ".vorn" it has 254
    // bytes, so it is refused just when ".thumbs" is counted and in bytes.
    EXPECT_FALSE(project_save(app, (dir / (wide + ".vorn")).string(), sample()));
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST_F(ProjectFiles, AFailedSaveLeavesTheTargetAndNoTemporary) {
    // The rename cannot replace a folder that holds something.
    const auto target = dir / "folder.vorn";
    std::filesystem::create_directories(target / "inside");
    auto r = project_save(app, target.string(), sample());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().write_text(), "“Garden” could not be saved: “folder.vorn” in “" + dir.path().string() +
                                          "” is a folder — move that folder away and it is saved again (io: Is a "
                                          "directory (os error 21))");
    // message holds the system's part alone; write_text puts the sentence and the "io:" label
    // around it.
    EXPECT_EQ(r.error().message, "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    EXPECT_TRUE(temporaries(dir.path()).empty());
    // A failed save does not touch the recent list.
    EXPECT_FALSE(std::filesystem::exists(dir / "data/com.vornstudio.desktop/recent_projects.json"));

    // A parent that is a file.
    spit(dir / "plain", "x");
    // The parent "sub" does not exist and cannot be made, because "plain" above it is a file. The
    // error names that file, the one to move away, and not the target or its parent.
    auto under_file = project_save(app, (dir / "plain/sub/p.vorn").string(), sample());
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().write_text(),
              "“Garden” could not be saved: “plain” in “" + dir.path().filename().string() +
                  "” is a file, not a folder — move it away and it is saved again (io: Not a directory (os error 20))");
    // A save is never told as a missing file, whatever the system's error.
    EXPECT_EQ(error_kind(under_file.error()), "project_file");
}

TEST_F(ProjectFiles, AFullDiskOrAReadOnlyOneIsToldAndTheOldFileStays) {
    // A real small file system; only where this test may mount one.
    const auto small = dir / "small";
    std::filesystem::create_directories(small);
    // The user is checked first, so without root no mount is tried. Either failure skips the test
    // instead of failing it.
    if (::geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=1m tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // The destructor unmounts on each way out of the test, including the early return of a failed
    // ASSERT. It runs before the fixture's member dir is destroyed, so the folder is no longer a
    // mount point by then.
    struct Unmount {
        std::filesystem::path p;
        ~Unmount() { (void)std::system(("umount '" + p.string() + "'").c_str()); }
    } unmount{small};
    const auto target = small / "Garden.vorn";
    ASSERT_TRUE(project_save(app, target.string(), sample()));
    const std::string before = slurp(target);
    Project big = sample();
    // 1 MiB shared by 20,000 clips is about 52 bytes each, less than the keys and values of one
    // clip take in the file, so the disk must run out during the write.
    for (int i = 0; i < 20000; ++i)
        big.timeline.video_track.push_back({"m" + std::to_string(i), 0, 2500, "warm", {}, {}, {}});
    auto full = project_save(app, target.string(), big);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().write_text(), "“Garden” could not be saved: the disk that holds “" + small.string() +
                                             "” is full — free some space and it is saved again (io: No space left on "
                                             "device (os error 28))");
    // The earlier save is still whole because the new text goes to a temporary first and the
    // target is replaced by a rename at the end.
    EXPECT_EQ(slurp(target), before);
    // On a full disk a leftover would also go on holding the space that the user is told to free.
    EXPECT_TRUE(temporaries(small).empty());

    ASSERT_EQ(std::system(("mount -o remount,ro '" + small.string() + "'").c_str()), 0);
    auto read_only = project_save(app, target.string(), sample());
    ASSERT_FALSE(read_only);
    // rfind with position 0 giving 0 means "starts with"; the error number after this text is left
    // open.
    EXPECT_EQ(read_only.error().write_text().rfind("“Garden” could not be saved: “" + small.string() +
                                                       "” is on a read-only disk — copy the project to a disk you can "
                                                       "write to and open it from there (io: Read-only file system",
                                                   0),
              0u)
        << read_only.error().write_text();
    EXPECT_EQ(error_kind(read_only.error()), "project_file");
    EXPECT_EQ(slurp(target), before);
}

TEST_F(ProjectFiles, LoadFailuresAndTheSchemaCheck) {
    const std::string good = json::to_pretty(sample());
    auto with_version = [&](const char* v) {
        std::string s = good;
        // The text replaced, from the quote to the digit 1, is 19 characters long: 16 for the
        // quoted key, then a colon, a space and the digit. Just the number changes, so the rest
        // stays a valid project. This relies on the single space that to_pretty writes.
        s.replace(s.find("\"schema_version\": 1"), 19, std::string("\"schema_version\": ") + v);
        return s;
    };
    spit(dir / "empty.vorn", "");
    spit(dir / "v0.vorn", with_version("0"));
    spit(dir / "v2.vorn", with_version("2"));
    spit(dir / "Corrupt Reel.vorn", good.substr(0, good.size() / 2));
    // The expected position can be read off this text: the 7 stands on the third line after two
    // spaces, the quoted key, a colon and a space, which is column 9.
    spit(dir / "junk.vorn", "{\n  \"schema_version\": 1,\n  \"id\": 7\n}");
    spit(dir / "plain", "a file where a folder belongs");
    const std::string d = dir.path().string();
    const struct {
        std::filesystem::path path;
        std::string want;
        std::string_view kind;  // what the page tells the failure by
    } failures[] = {
        {dir / "empty.vorn", "“empty” is damaged or incomplete (json: EOF while parsing a value at line 1 column 0)",
         "project_file"},
        {dir / "missing.vorn",
         "“missing” is no longer in “" + d +
             "” — it may have been moved, renamed or deleted (io: No such file or directory (os error 2))",
         "file_missing"},
        {dir / "gone" / "missing.vorn",
         "“missing” is no longer in “" + d +
             "/gone” — it may have been moved, renamed or deleted (io: No such file or directory (os error 2))",
         "file_missing"},
        // Moving the file in the way opens it again: not a missing project.
        {dir / "plain" / "p.vorn",
         "“p” can't be opened: “plain” in “" + dir.path().filename().string() +
             "” is a file, not a folder — move it away and open it again (io: Not a directory (os error 20))",
         "project_file"},
        {dir.path(),
         "“" + dir.path().filename().string() + "” in “" + dir.path().parent_path().string() +
             "” is a folder, not a project file (io: Is a directory (os error 21))",
         "project_file"},
        {dir / "v2.vorn",
         "“v2” was saved by a newer Vorn Studio — update Vorn Studio to open it (schema mismatch: "
         "expected <= 1, got 2)",
         "project_file"},
        {dir / "junk.vorn",
         "“junk” is damaged or incomplete (json: invalid type: integer `7`, expected a string at line 3 "
         "column 9)",
         "project_file"},
    };
    for (const auto& [path, want, kind] : failures) {
        auto r = project_load(app, path.string());
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().write_text(), want);
        // As JSON the error is a bare string holding the same sentence, with no object around it.
        EXPECT_EQ(json::to_compact(r.error()), json::to_compact(std::string(want)));
        EXPECT_EQ(error_kind(r.error()), kind) << path;
    }
    auto cut = project_load(app, (dir / "Corrupt Reel.vorn").string());
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ProjectError::Kind::Json);
    // Where the text ends depends on the length of the sample, so the line and column are not
    // compared. That is also why this file is not in the table.
    EXPECT_EQ(cut.error().write_text().rfind("“Corrupt Reel” is damaged or incomplete (json: EOF while parsing", 0), 0u)
        << cut.error().write_text();
    // Refused loads leave the recent list alone.
    EXPECT_FALSE(std::filesystem::exists(dir / "data/com.vornstudio.desktop/recent_projects.json"));

    auto v0 = project_load(app, (dir / "v0.vorn").string());
    ASSERT_TRUE(v0);
    // Version 0 is accepted, and the project comes back already raised to 1.
    EXPECT_EQ(v0->schema_version, 1u);
}

TEST_F(ProjectFiles, AFileAbove256MiBIsRefusedBeforeReading) {
    const auto big = dir / "big.vorn";
    spit(big, "");
    // One byte over the limit is the smallest size to be refused. Extending by truncate takes no
    // real disk space, and had the zero bytes reached the parser, the error would be a json one.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxProjectFileBytes + 1)), 0);  // sparse
    auto r = project_load(app, big.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().write_text(),
              "“big” is far too large to be a project file (io: the file is larger than 256 MiB)");
}

TEST(ProjectNew, FreshIdsSharedTimestampsAndDefaults) {
    Project a = project_new("  Name ", "birthday", "2024-01-02", {});
    Project b = project_new("Name", "birthday", "2024-01-02", {"X"});
    // The fixed 4 and the set 8, 9, a, b are the version and variant marks of a random (version 4)
    // UUID.
    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(a.id, uuid)) << a.id;
    EXPECT_NE(a.id, b.id);
    // Both times must come from one reading of the clock; two readings could differ in the
    // fraction of a second.
    EXPECT_EQ(a.created_at, a.updated_at);
    // The fraction may be absent or have 3, 6 or 9 digits, and UTC is written as +00:00, not as Z.
    EXPECT_TRUE(std::regex_match(a.created_at,
                                 std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$)")))
        << a.created_at;
    EXPECT_EQ(a.name, "  Name ");
    EXPECT_EQ(a.schema_version, 1u);
    EXPECT_EQ(a.settings, default_project_settings());
    // Comparing text pins the order of the keys, and shows that a project without principals
    // stores an empty list and not null.
    EXPECT_EQ(json::to_compact(a.event), R"({"type":"birthday","date":"2024-01-02","couple_or_principals":[]})");
    EXPECT_EQ(json::to_compact(a.timeline),
              R"({"video_track":[],"music_track":[],"voiceover_track":[],"fx_track":[]})");
}

}  // namespace
