// Saves killed mid-write, round after round: the project file is always whole, nothing but hidden
// temporaries is ever left beside it, and the next save or load of the project clears those.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorn::test::Invoke;
using vorn::test::slurp;
using vorn::test::TempDir;

// A project of some megabytes, so that its write is well under way when it is cut.
json large_project(Invoke& vi, const std::string& name) {
    json p =
        vi.ok("project_new",
              {{"name", name}, {"eventType", "wedding"}, {"eventDate", "2025-06-14"}, {"principals", {"Ana", "Ben"}}});
    json& track = p["timeline"]["video_track"];
    for (int i = 0; i < 40000; ++i)
        track.push_back({{"media_id", "media-" + std::to_string(i) + "-0123456789abcdef0123456789abcdef"},
                         {"in_ms", i},
                         {"out_ms", i + 2500},
                         {"filter", "warm"},
                         {"transition_in", "crossfade"}});
    return p;
}

enum class Cut { KillWhenTheTemporaryAppears, FileSizeLimit };

// One vorn-invoke that is sent one save and is cut during it. Answers whether it died by a signal.
bool cut_save(const fs::path& home, const fs::path& folder, const std::string& request, Cut how) {
    int in[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    const int watch = inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        struct rlimit no_core {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &no_core);
        if (how == Cut::FileSizeLimit) {
            // A write past 256 KiB ends the process (SIGXFSZ) in the middle of the temporary.
            struct rlimit size {
                256 * 1024, 256 * 1024
            };
            setrlimit(RLIMIT_FSIZE, &size);
        }
        execl(VORN_INVOKE_PATH, VORN_INVOKE_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    std::thread feed([fd = in[1], &request] {
        std::size_t off = 0;
        while (off < request.size()) {
            ssize_t n = write(fd, request.data() + off, request.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    if (how == Cut::KillWhenTheTemporaryAppears) {
        // Killed at the moment its temporary file is made: no sleep, no clock.
        alignas(inotify_event) char buf[4096];
        const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        bool seen = false;
        while (!seen) {
            // A child that ends without making a temporary ends the wait too.
            pollfd fds[2] = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
            if (!(fds[0].revents & POLLIN)) break;
            ssize_t n = read(watch, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                if (ev->len && std::string(ev->name).rfind(".vorn-", 0) == 0) seen = true;
                p += sizeof(inotify_event) + ev->len;
            }
        }
        kill(pid, SIGKILL);
        if (exited >= 0) close(exited);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    feed.join();
    close(watch);
    return WIFSIGNALED(status);
}

// What is in the folder besides the project, its media and its thumbnails.
std::set<std::string> left_beside(const fs::path& folder, const std::string& project) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name != project + ".vorn" && name != project + ".media" && name != project + ".thumbs") out.insert(name);
    }
    return out;
}

TEST(KilledSaves, LeaveOnlyHiddenTemporariesWhichTheNextSaveOrLoadRemoves) {
    TempDir home;
    const fs::path folder = home / "Events";
    fs::create_directories(folder / "Wedding.media");
    fs::create_directories(folder / "Wedding.thumbs");
    const fs::path target = folder / "Wedding.vorn";
    Invoke vi(home.path());
    json project = large_project(vi, "Wedding");
    vi.ok("project_save", {{"path", target.string()}, {"project", project}});

    const std::regex temp_form(R"(\.vorn-[0-9a-f]{8}-[0-9a-f]{16}\.tmp)");
    for (const char* next : {"project_save", "project_load"}) {
        SCOPED_TRACE(next);
        for (Cut how : {Cut::KillWhenTheTemporaryAppears, Cut::FileSizeLimit}) {
            for (int round = 0; round < 4; ++round) {
                const std::string name = "Wedding " + std::to_string(round);
                project["name"] = name;
                const std::string request = json{{"id", 1},
                                                 {"cmd", "project_save"},
                                                 {"args", {{"path", target.string()}, {"project", project}}}}
                                                .dump() +
                                            "\n";
                const bool died = cut_save(home.path(), folder, request, how);
                const auto left = left_beside(folder, "Wedding");
                // Each save clears what the one before it left, so at most one piles up; one cut
                // by the size limit died inside its temporary and left it.
                EXPECT_LE(left.size(), 1u);
                if (how == Cut::FileSizeLimit) {
                    EXPECT_TRUE(died);
                    EXPECT_EQ(left.size(), 1u);
                }
                // The project file is whole whatever the moment of the cut.
                const json on_disk = json::parse(slurp(target), nullptr, false);
                ASSERT_TRUE(on_disk.is_object()) << "round " << round;
                EXPECT_EQ(on_disk["timeline"]["video_track"].size(), 40000u);
                for (const auto& name : left) EXPECT_TRUE(std::regex_match(name, temp_form)) << "left behind: " << name;
            }
        }
        ASSERT_EQ(left_beside(folder, "Wedding").size(), 1u);
        if (std::string(next) == "project_save")
            vi.ok("project_save", {{"path", target.string()}, {"project", project}});
        else
            vi.ok("project_load", {{"path", target.string()}});
        EXPECT_EQ(left_beside(folder, "Wedding"), std::set<std::string>{});
        EXPECT_TRUE(fs::is_directory(folder / "Wedding.media"));
        EXPECT_TRUE(fs::is_directory(folder / "Wedding.thumbs"));
    }
}

}  // namespace
