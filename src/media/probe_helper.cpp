/*
 * Sends a URL to a child process over a socket pair and reads back one framed answer, keeping the
 * child for later requests. A request takes an idle child or starts one, and the outcome of the
 * exchange decides whether the child goes back to the idle list or is reaped. One mutex guards
 * that list and the program setting; it is released before a child is killed or waited for.
 */
#include "media/probe_helper.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "media/probe.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace vorn::media {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A helper ends itself after this long without work; one idle for nearly as long is not reused,
// so a request never meets a helper on its way out.
constexpr std::chrono::milliseconds kHelperIdle{10000};
constexpr std::chrono::milliseconds kReuseWithin{8000};
constexpr std::size_t kMaxAnswer = 4u << 20;

// Destroying one does not close fd or lower g_running; reap does both, so a helper going out of
// use must pass through it.
struct Helper {
    platform::Child child;
    int fd = -1;
    Clock::time_point last_used;
};

std::mutex g_mu;
std::vector<std::unique_ptr<Helper>> g_idle;
std::optional<std::string> g_program;
bool g_program_set = false;
std::atomic<std::size_t> g_running{0};

// Waits a moment for a helper that closed its end to exit, then makes sure it does.
platform::ExitStatus reap(Helper& h) {
    ::close(h.fd);
    h.fd = -1;
    auto until = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves an exited child uncollected, so that wait() below still gets its status;
        // si_pid stays 0 while it runs.
        int rc = ::waitid(P_PID, static_cast<id_t>(h.child.pid()), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((rc == 0 && info.si_pid != 0) || (rc < 0 && errno != EINTR)) break;
        if (Clock::now() >= until) {
            h.child.kill();
            break;
        }
        ::usleep(2000);
    }
    auto st = h.child.wait();
    g_running.fetch_sub(1);
    return st;
}

void discard(std::unique_ptr<Helper> h) {
    if (!h) return;
    h->child.kill();
    reap(*h);
}

std::optional<std::string> program() {
    {
        std::lock_guard lk(g_mu);
        // A program set by the caller wins over the environment and is returned without checking
        // that it exists.
        if (g_program_set) {
            if (!g_program || g_program->empty()) return std::nullopt;
            return g_program;
        }
    }
    if (platform::raw_env("VORN_FFPROBE")) return std::nullopt;
    fs::path dir = platform::program_dir();
    std::error_code ec;
    if (dir.empty() || fs::is_regular_file(dir / "binaries" / "ffprobe", ec)) return std::nullopt;
    fs::path p = dir / "vorn-probe";
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p.string();
}

#if defined(__SANITIZE_ADDRESS__)
#define VORN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_ASAN 1
#endif
#endif

std::unique_ptr<Helper> start(const std::string& prog, std::chrono::milliseconds limit) {
    int sv[2];
    // Close-on-exec keeps both ends out of other children; a stray copy of the parent's end would
    // hide from the helper that reap closed it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    platform::SpawnOptions opts;
    opts.pipe_stdout = false;
    opts.pipe_stderr = false;
    // The child answers over the same socket it reads. The parent drops its copy after the spawn,
    // or recv would never report the child's end.
    opts.stdin_fd = sv[1];
    opts.address_space_limit = probe_helper_address_space();
    auto child = platform::Child::spawn(
        prog, {"--idle-ms", std::to_string(kHelperIdle.count()), "--limit-ms", std::to_string(limit.count())}, opts);
    ::close(sv[1]);
    if (!child) {
        ::close(sv[0]);
        return nullptr;
    }
    g_running.fetch_add(1);
    auto h = std::make_unique<Helper>();
    h->child = *child;
    h->fd = sv[0];
    return h;
}

std::unique_ptr<Helper> take_idle() {
    std::vector<std::unique_ptr<Helper>> stale;
    std::unique_ptr<Helper> found;
    {
        std::lock_guard lk(g_mu);
        auto now = Clock::now();
        while (!g_idle.empty() && !found) {
            auto h = std::move(g_idle.back());
            g_idle.pop_back();
            // A rest of 7999 ms is taken, 8000 is not. Stale helpers are discarded only after the
            // lock is released, because reap can wait up to a second.
            if (now - h->last_used < kReuseWithin)
                found = std::move(h);
            else
                stale.push_back(std::move(h));
        }
    }
    for (auto& h : stale) discard(std::move(h));
    return found;
}

void put_back(std::unique_ptr<Helper> h) {
    h->last_used = Clock::now();
    std::lock_guard lk(g_mu);
    g_idle.push_back(std::move(h));
}

// The first three leave the helper fit for the next request; gone covers a lost connection as well
// as an answer that breaks the framing.
enum class Outcome { answered, declined, too_large, timed_out, gone };

int ms_left(Clock::time_point until) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return d <= 0 ? 0 : static_cast<int>(std::min<long long>(d, 1000LL * 60 * 60));
}

// One request and its answer. `heard` tells whether any byte came back.
Outcome exchange(Helper& h, const std::string& url, Clock::time_point until, std::string& json, bool& heard) {
    heard = false;
    std::string req = url;
    req.push_back('\0');
    std::size_t off = 0;
    while (off < req.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error here; a SIGPIPE would by default end the
        // whole program.
        ssize_t n = ::send(h.fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Outcome::gone;
        off += static_cast<std::size_t>(n);
    }
    std::string in;
    std::size_t want = 0;  // bytes of the whole answer once its first line is read
    for (;;) {
        if (want == 0) {
            auto nl = in.find('\n');
            if (nl != std::string::npos) {
                std::string head = in.substr(0, nl);
                if (head == "no") return Outcome::declined;
                if (head == "big") return Outcome::too_large;
                if (head.rfind("ok ", 0) != 0) return Outcome::gone;
                std::size_t size = 0;
                for (char c : head.substr(3)) {
                    // Testing size before it grows keeps it below 42 million, so a long row of
                    // digits cannot overflow it.
                    if (c < '0' || c > '9' || size > kMaxAnswer) return Outcome::gone;
                    size = size * 10 + static_cast<std::size_t>(c - '0');
                }
                if (head.size() == 3 || size > kMaxAnswer) return Outcome::gone;
                // For "ok 12" the newline is at 5, so the whole answer takes 5 + 1 + 12 = 18
                // bytes.
                want = nl + 1 + size;
            }
        }
        if (want != 0 && in.size() >= want) {
            std::size_t body = in.find('\n') + 1;
            json = in.substr(body, want - body);
            // Bytes past the announced size mean the two sides are out of step, and the helper is
            // given up.
            return in.size() == want ? Outcome::answered : Outcome::gone;
        }
        int left = ms_left(until);
        if (left == 0) return Outcome::timed_out;
        pollfd p{h.fd, POLLIN, 0};
        int rc = ::poll(&p, 1, left);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return Outcome::gone;
        if (rc == 0) return Outcome::timed_out;
        char buf[16384];
        ssize_t n = ::recv(h.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Outcome::gone;
        heard = true;
        in.append(buf, static_cast<std::size_t>(n));
        // The 32 spare bytes leave room for the first line ("ok 4194304" and its newline are 11),
        // and the check also stops input without a newline.
        if (in.size() > kMaxAnswer + 32) return Outcome::gone;
    }
}

}  // namespace

HelperAnswer helper_probe(const std::string& url, std::chrono::milliseconds limit) {
    auto prog = program();
    if (!prog) return {};
    const auto until = Clock::now() + limit;
    // A helper taken from the idle ones may have ended just now; then one fresh helper is tried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto h = take_idle();
        const bool fresh = !h;
        if (!h) h = start(*prog, limit);
        if (!h) return {};
        std::string text;
        bool heard = false;
        switch (exchange(*h, url, until, text, heard)) {
            case Outcome::answered:
                put_back(std::move(h));
                try {
                    return {nlohmann::json::parse(text), false};
                } catch (const nlohmann::json::exception&) {
                    return {};
                }
            case Outcome::declined: put_back(std::move(h)); return {};
            case Outcome::too_large: put_back(std::move(h)); return {std::nullopt, false, true};
            case Outcome::timed_out: discard(std::move(h)); return {std::nullopt, true};
            case Outcome::gone: {
                auto st = reap(*h);
                // Only a reused helper that exited cleanly without sending a byte leads to another
                // try, since that fits an idle exit. After a crash, or when a fresh helper fails,
                // the file is not tried again.
                if (!fresh && !heard && st.success()) continue;
                return {};
            }
        }
    }
    return {};
}

std::optional<std::uint64_t> probe_helper_address_space() {
#ifdef VORN_ASAN
    return std::nullopt;
#else
    return kProbeAddressSpace;
#endif
}

void set_probe_helper_program(std::optional<std::string> program) {
    // Must come before the lock: it takes g_mu itself, and std::mutex is not recursive.
    close_idle_probe_helpers();
    std::lock_guard lk(g_mu);
    g_program = std::move(program);
    // Read from g_program, because a moved-from optional still reports a value.
    g_program_set = g_program.has_value();
}

void close_idle_probe_helpers() {
    std::vector<std::unique_ptr<Helper>> all;
    {
        std::lock_guard lk(g_mu);
        // Helpers in use are not in the list and so keep running.
        all.swap(g_idle);
    }
    for (auto& h : all) discard(std::move(h));
}

std::size_t probe_helpers_running() { return g_running.load(); }

}  // namespace vorn::media
