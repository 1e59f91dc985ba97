// Whole-file reads never wait on what is not a regular file; atomic writes hold their temporary
// against a tidier; the open-file limit is raised.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "support/temp_dir.hpp"

using namespace vorn;

TEST(WholeFileRead, OnlyRegularFilesAndNeverBlocking) {
    vorn::test::TempDir dir;
    const auto file = dir.path() / "p.vorn";
    std::ofstream(file) << "{}";
    const auto fifo = dir.path() / "fifo.vorn";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    auto r = platform::read_file_limited(file, 1024);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r.value(), "{}");
    // A FIFO without a writer would block a plain open for ever; a device would never end.
    using Kind = platform::ReadFailure::Kind;
    const struct {
        std::filesystem::path path;
        Kind kind;
        int code;
        const char* text;
    } refused[] = {
        {fifo, Kind::NotRegular, 0, "not a regular file"},
        {"/dev/zero", Kind::NotRegular, 0, "not a regular file"},
        {dir.path(), Kind::Os, EISDIR, "Is a directory (os error 21)"},
        {dir.path() / "missing", Kind::Os, ENOENT, "No such file or directory (os error 2)"},
    };
    for (const auto& c : refused) {
        auto bad = platform::read_file_limited(c.path, 1024);
        ASSERT_FALSE(bad) << c.path;
        EXPECT_EQ(bad.error().kind, c.kind) << c.path;
        EXPECT_EQ(bad.error().code, c.code) << c.path;
        EXPECT_EQ(bad.error().text, c.text) << c.path;
    }
    auto large = platform::read_file_limited(file, 1);
    ASSERT_FALSE(large) << "larger than the limit";
    EXPECT_EQ(large.error().kind, Kind::TooLarge);
}

TEST(OpenFileLimit, SoftIsRaisedToHard) {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max < 64) GTEST_SKIP() << "hard limit too low to lower the soft one";
    struct rlimit low = before;
    low.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_TRUE(platform::raise_open_file_limit());
    struct rlimit after {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

// A tidier sweeping the folder the whole time never takes a temporary from a write in progress:
// every write lands, and afterwards nothing but the target is left.
TEST(AtomicWrite, ATidierNeverTakesAWriteInProgress) {
    vorn::test::TempDir dir;
    const auto target = dir.path() / "p.vorn";
    const auto prefix = dir.path() / ".p-";
    std::atomic<bool> done{false};
    std::size_t swept = 0;
    std::thread tidier([&] {
        while (!done)
            swept += platform::remove_unheld_temporaries(dir.path(),
                                                         [](std::string_view n) { return n.rfind(".p-", 0) == 0; });
    });
    const std::string bytes(256 * 1024, 'x');
    for (int i = 0; i < 200; ++i) {
        auto w = platform::write_file_atomic(target, prefix, bytes + std::to_string(i));
        ASSERT_TRUE(w) << i << ": " << w.error().text;
    }
    done = true;
    tidier.join();
    // The tidier may take a name in the instant between its making and its lock; that writer
    // notices and takes another, so it costs nothing.
    (void)swept;
    EXPECT_EQ(vorn::test::slurp(target), bytes + "199");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A failed write gives the system's error number as data beside its text, and leaves nothing:
// the target stays as it was and no temporary is left behind.
TEST(AtomicWrite, AFailureCarriesTheSystemsNumber) {
    vorn::test::TempDir dir;
    const auto kept = dir.path() / "kept.vorn";
    std::ofstream(kept) << "old";
    const struct {
        std::filesystem::path target;
        bool replace;
        int code;
        const char* text;
    } cases[] = {
        {dir.path() / "no folder" / "p.vorn", true, ENOENT, "No such file or directory (os error 2)"},
        {kept, false, EEXIST, "File exists (os error 17)"},
        {dir.path() / std::string(300, 'n'), true, ENAMETOOLONG, "File name too long (os error 36)"},
    };
    for (const auto& c : cases) {
        auto prefix = c.target;
        prefix += ".";
        auto w = platform::write_file_atomic(c.target, prefix, "new", 0644, c.replace);
        ASSERT_FALSE(w) << c.text;
        EXPECT_EQ(w.error().code, c.code) << c.text;
        EXPECT_EQ(w.error().text, c.text);
    }
    EXPECT_EQ(vorn::test::slurp(kept), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
