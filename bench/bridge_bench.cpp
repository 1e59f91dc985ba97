// Bridge pull benchmark: 200 assets of 1 MB pulled from the loopback fake backend through
// vorn-invoke, timed against a plain sequential libcurl loop (write and fsync each file) over the
// same URLs in the same run. Then events per asset and the peak memory of vorn-invoke for 50,
// 200 and 800 assets and for one 512 MB asset.
//   bridge_bench [--quick|--tiny]  (--quick: 50 assets timed, memory runs of 50 and 200 and 64 MB;
//                                   --tiny: 3 small assets once, memory runs of 3 and 1 MB)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Each step multiplies and adds in 32-bit unsigned arithmetic, which wraps, and keeps the top byte
// because the low bits of such a generator repeat after short periods. The same length and seed
// give the same bytes, so a body is identical from one run of the benchmark to the next.
std::string bytes_of(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

struct Package {
    json manifest;
    std::vector<std::string> urls;
};

// Registers the assets with the backend and lists each returned URL twice, in `urls` for the plain
// loop and in the manifest for the pull, so both sides fetch the same things in the same order.
// Asset names are built from the tag, so packages sharing one backend need different tags.
Package make_package(vorn::test::FakeBackend& fake, const std::string& tag, std::size_t count, std::size_t size) {
    Package p;
    p.manifest = {
        {"event_id", tag},
        {"event",
         {{"event_type", "wedding"}, {"date", "2026-06-01"}, {"couple_or_principals", json::array()}, {"name", tag}}},
        {"assets", json::array()},
        {"issued_at", "i"},
        {"expires_at", "x"}};
    // The count is the seed and the body is built once, so all assets of a package have the same
    // content.
    const std::string body = bytes_of(size, static_cast<unsigned>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = tag + "-" + std::to_string(i);
        p.urls.push_back(fake.add_asset(name, {body}));
        p.manifest["assets"].push_back({{"id", name},
                                        {"kind", "photo"},
                                        {"filename", name + ".jpg"},
                                        {"size_bytes", size},
                                        {"url", p.urls.back()}});
    }
    return p;
}

// libcurl treats a return value other than the byte count it passed as a write error and ends the
// transfer, so returning 0 on a failed write makes curl_easy_perform fail. The loop is needed
// because write may accept only part of the buffer.
size_t write_fd(char* data, size_t one, size_t n, void* user) {
    int fd = *static_cast<int*>(user);
    size_t total = one * n, off = 0;
    while (off < total) {
        ssize_t w = ::write(fd, data + off, total - off);
        if (w <= 0) return 0;
        off += static_cast<size_t>(w);
    }
    return total;
}

// The floor: one GET after another, each written to its own file and flushed to disk.
double plain_loop(const std::vector<std::string>& urls, const fs::path& dir) {
    fs::create_directories(dir);
    auto start = Clock::now();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const fs::path out = dir / (std::to_string(i) + ".jpg");
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A new handle for each file means no connection is kept between downloads, so every GET
        // pays for its own connection.
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_fd);
        // The callback receives the address of the local `fd`, which stays valid because
        // curl_easy_perform returns only when the transfer is over.
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &fd);
        if (curl_easy_perform(h) != CURLE_OK) std::cerr << "baseline download failed: " << urls[i] << "\n";
        curl_easy_cleanup(h);
        ::fsync(fd);
        ::close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `ok` starts false, so the early returns of a default value read as failures; check it before
// using the other fields.
struct PullRun {
    double seconds = 0;
    std::size_t events = 0;
    long peak_kb = 0;
    bool ok = false;
};

// Starts one child, sends it a single request line and reads its output up to the first line that
// is not an event, which is taken as the answer. The child is kept open until its memory figure
// has been read.
PullRun pull_through_invoke(const std::string& base, const json& manifest, const fs::path& home,
                            const fs::path& folder) {
    int in[2], out[2];
    // The close-on-exec flag keeps the original pipe ends out of the child, while the copies made
    // by dup2 on 0 and 1 lose the flag and stay open. A child that inherited in[1] would hold its
    // own input open and never see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                    "VORN_API_BASE=" + base, "PATH=/usr/bin:/bin"};
    // These pointers refer to the strings in `env`, so that vector must be complete before they
    // are taken and must outlive the spawn. The null entry ends the array.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(VORN_INVOKE_PATH), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and `pid` is meaningful only when it returns 0.
    int rc = posix_spawn(&pid, VORN_INVOKE_PATH, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) return {};
    // dump() without an indent writes no line breaks and escapes those inside strings, so the
    // added newline is the only one and the request stays one line.
    const std::string line =
        json{{"id", 1},
             {"cmd", "bridge_pull"},
             {"args", {{"req", {{"manifest", manifest}, {"project_dir", folder.string()}, {"project_name", "Bench"}}}}}}
            .dump() +
        "\n";
    PullRun run;
    // The clock starts after the spawn call returns but before the request is sent, so whatever
    // start-up the child still has to do is part of the time.
    auto start = Clock::now();
    (void)!::write(in[1], line.data(), line.size());
    // The stream takes over out[0], so the fclose at the end closes the descriptor too.
    FILE* from = fdopen(out[0], "r");
    char* buf = nullptr;
    size_t cap = 0;
    // Our copy of out[1] is already closed, so if the child dies without answering, getline meets
    // end of file and the loop ends with `ok` still false.
    while (getline(&buf, &cap, from) > 0) {
        // Comparing the first nine characters avoids parsing each event, but it counts only lines
        // where "event" is the first key and has no spaces around it.
        if (std::strncmp(buf, "{\"event\":", 9) == 0) {
            ++run.events;
            continue;
        }
        run.ok = std::strstr(buf, "\"ok\":") != nullptr;
        if (!run.ok) std::cerr << "pull failed: " << std::string(buf).substr(0, 300) << "\n";
        break;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    free(buf);
    // The high-water mark of the program itself, read before it exits (the kernel's rusage figure
    // would also count the benchmark's own memory, shared until exec).
    FILE* st = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    char row[256];
    // The number follows the six-character label and atol skips the padding, so a row "VmHWM:
    // 20480 kB" gives 20480. If the file or the row is absent, the peak stays 0.
    while (st && std::fgets(row, sizeof row, st))
        if (std::strncmp(row, "VmHWM:", 6) == 0) run.peak_kb = std::atol(row + 6);
    // Closing in[1] next gives the child end of input. It has to follow the status read, since an
    // exited process no longer shows its memory, and precede waitpid, which could otherwise wait
    // for a child that is itself waiting for requests.
    if (st) std::fclose(st);
    ::close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    fclose(from);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // --tiny: a handful of small assets, once, so the suite runs every path of the benchmark.
    const bool tiny = mode == "--tiny", quick = mode == "--quick";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    vorn::test::TempDir tmp;
    vorn::test::FakeBackend fake;

    const std::size_t timed = tiny ? 3 : quick ? 50 : 200;
    const std::size_t asset_bytes = tiny ? 64u << 10 : 1u << 20;
    Package p = make_package(fake, "t", timed, asset_bytes);
    // Warm both paths once (page cache, first connections), then measure each in turn.
    plain_loop({p.urls.front()}, tmp / "warm");
    // Both start above any real time, so the first round replaces them. Keeping the fastest round
    // leaves out delays caused by other load on the machine.
    double floor_s = 1e9, pull_s = 1e9;
    PullRun timed_run;
    for (int round = 0; round < (tiny ? 1 : 3); ++round) {
        floor_s = std::min(floor_s, plain_loop(p.urls, tmp / ("plain" + std::to_string(round))));
        // The round number in the folder name gives each pull an empty project folder, while the
        // home folder is shared by all rounds.
        timed_run = pull_through_invoke(fake.base(), p.manifest, tmp / "home", tmp / ("pull" + std::to_string(round)));
        if (!timed_run.ok) return 1;
        pull_s = std::min(pull_s, timed_run.seconds);
    }
    std::printf("pull of %zu assets of %zu KiB: %.3f s; plain libcurl loop: %.3f s; ratio %.2f (target <= 1.3)\n",
                timed, asset_bytes >> 10, pull_s, floor_s, pull_s / floor_s);

    struct Size {
        std::size_t count, bytes;
    };
    // In the larger modes the many-asset runs keep 256 KiB per asset, so a rise in peak memory
    // between them comes from the number of assets. The single large asset shows instead whether
    // memory follows asset size.
    std::vector<Size> sizes =
        tiny    ? std::vector<Size>{{3, 16 << 10}, {1, 1u << 20}}
        : quick ? std::vector<Size>{{50, 256 << 10}, {200, 256 << 10}, {1, 64u << 20}}
                : std::vector<Size>{{50, 256 << 10}, {200, 256 << 10}, {800, 256 << 10}, {1, 512u << 20}};
    for (const auto& s : sizes) {
        Package q = make_package(fake, "m" + std::to_string(s.count) + "x" + std::to_string(s.bytes), s.count, s.bytes);
        PullRun r = pull_through_invoke(fake.base(), q.manifest, tmp / "home",
                                        tmp / ("mem" + std::to_string(s.count) + "-" + std::to_string(s.bytes)));
        if (!r.ok) return 1;
        std::printf("%4zu asset(s) of %8zu KiB: %.2f events per asset, peak RSS of vorn-invoke %ld KiB, %.2f s\n",
                    s.count, s.bytes >> 10, static_cast<double>(r.events) / static_cast<double>(s.count), r.peak_kb,
                    r.seconds);
        // Free the disk between runs.
        std::error_code ec;
        // With an error code passed in, a failed removal does not throw and the benchmark goes on.
        fs::remove_all(tmp / ("mem" + std::to_string(s.count) + "-" + std::to_string(s.bytes)), ec);
    }
    curl_global_cleanup();
    return 0;
}
