#pragma once
// Child processes: an explicit argument list (never a shell), standard input from /dev/null,
// optional pipes for standard output and standard error, wait, kill and reaping.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace vorn::platform {

// "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

struct SpawnOptions {
    bool pipe_stdout = true;  // else /dev/null
    bool pipe_stderr = true;  // else /dev/null
    std::string stdin_path = "/dev/null";
    // When set, this descriptor becomes the child's standard input instead (the caller keeps it).
    int stdin_fd = -1;
    // The child is killed (SIGKILL) when the thread that started it ends, and so when this
    // process dies in any way: no child keeps running once we are gone. Start such a child from
    // a thread that outlives it.
    bool kill_with_parent = false;
    // The child's address-space limit (RLIMIT_AS) in bytes, set between fork and exec, so a
    // child that a hostile input drives to allocate without bound fails its allocation instead.
    std::optional<std::uint64_t> address_space_limit;
};

// How a child ended: exit code when it exited, else the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    int signal = 0;
    bool success() const { return code && *code == 0; }
};

// A started child. Copies share the same process. The pipe ends belong to the caller once taken.
class Child {
public:
    // `program` without a "/" is looked up through PATH.
    static Result<Child> spawn(const std::string& program, const std::vector<std::string>& args,
                               SpawnOptions opts = {});

    pid_t pid() const;
    // Read ends of the pipes (-1 when not piped or already taken). The caller closes them.
    int take_stdout();
    int take_stderr();

    // SIGKILL unless the child has been reaped already; never signals a recycled pid.
    void kill() const;
    // Blocks until the child ends and reaps it; later calls answer the same status.
    ExitStatus wait() const;
    bool reaped() const;

private:
    struct State;
    std::shared_ptr<State> st_;
};

struct RunOutput {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out = false;  // the deadline passed: the child was killed (SIGKILL) and reaped
};

// Runs a program to its end with both outputs captured. With a deadline, a child still running
// when it passes is killed with SIGKILL (a child blocked opening a FIFO ignores SIGTERM) and reaped.
Result<RunOutput> run_capture(const std::string& program, const std::vector<std::string>& args,
                              const std::string& stdin_path = "/dev/null",
                              std::optional<std::chrono::milliseconds> deadline = std::nullopt);

// The same with spawn options of the caller's (its outputs are always captured).
Result<RunOutput> run_capture(const std::string& program, const std::vector<std::string>& args, SpawnOptions opts,
                              std::optional<std::chrono::milliseconds> deadline);

// The same with a time limit: a program still running after `limit` is killed and the run fails
// with "timed out after N s". The child dies with this process.
Result<RunOutput> run_capture_for(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit);

// Reads what is available (or until end) from fd into out; returns false at end of file or error.
bool read_some(int fd, std::string& out);

// The text of a file under /proc (a process's status, stat, io, cmdline): empty when the process
// is gone, also when it ends between the open and the read, where a stream's reader would throw.
std::string read_proc_text(const std::string& path);

}  // namespace vorn::platform
