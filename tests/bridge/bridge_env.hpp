/*
 * Gives bridge tests an isolated environment and the means to feed it manifests. The fixture
 * points the process environment at a temporary folder and a fake backend, then resets the
 * session, so later calls read those values. Tests build a manifest with the free helpers, run it
 * through pull() and read the progress payloads back from the recording handle. Folder, backend,
 * options and summed pause time are shared fixture state, so a test that changes options has to do
 * so before it pulls.
 */
#pragma once
// A fresh process state for bridge tests: own HOME, data and Documents folders, the fake backend
// as the base URL, nobody signed in, and an application handle that keeps every event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "bridge/pull.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"
#include "user/account.hpp"
#include "user/session.hpp"

namespace vorn::test {

class RecordingApp final : public AppHandle {
public:
    // Payloads of other events are dropped. The lock is needed because a pull may emit on one
    // thread while a test reads on another.
    void emit(std::string_view event, std::string payload) noexcept override {
        std::lock_guard lk(mu_);
        if (event == "bridge:progress") lines_.push_back(std::move(payload));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lk(mu_);
        return lines_;
    }
    // Parses a copy taken through lines(), so the lock is not held during parsing.
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> out;
        for (const auto& l : lines()) out.push_back(nlohmann::json::parse(l));
        return out;
    }
    void clear() {
        std::lock_guard lk(mu_);
        lines_.clear();
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (dir / "Docs").c_str(), 1);
        setenv("VORN_API_BASE", backend.base().c_str(), 1);
        user::reset_session_state_for_tests();
        // Adds up the requested pauses instead of sleeping, so a test can check the pacing without
        // waiting for it.
        options.pause = [this](std::chrono::milliseconds ms) { paused += ms; };
    }
    void TearDown() override {
        user::reset_session_state_for_tests();
        unsetenv("VORN_API_BASE");
        unsetenv("XDG_DOCUMENTS_DIR");
    }

    void sign_in() {
        backend.add_user({"", "ana@example.com", "pw-123456", std::nullopt, true, false});
        auto r = user::user_sign_in(app, "ana@example.com", "pw-123456");
        // ASSERT returns from this helper alone; the calling test goes on after a failed sign-in.
        ASSERT_TRUE(r.ok()) << r.error();
    }

    Result<bridge::BridgePullResult, bridge::BridgeError> pull(const bridge::BridgeManifest& m,
                                                               const std::filesystem::path& folder,
                                                               const std::string& name = "Ana & Ben") {
        return bridge::bridge_pull(app, {m, folder.string(), name}, options);
    }

    TempDir dir;
    FakeBackend backend;
    RecordingApp app;
    bridge::PullOptions options;
    std::chrono::milliseconds paused{0};
};

inline bridge::BridgeManifest empty_manifest(const std::string& id = "ev1") {
    bridge::BridgeManifest m;
    m.event_id = id;
    m.event = {"birthday", "2026-05-04", {"Mia"}, "Mia turns 30"};
    m.issued_at = "2026-05-04T10:00:00+00:00";
    m.expires_at = "2026-05-04T11:00:00+00:00";
    return m;
}

inline bridge::BridgeManifestAsset remote_asset(const std::string& id, const std::string& filename,
                                                const std::string& url, std::uint64_t size,
                                                const std::string& kind = "photo") {
    // Positional, in the struct's order. Duration and local path stay null, so the item has to
    // come from its url.
    return {id, kind, filename, size, std::nullopt, std::nullopt, std::nullopt, url, std::nullopt, std::nullopt};
}

// Bytes that differ from file to file, so a mix-up shows.
inline std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    // Equal arguments give equal bytes. Seed 0 starts at x = 1; the first step gives 1015568748,
    // whose top byte is 60.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace vorn::test
