// The account commands end to end: vorn-invoke processes against the fake backend, with their
// own HOME and data folder, one process after another sharing only the session file.

#include <filesystem>

#include "account_env.hpp"
#include "support/invoke.hpp"

using Json = nlohmann::json;
using vorn::test::AccountEnv;

namespace {

// The test's HOME and data folder, the fake backend as the base, and no keyring bus.
vorn::test::InvokeEnv env_for(const std::filesystem::path& home, const std::string& api_base) {
    auto env = vorn::test::home_env(home);
    env["VORN_API_BASE"] = api_base;
    env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    env["VORN_DEV_SIM"] = std::nullopt;
    return env;
}

}  // namespace

using Invoked = AccountEnv;

TEST_F(Invoked, SessionSurvivesTheProcessAndSignOutEndsIt) {
    {
        vorn::test::Invoke p(env_for(root, backend.base()));
        auto up = p.call("user_sign_up", {{"email", "ivy@x"}, {"password", "password1"}, {"displayName", "Ivy"}});
        ASSERT_TRUE(up.contains("ok")) << up.dump();
        EXPECT_EQ(up["ok"]["user"]["display_name"], "Ivy");
        EXPECT_FALSE(up["ok"].contains("access_token"));
    }
    std::string token = *backend.latest_access_token("ivy@x");
    {
        vorn::test::Invoke p(env_for(root, backend.base()));
        auto cur = p.call("user_current");
        EXPECT_EQ(cur["ok"]["user"]["email"], "ivy@x");
        auto conn = p.call("user_test_connection");
        EXPECT_EQ(conn["ok"], backend.base());
        EXPECT_EQ(*backend.requests_to("/health").back().header("authorization"), "Bearer " + token);
        // A token that expired meanwhile is refreshed, and the new pair lands in the file.
        backend.expire_access_tokens();
        auto on = p.call("user_two_factor_enable", {{"code", "123456"}});
        EXPECT_EQ(on["ok"]["user"]["twofa_enabled"], true) << on.dump();
        EXPECT_EQ(p.call("user_sign_out")["ok"], Json());
        EXPECT_EQ(p.call("user_current")["ok"], Json());
        EXPECT_EQ(p.call("user_sign_in", {{"email", "ivy@x"}, {"password", "bad"}})["err"],
                  "Invalid email or password.");
        auto missing = p.call("user_sign_up", {{"email", "x@x"}});
        ASSERT_TRUE(missing.contains("err"));
        EXPECT_NE(missing["err"].get<std::string>().find("missing required key password"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "data" / "com.vornstudio.desktop" / "session.json"));
    vorn::test::Invoke p(env_for(root, backend.base()));
    EXPECT_EQ(p.call("user_current")["ok"], Json());
}
