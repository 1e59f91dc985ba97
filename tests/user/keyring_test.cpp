// The sealing key in a real Secret Service: a private session bus with its own keyring daemon,
// in a child run of this test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/secret_store.hpp"

namespace fs = std::filesystem;

namespace {

// The keyring daemon may outlive its bus and remove its own files while the folder is cleared.
void remove_tree(const fs::path& p) {
    std::error_code ec;
    for (int i = 0; i < 20; ++i) {
        fs::remove_all(p, ec);
        if (!ec) return;
    }
}

// Runs this test program again inside `dbus-run-session`, after `prelude`.
std::string run_child(const std::string& mode, const std::string& prelude, int& rc) {
    fs::path home = fs::temp_directory_path() / ("vorn-keyring-" + std::to_string(::getpid()) + "-" + mode);
    remove_tree(home);
    fs::create_directories(home);
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + home.string() +
                      " XDG_DATA_HOME=" + (home / "data").string() + " VORN_KEYRING_CHILD=" + mode +
                      " timeout 60 dbus-run-session -- sh -c '" + prelude + self + " --gtest_filter=Keyring.* >" +
                      (home / "out.txt").string() + " 2>&1'";
    rc = std::system(cmd.c_str());
    std::string out;
    if (FILE* f = fopen((home / "out.txt").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        fclose(f);
    }
    remove_tree(home);
    return out;
}

bool tools_present() {
    return std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") == 0;
}

}  // namespace

TEST(Keyring, KeyLivesInTheSecretServiceWhenOneAnswers) {
    if (const char* mode = std::getenv("VORN_KEYRING_CHILD")) {
        fs::path key_file = fs::path(std::getenv("XDG_DATA_HOME")) / "com.vornstudio.desktop" / "session.key";
        ASSERT_TRUE(vorn::platform::prepare_sealing());
        auto blob = vorn::platform::seal("keyring-token");
        ASSERT_TRUE(blob);
        // An unlocked keyring holds the key; without one (never a prompt) the key file does.
        EXPECT_EQ(fs::exists(key_file), std::string(mode) == "none");
        vorn::platform::forget_sealing_key();
        EXPECT_EQ(vorn::platform::unseal(*blob), "keyring-token");
        return;
    }
    if (!tools_present()) GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon";
    int rc = 0;
    std::string out = run_child(
        "unlocked", "printf vorn-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; ", rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;

    // A bus whose keyring daemon has no default keyring to offer.
    out = run_child("none", "", rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
