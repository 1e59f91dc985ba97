/*
 * Gives each account test a fresh data folder and its own fake backend, and points the process at
 * both through environment variables. Tests drive the program by command name: call dispatches,
 * while ok and fails also check the outcome and unpack the answer. Session state is shared by the
 * whole process, so it is reset before and after each test.
 */
#pragma once
// The account tests' world: a temporary data folder, no Secret Service (the key file serves),
// a fake backend as VORN_API_BASE, and the process-wide session back at its start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"
#include "user/session.hpp"

namespace vorn::test {

class AccountEnv : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart; a folder left under the same name is
        // removed first.
        root = std::filesystem::temp_directory_path() /
               ("vorn-acct-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Cleared so that sign-ins reach the fake backend unless a test sets it.
        unsetenv("VORN_DEV_SIM");
        setenv("VORN_API_BASE", backend.base().c_str(), 1);
        user::reset_session_state_for_tests();
    }
    void TearDown() override {
        user::reset_session_state_for_tests();
        unsetenv("VORN_API_BASE");
        unsetenv("VORN_DEV_SIM");
        std::filesystem::remove_all(root);
    }

    std::filesystem::path session_file() const { return root / "com.vornstudio.desktop" / "session.json"; }
    std::string file_text() const { return slurp(session_file()); }

    app::Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        app::Request rq{name, std::move(args), &handle};
        auto r = app::invoke_dispatch(rq);
        EXPECT_TRUE(r) << name;
        // An unknown command fails the test but still yields a refused reply, so callers need no
        // check of their own.
        return r ? *r : app::Reply{false, "no such command"};
    }
    nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto r = call(name, std::move(args));
        EXPECT_TRUE(r.ok) << name << ": " << r.text;
        // A refused command gives null here, so the test goes on to its later checks.
        return r.ok ? nlohmann::json::parse(r.text) : nlohmann::json();
    }
    std::string fails(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto r = call(name, std::move(args));
        EXPECT_FALSE(r.ok) << name << " answered " << r.text;
        return r.text;
    }
    // A live account signed in through the commands.
    void sign_up(const std::string& email = "ann@x.io", const std::string& password = "password1") {
        ok("user_sign_up", {{"email", email}, {"password", password}});
    }

    NullAppHandle handle;
    FakeBackend backend;
    std::filesystem::path root;
};

}  // namespace vorn::test
