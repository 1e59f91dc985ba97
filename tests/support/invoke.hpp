#pragma once
// One vorn-invoke process for end-to-end command tests: its own environment on top of ours, one
// request at a time, each answer matched by its id.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::test {

// Variables to set in the child; nullopt unsets one.
using InvokeEnv = std::map<std::string, std::optional<std::string>>;

// HOME at `home` and the data folder below it.
InvokeEnv home_env(const std::filesystem::path& home);

class Invoke {
public:
    explicit Invoke(const InvokeEnv& env);
    explicit Invoke(const std::filesystem::path& home) : Invoke(home_env(home)) {}
    ~Invoke();
    Invoke(const Invoke&) = delete;
    Invoke& operator=(const Invoke&) = delete;

    // Sends one request and waits for its answer line ({"id":N,"ok":...} or {"id":N,"err":"..."});
    // null when the process ends first.
    nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    // The answer's "ok" value, failing the test when it is an error.
    nlohmann::json ok(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    // The answer's "err" text, failing the test when it succeeded.
    std::string err(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());

    // The last answer line as written (members in writing order).
    const std::string& raw() const { return raw_; }
    // Event lines ({"event":…,"payload":…}) read while waiting for answers, as written.
    const std::vector<std::string>& event_lines() const { return events_; }
    void clear_events() { events_.clear(); }
    // Ends the process at once (SIGKILL), as the system's memory killer or a power cut would.
    void kill();

private:
    std::string raw_;
    std::vector<std::string> events_;
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    int next_ = 0;
};

}  // namespace vorn::test
