// The account commands end to end: vorn-invoke processes against the fake backend, with their
// own HOME and data folder, one process after another sharing only the session file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "account_env.hpp"

using Json = nlohmann::json;
using vorn::test::AccountEnv;

namespace {

// One vorn-invoke process; send() writes a request and waits for the answer with its id.
class Invoke {
public:
    Invoke(const std::filesystem::path& home, const std::string& api_base) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("VORN_API_BASE", api_base.c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            unsetenv("VORN_DEV_SIM");
            execl(VORN_INVOKE_PATH, VORN_INVOKE_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Invoke() {
        if (to_) fclose(to_);
        if (from_) fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    Json send(const std::string& cmd, Json args = Json::object()) {
        int id = ++next_;
        std::string line = Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
        fputs(line.c_str(), to_);
        fflush(to_);
        char buf[65536];
        while (fgets(buf, sizeof buf, from_)) {
            Json msg = Json::parse(buf, nullptr, false);
            if (msg.is_object() && msg.value("id", 0) == id) return msg;
        }
        return Json();
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    int next_ = 0;
};

}  // namespace

using Invoked = AccountEnv;

TEST_F(Invoked, SessionSurvivesTheProcessAndSignOutEndsIt) {
    {
        Invoke p(root, backend.base());
        auto up = p.send("user_sign_up", {{"email", "ivy@x"}, {"password", "password1"}, {"displayName", "Ivy"}});
        ASSERT_TRUE(up.contains("ok")) << up.dump();
        EXPECT_EQ(up["ok"]["user"]["display_name"], "Ivy");
        EXPECT_FALSE(up["ok"].contains("access_token"));
    }
    std::string token = *backend.latest_access_token("ivy@x");
    {
        Invoke p(root, backend.base());
        auto cur = p.send("user_current");
        EXPECT_EQ(cur["ok"]["user"]["email"], "ivy@x");
        auto conn = p.send("user_test_connection");
        EXPECT_EQ(conn["ok"], backend.base());
        EXPECT_EQ(*backend.requests_to("/health").back().header("authorization"), "Bearer " + token);
        // A token that expired meanwhile is refreshed, and the new pair lands in the file.
        backend.expire_access_tokens();
        auto on = p.send("user_two_factor_enable", {{"code", "123456"}});
        EXPECT_EQ(on["ok"]["user"]["twofa_enabled"], true) << on.dump();
        EXPECT_EQ(p.send("user_sign_out")["ok"], Json());
        EXPECT_EQ(p.send("user_current")["ok"], Json());
        EXPECT_EQ(p.send("user_sign_in", {{"email", "ivy@x"}, {"password", "bad"}})["err"],
                  "Invalid email or password.");
        auto missing = p.send("user_sign_up", {{"email", "x@x"}});
        ASSERT_TRUE(missing.contains("err"));
        EXPECT_NE(missing["err"].get<std::string>().find("missing required key password"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "data" / "com.vornstudio.desktop" / "session.json"));
    Invoke p(root, backend.base());
    EXPECT_EQ(p.send("user_current")["ok"], Json());
}
