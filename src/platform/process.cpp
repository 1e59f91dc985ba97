/*
 * Starts child processes, waits for them and collects their output. Child::spawn takes one of two
 * routes: a child tied to its parent or limited in address space goes through spawn_tied, which
 * forks and execs by hand, and the others through posix_spawn. capture builds on this: it drains
 * both pipes under an optional deadline, kills the child if that passes, and then reaps it. The
 * run_capture functions choose the options and decide how a timeout is told. The mutex in a
 * child's State orders kill against the reaping in wait.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace vorn::platform {

// On Linux, 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int errnum) {
    return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

// Shared state of one child. The destructor closes just the pipe ends that nobody took, and
// neither kills nor reaps the process.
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

// Owns both ends, so every early return closes them. O_CLOEXEC keeps them out of programs started
// at the same moment by other threads.
struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    // Hands the read end to the caller; the write end stays here and is closed by the destructor.
    // The parent must not keep it, or the reader would never see end of file.
    int release_read() {
        int r = fd[0];
        fd[0] = -1;
        return r;
    }
};

// Exit code 3 sets code to 3 and death by SIGKILL sets signal to 9; the other field keeps its
// default.
ExitStatus decode(int st) {
    ExitStatus s;
    if (WIFEXITED(st))
        s.code = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        s.signal = WTERMSIG(st);
    return s;
}

// The file a bare program name stands for, looked up through PATH as execvp would.
std::string resolve_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    // No name names nothing (a PATH folder is no program).
    if (program.empty()) return {};
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = dirs.find(':', start);
        // An empty entry means the current folder: "/a::/b" tries /a, then ".", then /b.
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat st {};
        // access also grants X_OK on a folder that may be searched, so stat has to rule folders
        // out.
        if (::access(candidate.c_str(), X_OK) == 0 && ::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

// fork and exec with PR_SET_PDEATHSIG or a resource limit, which posix_spawn cannot set. Between
// fork and exec the child makes only async-signal-safe calls.
Result<pid_t> spawn_tied(const std::string& program, char* const* argv, const SpawnOptions& opts, int out_w,
                         int err_w) {
    // Looked up before the fork, because the search allocates memory and the child of a threaded
    // process must not.
    std::string file = resolve_program(program);
    if (file.empty()) return err(os_error_text(ENOENT));
    // Carries the child's errno back. A successful exec closes the write end through O_CLOEXEC, so
    // the parent reads zero bytes; a failed step writes one int.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return err(os_error_text(errno));
    pid_t parent = ::getpid();
    sigset_t all, old;
    sigfillset(&all);
    // No handler of ours may run in the child before its signals are reset.
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto fail = [&](int e) {
            ssize_t ignored = ::write(report[1], &e, sizeof e);
            (void)ignored;
            ::_exit(127);
        };
        if (opts.kill_with_parent) {
            // Linux sends this signal when the thread that forked ends, not just the whole
            // process, so that thread has to outlive the child.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
            // A parent that died before prctl took effect would never trigger the signal; a
            // changed parent pid reveals that case.
            if (::getppid() != parent) ::_exit(127);  // the parent is already gone
        }
        if (opts.address_space_limit) {
            // Soft and hard limits are set alike, so an unprivileged child cannot raise its own
            // again. The limit survives exec.
            rlimit lim{static_cast<rlim_t>(*opts.address_space_limit), static_cast<rlim_t>(*opts.address_space_limit)};
            if (::setrlimit(RLIMIT_AS, &lim) != 0) fail(errno);
        }
        if (opts.stdin_fd >= 0) {
            if (::dup2(opts.stdin_fd, 0) < 0) fail(errno);
        } else {
            int in = ::open(opts.stdin_path.c_str(), O_RDONLY);
            if (in < 0) fail(errno);
            // open returns 0 itself when descriptor 0 was closed; it is then already in place, and
            // closing it would lose it.
            if (in != 0 && (::dup2(in, 0) < 0 || ::close(in) != 0)) fail(errno);
        }
        int out = out_w >= 0 ? out_w : ::open("/dev/null", O_WRONLY);
        int errfd = err_w >= 0 ? err_w : ::open("/dev/null", O_WRONLY);
        if (out < 0 || errfd < 0) fail(errno);
        if (::dup2(out, 1) < 0 || ::dup2(errfd, 2) < 0) fail(errno);
        // Only the error report stays open beside 0-2 (as fd 3, closed by exec).
        if (report[1] != 3) {
            // Whatever descriptor 3 held is replaced. The output ends are already copied to 1 and
            // 2, so nothing still needed is lost.
            if (::dup2(report[1], 3) < 0) fail(errno);
            report[1] = 3;
        }
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        ::syscall(SYS_close_range, 4u, ~0u, 0u);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // exec resets handlers but keeps ignored signals ignored, hence the explicit reset. It
        // must come before the mask is cleared, or a pending signal would run a handler of the
        // parent's in the child. The calls for SIGKILL and SIGSTOP fail harmlessly.
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(file.c_str(), argv, environ);
        // execve returns only on failure.
        fail(errno);
    }
    // Saved first, since the calls below may change errno.
    int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return err(os_error_text(fork_errno));
    }
    int child_errno = 0;
    ssize_t n;
    // Blocks until the child has either exec'd or failed, so the caller learns of a bad program at
    // once. It relies on the parent's own write end being closed above; otherwise end of file
    // would never come.
    while ((n = ::read(report[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A whole int means the program never started. The child is reaped here, as no Child will
    // exist to do it.
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return err(os_error_text(child_errno));
    }
    return pid;
}

}  // namespace

// Starts the program and returns once it is known whether that worked. Both pipes are locals, so
// the parent's write ends close on return and a reader sees end of file when the child's side
// closes.
Result<Child> Child::spawn(const std::string& program, const std::vector<std::string>& args, SpawnOptions opts) {
    Pipe out, errp;
    if ((opts.pipe_stdout && !out.open()) || (opts.pipe_stderr && !errp.open())) return err(os_error_text(errno));
    if (opts.kill_with_parent || opts.address_space_limit) {
        // The pointers borrow from program and args, which live through the call; the strings are
        // not modified.
        std::vector<char*> argv;
        argv.reserve(args.size() + 2);
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        auto pid = spawn_tied(program, argv.data(), opts, opts.pipe_stdout ? out.fd[1] : -1,
                              opts.pipe_stderr ? errp.fd[1] : -1);
        if (!pid) return Err{pid.error()};
        Child c;
        c.st_ = std::make_shared<State>();
        c.st_->pid = *pid;
        if (opts.pipe_stdout) c.st_->out_fd = out.release_read();
        if (opts.pipe_stderr) c.st_->err_fd = errp.release_read();
        return c;
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (opts.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, opts.stdin_fd, 0);
    else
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
    // The child starts with no signal blocked and default dispositions, whatever the calling
    // thread has set. Both settings take effect only through the flags below.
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
    // The posix_spawn functions return the error number rather than setting errno.
    if (rc != 0) return err(os_error_text(rc));

    Child c;
    c.st_ = std::make_shared<State>();
    c.st_->pid = pid;
    if (opts.pipe_stdout) c.st_->out_fd = out.release_read();
    if (opts.pipe_stderr) c.st_->err_fd = errp.release_read();
    return c;
}

pid_t Child::pid() const { return st_->pid; }

// The caller now owns the descriptor and must close it. A second call, or one for a stream that
// was not piped, gives -1.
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

// May be called repeatedly and from several threads: the first to get the lock after the exit
// reaps the child and stores the status, and the others return the stored one.
ExitStatus Child::wait() const {
    {
        std::lock_guard lk(st_->mu);
        if (st_->reaped) return st_->status;
    }
    // Wait without reaping, so that kill() never races a recycled pid.
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, and the lock is not held while this blocks, so another
    // thread can still call kill.
    while (::waitid(P_PID, static_cast<id_t>(st_->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lk(st_->mu);
    // Another waiter may have reaped the child since the check at the top.
    if (!st_->reaped) {
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(st_->pid, &st, 0)) < 0 && errno == EINTR) {
        }
        // Set even if waitpid failed: the status then keeps its defaults, and kill no longer
        // signals the pid.
        st_->reaped = true;
        if (r == st_->pid) st_->status = decode(st);
    }
    return st_->status;
}

// Does one successful read of at most 8192 bytes and appends it. False means end of file or an
// error, without telling which.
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

namespace {

// Runs a program to its end, reading both streams together so that the child cannot stall on one
// full pipe while the parent waits on the other. An error means the program could not be started;
// a non-zero exit or a timeout is reported inside RunOutput.
Result<RunOutput> capture(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& opts,
                          std::optional<std::chrono::milliseconds> deadline) {
    using Clock = std::chrono::steady_clock;
    const auto until = deadline ? Clock::now() + *deadline : Clock::time_point::max();
    // Milliseconds left for poll (-1: no deadline); 0 once it has passed.
    auto left_ms = [&]() -> int {
        if (!deadline) return -1;
        auto d = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // Less than a whole millisecond left counts as passed. A wait is cut to one hour to fit
        // poll's int, and the loop then asks again.
        return d <= 0 ? 0 : static_cast<int>(std::min<long long>(d, 1000 * 60 * 60));
    };
    auto child = Child::spawn(program, args, opts);
    if (!child) return Err{child.error()};
    int fds[2] = {child->take_stdout(), child->take_stderr()};
    RunOutput out;
    std::string* sinks[2] = {&out.out, &out.err};
    // Counts on both streams being piped: a descriptor of -1 is not polled, so it would never
    // lower the count.
    int open_count = 2;
    while (open_count > 0 && !out.timed_out) {
        pollfd p[2];
        int n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                // Maps a poll slot back to its stream: once stdout is closed, stderr sits in slot
                // 0 and which[0] is 1.
                which[n++] = i;
            }
        // Checked every round, so a child that writes without pause meets the deadline too. When
        // poll itself times out, the next round finds 0 here.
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
            // A hang-up can arrive with data still in the pipe, so the stream is closed only when
            // read_some finds nothing more.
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
        // With WNOHANG, waitid also returns 0 while the child still runs; a pid that stays 0 tells
        // the two cases apart.
        info.si_pid = 0;
        // WNOWAIT leaves the reaping to wait(), which needs the status and keeps the pid valid for
        // kill.
        int rc = ::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((rc == 0 && info.si_pid != 0) || (rc < 0 && errno != EINTR)) break;
        if (left_ms() == 0)
            out.timed_out = true;
        else
            ::usleep(5000);
    }
    // Must precede wait, which would otherwise block for as long as the overdue child runs. Only
    // the child itself is signalled, not processes it started.
    if (out.timed_out) child->kill();
    out.status = child->wait();
    return out;
}

}  // namespace

Result<RunOutput> run_capture(const std::string& program, const std::vector<std::string>& args,
                              const std::string& stdin_path, std::optional<std::chrono::milliseconds> deadline) {
    SpawnOptions opts;
    opts.stdin_path = stdin_path;
    return capture(program, args, opts, deadline);
}

Result<RunOutput> run_capture(const std::string& program, const std::vector<std::string>& args, SpawnOptions opts,
                              std::optional<std::chrono::milliseconds> deadline) {
    // Forced on, whatever the caller passed, because capture reads both streams.
    opts.pipe_stdout = true;
    opts.pipe_stderr = true;
    return capture(program, args, opts, deadline);
}

// Unlike run_capture, turns a timeout into an error and drops the output gathered so far. The
// limit is told in whole seconds, so 1500 ms reads "1 s".
Result<RunOutput> run_capture_for(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit) {
    SpawnOptions opts;
    opts.kill_with_parent = true;
    auto out = capture(program, args, opts, limit);
    if (out && out->timed_out)
        return err("timed out after " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
    return out;
}

// Reads to the end instead of asking for the size, as files under /proc commonly report 0. A file
// that cannot be opened gives an empty string, and a failed read gives the text read before it.
std::string read_proc_text(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace vorn::platform
