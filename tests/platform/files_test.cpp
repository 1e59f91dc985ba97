// Whole-file reads never wait on what is not a regular file; the open-file limit is raised.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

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
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), "{}");
    // A FIFO without a writer would block a plain open for ever; a device would never end.
    const std::pair<std::filesystem::path, const char*> refused[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.path(), "Is a directory (os error 21)"},
        {dir.path() / "missing", "No such file or directory (os error 2)"},
    };
    for (const auto& [path, text] : refused) {
        auto bad = platform::read_file_limited(path, 1024);
        ASSERT_FALSE(bad) << path;
        EXPECT_EQ(bad.error(), text) << path;
    }
    EXPECT_FALSE(platform::read_file_limited(file, 1)) << "larger than the limit";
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
