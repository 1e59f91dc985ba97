// The deadline of run_capture: a child still running when it passes is killed and reaped.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/process.hpp"

using vorn::platform::run_capture;
using namespace std::chrono_literals;

// Each test runs a short sh script through run_capture with a deadline, then checks the timeout
// flag, the exit code or signal, and in the second test the captured text.
TEST(RunCaptureDeadline, KillsChildrenThatOutstayIt) {
    struct Case {
        const char* what;
        const char* script;
    };
    // An ignored signal stays ignored across exec, so the first sleep can be ended only by
    // SIGKILL. The second gives end of file on both pipes at once, so the deadline must also cover
    // the wait for exit.
    for (const Case& c : {Case{"ignores SIGTERM with its pipes open", "trap '' TERM; echo started; exec sleep 60"},
                          Case{"closed its pipes first", "exec >/dev/null 2>&1; exec sleep 60"}}) {
        SCOPED_TRACE(c.what);
        auto t0 = std::chrono::steady_clock::now();
        auto r = run_capture("sh", {"-c", c.script}, "/dev/null", 300ms);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->timed_out);
        EXPECT_EQ(r->status.signal, SIGKILL);
        // Half of the 60 s sleep: passing shows the child was cut short, with slack for a slow
        // machine.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    }
    // Reaped: no child of ours is left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(RunCaptureDeadline, AQuickChildKeepsItsOutput) {
    auto r = run_capture("sh", {"-c", "echo out; echo err >&2; exit 3"}, "/dev/null", 30s);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->status.code, 3);
    EXPECT_EQ(r->out, "out\n");
    EXPECT_EQ(r->err, "err\n");
}
