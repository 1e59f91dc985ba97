/*
 * Runs the command process as a child and talks to it in JSON lines over two pipes. The
 * constructor forks and connects the child's stdin and stdout, call writes a request and reads
 * until the matching answer, and ok and err check which kind came back.
 */
#include <csignal>
#include "support/invoke.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vorn::test {

InvokeEnv home_env(const std::filesystem::path& home) {
    return {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}};
}

Invoke::Invoke(const InvokeEnv& env) {
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of other children, where a stray write end would
    // hold back end of file. The dup2 copies lack the flag and survive exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (const auto& [k, v] : env) {
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
        }
        execl(VORN_INVOKE_PATH, VORN_INVOKE_PATH, static_cast<char*>(nullptr));
        // Reached only if exec fails; _exit skips the parent's exit handlers and copied stdio
        // buffers.
        _exit(127);
    }
    close(in[0]);
    // With the parent's write end closed, the child's exit shows up as end of file in call.
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
}

Invoke::~Invoke() {
    // Closing its stdin first gives the child end of input before the wait.
    if (to_) fclose(to_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (from_) fclose(from_);
}

void Invoke::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Keeps the destructor from waiting again for a child already reaped.
    pid_ = -1;
}

nlohmann::json Invoke::call(const std::string& cmd, const nlohmann::json& args) {
    const int id = ++next_;
    std::string line = nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    fputs(line.c_str(), to_);
    // A pipe stream is fully buffered, so without the flush the request could sit here while
    // getline waits.
    fflush(to_);
    char* buf = nullptr;
    size_t cap = 0;
    nlohmann::json answer;
    while (getline(&buf, &cap, from_) > 0) {
        auto j = nlohmann::json::parse(buf, nullptr, false);
        if (j.is_object() && j.contains("id") && j["id"] == id) {
            answer = std::move(j);
            raw_ = buf;
            break;
        }
        if (j.is_object() && j.contains("event")) {
            std::string line(buf);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            events_.push_back(std::move(line));
        }
    }
    free(buf);
    return answer;
}

nlohmann::json Invoke::ok(const std::string& cmd, const nlohmann::json& args) {
    auto a = call(cmd, args);
    // EXPECT_TRUE records the failure and carries on, so an error answer returns null.
    EXPECT_TRUE(a.contains("ok")) << cmd << ": " << a.dump();
    return a.value("ok", nlohmann::json());
}

std::string Invoke::err(const std::string& cmd, const nlohmann::json& args) {
    auto a = call(cmd, args);
    EXPECT_TRUE(a.contains("err")) << cmd << ": " << a.dump();
    return a.value("err", std::string());
}

}  // namespace vorn::test
