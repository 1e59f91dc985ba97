#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace vorn::platform {

std::string os_error_text(int errnum) {
    return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

struct Child::State {
    mutable std::mutex mu;
    pid_t pid = -1;
    bool reaped = false;
    ExitStatus status;
    int out_fd = -1;
    int err_fd = -1;
    ~State() {
        if (out_fd >= 0) ::close(out_fd);
        if (err_fd >= 0) ::close(err_fd);
    }
};

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    int release_read() {
        int r = fd[0];
        fd[0] = -1;
        return r;
    }
};

ExitStatus decode(int st) {
    ExitStatus s;
    if (WIFEXITED(st))
        s.code = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        s.signal = WTERMSIG(st);
    return s;
}

}  // namespace

Result<Child> Child::spawn(const std::string& program, const std::vector<std::string>& args, SpawnOptions opts) {
    Pipe out, errp;
    if ((opts.pipe_stdout && !out.open()) || (opts.pipe_stderr && !errp.open())) return err(os_error_text(errno));

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, opts.stdin_path.c_str(), O_RDONLY, 0);
    if (opts.pipe_stdout)
        posix_spawn_file_actions_adddup2(&fa, out.fd[1], 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (opts.pipe_stderr)
        posix_spawn_file_actions_adddup2(&fa, errp.fd[1], 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors opened elsewhere without O_CLOEXEC must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return err(os_error_text(rc));

    Child c;
    c.st_ = std::make_shared<State>();
    c.st_->pid = pid;
    if (opts.pipe_stdout) c.st_->out_fd = out.release_read();
    if (opts.pipe_stderr) c.st_->err_fd = errp.release_read();
    return c;
}

pid_t Child::pid() const { return st_->pid; }

int Child::take_stdout() {
    std::lock_guard lk(st_->mu);
    int f = st_->out_fd;
    st_->out_fd = -1;
    return f;
}

int Child::take_stderr() {
    std::lock_guard lk(st_->mu);
    int f = st_->err_fd;
    st_->err_fd = -1;
    return f;
}

void Child::kill() const {
    std::lock_guard lk(st_->mu);
    // Reaping happens under the same lock, so the pid still names our child (or its zombie).
    if (!st_->reaped) ::kill(st_->pid, SIGKILL);
}

bool Child::reaped() const {
    std::lock_guard lk(st_->mu);
    return st_->reaped;
}

ExitStatus Child::wait() const {
    {
        std::lock_guard lk(st_->mu);
        if (st_->reaped) return st_->status;
    }
    // Wait without reaping, so that kill() never races a recycled pid.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(st_->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lk(st_->mu);
    if (!st_->reaped) {
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(st_->pid, &st, 0)) < 0 && errno == EINTR) {
        }
        st_->reaped = true;
        if (r == st_->pid) st_->status = decode(st);
    }
    return st_->status;
}

bool read_some(int fd, std::string& out) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

Result<RunOutput> run_capture(const std::string& program, const std::vector<std::string>& args,
                              const std::string& stdin_path, std::optional<std::chrono::milliseconds> deadline) {
    using Clock = std::chrono::steady_clock;
    const auto until = deadline ? Clock::now() + *deadline : Clock::time_point::max();
    // Milliseconds left for poll (-1: no deadline); 0 once it has passed.
    auto left_ms = [&]() -> int {
        if (!deadline) return -1;
        auto d = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        return d <= 0 ? 0 : static_cast<int>(std::min<long long>(d, 1000 * 60 * 60));
    };
    SpawnOptions opts;
    opts.stdin_path = stdin_path;
    auto child = Child::spawn(program, args, opts);
    if (!child) return Err{child.error()};
    int fds[2] = {child->take_stdout(), child->take_stderr()};
    RunOutput out;
    std::string* sinks[2] = {&out.out, &out.err};
    int open_count = 2;
    while (open_count > 0 && !out.timed_out) {
        pollfd p[2];
        int n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        int timeout = left_ms();
        if (timeout == 0) {
            out.timed_out = true;
            break;
        }
        int rc = ::poll(p, static_cast<nfds_t>(n), timeout);
        if (rc < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < n; ++k) {
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int i = which[k];
            if (!read_some(fds[i], *sinks[i])) {
                ::close(fds[i]);
                fds[i] = -1;
                --open_count;
            }
        }
    }
    for (int f : fds)
        if (f >= 0) ::close(f);
    // Both pipes may close before the child ends; the deadline still holds for its exit.
    while (deadline && !out.timed_out) {
        siginfo_t info{};
        info.si_pid = 0;
        int rc = ::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((rc == 0 && info.si_pid != 0) || (rc < 0 && errno != EINTR)) break;
        if (left_ms() == 0)
            out.timed_out = true;
        else
            ::usleep(5000);
    }
    if (out.timed_out) child->kill();
    out.status = child->wait();
    return out;
}

}  // namespace vorn::platform
