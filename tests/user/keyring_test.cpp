// The sealing key in a real Secret Service: a private session bus with its own keyring daemon,
// in a child run of this test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/secret_store.hpp"

namespace fs = std::filesystem;

TEST(Keyring, KeyLivesInTheSecretServiceWhenOneAnswers) {
    if (std::getenv("VORN_KEYRING_CHILD")) {
        // Inside the private session: no key file may appear, and the key outlives the process.
        fs::path data = fs::path(std::getenv("XDG_DATA_HOME")) / "com.vornstudio.desktop";
        ASSERT_TRUE(vorn::platform::prepare_sealing());
        auto blob = vorn::platform::seal("keyring-token");
        ASSERT_TRUE(blob);
        EXPECT_FALSE(fs::exists(data / "session.key"));
        vorn::platform::forget_sealing_key();
        EXPECT_EQ(vorn::platform::unseal(*blob), "keyring-token");
        return;
    }
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
        GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon";
    fs::path home = fs::temp_directory_path() / ("vorn-keyring-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string cmd = "HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
                      " VORN_KEYRING_CHILD=1 timeout 60 dbus-run-session -- sh -c '"
                      "printf vorn-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; " +
                      self + " --gtest_filter=Keyring.* >" + (home / "out.txt").string() + " 2>&1'";
    int rc = std::system(cmd.c_str());
    std::string out;
    if (FILE* f = fopen((home / "out.txt").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        fclose(f);
    }
    fs::remove_all(home);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
