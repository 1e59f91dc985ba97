/*
 * Drives the account commands against a fake backend and checks three things together: the answer
 * given, the requests sent and the session kept in memory and in the file. Most tests replace a
 * backend route with a handler that returns one chosen answer. Resetting the session state in the
 * middle of a test stands for a new process, which has to read the file again. The tests about
 * timing hold a backend answer behind a Gate, change the account or cancel meanwhile, and then let
 * the answer go.
 */
#include <atomic>
#include <condition_variable>
#include <thread>

#include "account_env.hpp"
#include "user/account.hpp"

using namespace vorn;
using Json = nlohmann::json;
using vorn::test::AccountEnv;
using vorn::test::FakeResponse;
using vorn::test::FakeUser;
using vorn::test::HttpRequest;

using Account = AccountEnv;

// The address is trimmed but keeps its capitals, and a display name of blanks counts as none, so
// the request body has no display_name member at all.
TEST_F(Account, SignUpStoresASealedLiveSession) {
    auto s = ok("user_sign_up", {{"email", "  Ann.Lee@X.io "}, {"password", "password1"}, {"displayName", "  "}});
    EXPECT_EQ(s["user"]["email"], "Ann.Lee@X.io");
    EXPECT_EQ(s["user"]["display_name"], "Ann.Lee");  // none given: the address before the at sign
    EXPECT_EQ(s["source"], "live");
    EXPECT_EQ(s["api_base"], backend.base());
    EXPECT_FALSE(s.contains("access_token"));
    auto sent = backend.requests_to("/auth/signup").at(0);
    EXPECT_EQ(sent.body, R"({"email":"Ann.Lee@X.io","password":"password1"})");
    EXPECT_EQ(sent.header("authorization"), nullptr);
    auto token = backend.latest_access_token("Ann.Lee@X.io");
    EXPECT_EQ(user::current_access_token(), token);
    // The search looks for the token as plain text, so the test fails if the file ever holds it
    // unsealed.
    EXPECT_EQ(file_text().find(*token), std::string::npos);
    EXPECT_EQ(ok("user_current"), s);
}

TEST_F(Account, InputChecksComeBeforeAnyRequest) {
    // Several rows break two rules at once and so pin the order: a wrong type for displayName is
    // reported before the short password, and a blank challenge before the blank code. The seven é
    // are 14 bytes in UTF-8, so a check that counted bytes would let them through.
    struct {
        const char* cmd;
        Json args;
        const char* text;
    } cases[] = {
        {"user_sign_in", {{"email", "   "}, {"password", "x"}}, "Email and password are required."},
        {"user_sign_in", {{"email", "a@b"}, {"password", ""}}, "Email and password are required."},
        {"user_sign_in", {{"email", "ab"}, {"password", "x"}}, "That doesn't look like an email address."},
        {"user_sign_up", {{"email", "a@b"}, {"password", "ééééééé"}}, "Password must be at least 8 characters."},
        {"user_sign_up",
         {{"email", "a@b"}, {"password", "x"}, {"displayName", 5}},
         "invalid args `displayName` for command `user_sign_up`: invalid type: integer `5`, expected a string"},
        {"user_sign_in_two_factor",
         {{"challenge", " \t"}, {"code", ""}},
         "Missing 2FA challenge — start sign-in again."},
        {"user_sign_in_two_factor", {{"challenge", "c"}, {"code", "  "}}, "Enter the 6-digit code we emailed you."},
        {"user_two_factor_enable", {{"code", " "}}, "Enter the 6-digit code from your email."},
        {"user_verify_email_code", {{"code", ""}}, "Enter the 6-digit code from your email."},
        {"user_two_factor_disable", {{"password", ""}}, "Re-enter your password to confirm."},
    };
    for (const auto& c : cases) EXPECT_EQ(fails(c.cmd, c.args), c.text) << c.cmd << " " << c.args.dump();
    EXPECT_TRUE(backend.requests().empty());

    // Eight characters pass, whatever their bytes; a password of blanks is a password.
    ok("user_sign_up", {{"email", "@"}, {"password", "éééééééé"}});
    // The stored password is eight blanks, so this sign-in works only if the password is sent
    // untrimmed, unlike the address.
    backend.add_user({"", "b@x", "        ", std::nullopt, false, false});
    ok("user_sign_in", {{"email", "b@x"}, {"password", "        "}});
    EXPECT_EQ(backend.requests_to("/auth/login").at(0).body, R"({"email":"b@x","password":"        "})");
}

TEST_F(Account, SignInAnswersAndFailures) {
    backend.add_user({"7", "c@x", "secret-pw", std::string(""), true, false});
    auto r = ok("user_sign_in", {{"email", " c@x"}, {"password", "secret-pw"}});
    ASSERT_TRUE(r.contains("session"));
    // A plain sign-in answers with the session member alone, with no two-factor members beside it.
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(r["session"]["user"]["display_name"], "");  // present but empty stays empty
    EXPECT_EQ(r["session"]["user"]["email_verified"], true);

    // This runs on the fake's own login route; the loop below replaces that route for the rest of
    // the test.
    EXPECT_EQ(fails("user_sign_in", {{"email", "c@x"}, {"password", "nope"}}), "Invalid email or password.");

    struct {
        const char* answer;
        const char* text;
    } shapes[] = {
        {"{}", "Backend returned an unexpected login shape (no user)."},
        {R"({"user":{"id":1,"email":"c@x"}})", "Backend returned an unexpected login shape (no tokens)."},
    };
    for (const auto& s : shapes) {
        // Copied into a string that the handler captures by value, because the handler stays
        // installed after this pass of the loop ends.
        std::string answer = s.answer;
        backend.on("POST", "/auth/login", [answer](const HttpRequest&) { return FakeResponse::of(200, answer); });
        // The user reads first that they are not signed in and what to check; the backend's part after.
        const std::string said = fails("user_sign_in", {{"email", "c@x"}, {"password", "p"}});
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the text begins with this sentence.
        EXPECT_EQ(said.rfind("The server at 127.0.0.1:" + std::to_string(backend.port()) + " accepted the sign-in but ",
                             0),
                  0u)
            << said;
        EXPECT_NE(said.find("so you are not signed in — check the server address, or try again later (" +
                            std::string(s.text) + ")"),
                  std::string::npos)
            << said;
    }
    // The signed-in session survived every failure.
    EXPECT_EQ(ok("user_current")["user"]["id"], "7");
}

TEST_F(Account, MalformedAnswersNeverLeakTokens) {
    // The id is a boolean, so the answer is valid JSON of the wrong shape. The token beside it
    // shows whether the error text quotes any of the body.
    backend.on("POST", "/auth/login", [](const HttpRequest&) {
        return FakeResponse::of(200, R"({"user":{"id":true,"email":"c@x"},"tokens":{"access_token":"leak-me-1"}})");
    });
    std::string text = fails("user_sign_in", {{"email", "c@x"}, {"password", "p"}});
    EXPECT_EQ(text.rfind("The server at 127.0.0.1:" + std::to_string(backend.port()) +
                             " answered with something other than the expected data",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("leak-me-1"), std::string::npos);

    backend.on("POST", "/auth/login", [](const HttpRequest&) {
        FakeResponse r = FakeResponse::of(200, "<!doctype html><p>proxy login</p>");
        r.headers = {{"content-type", "text/html"}};
        return r;
    });
    // A web page in place of the answer: the server named, none of the page shown.
    const std::string page = fails("user_sign_in", {{"email", "c@x"}, {"password", "p"}});
    EXPECT_NE(page.find("answered with something other than the expected data"), std::string::npos) << page;
    EXPECT_EQ(page.find("proxy login"), std::string::npos) << page;
}

TEST_F(Account, SignUpShapes) {
    // Both answers claim twofa_required, yet sign-up reports the missing user or tokens: the flag
    // does not turn a sign-up into a two-factor step.
    struct {
        const char* answer;
        const char* text;
    } cases[] = {
        {R"({"twofa_required":true,"challenge":"c"})", "Signup returned no user."},
        {R"({"twofa_required":true,"user":{"id":1,"email":"d@x"}})", "Signup returned no tokens."},
    };
    for (const auto& c : cases) {
        std::string answer = c.answer;
        backend.on("POST", "/auth/signup", [answer](const HttpRequest&) { return FakeResponse::of(200, answer); });
        EXPECT_EQ(fails("user_sign_up", {{"email", "d@x"}, {"password", "password1"}}), c.text);
    }
    // An access token alone is enough to sign up; the missing refresh token leaves no entry of
    // that name in the file.
    backend.on("POST", "/auth/signup", [](const HttpRequest&) {
        return FakeResponse::of(200, R"({"user":{"id":1,"email":"d@x"},"tokens":{"access_token":"only-access"}})");
    });
    ok("user_sign_up", {{"email", "d@x"}, {"password", "password1"}, {"displayName", " Dee "}});
    EXPECT_EQ(backend.requests_to("/auth/signup").back().body,
              R"({"email":"d@x","password":"password1","display_name":"Dee"})");
    EXPECT_EQ(file_text().find("refresh_token"), std::string::npos);
}

TEST_F(Account, SimulatedSessionsOnlyForExactlyOne) {
    // Set after SetUp has cleared it, so the commands read the variable when they run and not once
    // at the start.
    setenv("VORN_DEV_SIM", "1", 1);
    auto a = ok("user_sign_in", {{"email", "mary-jane..o_neil-@x"}, {"password", "p"}});
    auto b = ok("user_sign_up", {{"email", "ßen@x"}, {"password", "12345678"}});
    EXPECT_TRUE(backend.requests().empty());
    // Each separator becomes one blank and runs are not merged: the two dots give two blanks and
    // the last hyphen leaves one at the end. The first letter of each word is raised.
    EXPECT_EQ(a["session"]["user"]["display_name"], "Mary Jane  O Neil ");
    // The capital of ß is the two letters SS, so the name grows by one letter; a mapping from one
    // character to one could not give this.
    EXPECT_EQ(b["user"]["display_name"], "SSen");
    EXPECT_EQ(b["source"], "simulated");
    EXPECT_EQ(b["user"]["email_verified"], true);
    EXPECT_EQ(b["user"]["twofa_enabled"], false);
    EXPECT_NE(a["session"]["user"]["id"], b["user"]["id"]);
    EXPECT_EQ(b["user"]["id"].get<std::string>().rfind("sim_user_", 0), 0u);
    // The prefix sim_user_ is 9 characters long, and 36 more follow it.
    EXPECT_EQ(b["user"]["id"].get<std::string>().size(), 9u + 36u);
    // A simulated session has no access token, so nothing could be sent as a bearer header.
    EXPECT_FALSE(user::current_access_token());
    EXPECT_EQ(user::display_name_from_email("élodie@x"), "Élodie");
    // What needs the backend says so plainly instead of failing against an address never meant.
    for (const auto& [cmd, args] :
         std::vector<std::pair<std::string, nlohmann::json>>{{"user_two_factor_start", nlohmann::json::object()},
                                                             {"user_two_factor_enable", {{"code", "123456"}}},
                                                             {"user_two_factor_disable", {{"password", "p"}}},
                                                             {"user_test_connection", nlohmann::json::object()}})
        EXPECT_EQ(fails(cmd, args), "Not available in a local session") << cmd;
    EXPECT_TRUE(backend.requests().empty());

    // Blanks around the digit or another word do not switch the simulation on. Each of the three
    // values sends a real login, which fails because zz@x was never added; the count below proves
    // that the requests went out.
    for (const char* v : {" 1", "1 ", "true"}) {
        setenv("VORN_DEV_SIM", v, 1);
        fails("user_sign_in", {{"email", "zz@x"}, {"password", "p"}});
    }
    EXPECT_EQ(backend.count("/auth/login"), 3u);
}

TEST_F(Account, TwoFactorSignIn) {
    // The last flag turns two-factor on for this user, so a right password brings a challenge
    // instead of a session.
    backend.add_user({"9", "e@x", "pw-e", std::nullopt, true, true});
    auto first = ok("user_sign_in", {{"email", "e@x "}, {"password", "pw-e"}});
    EXPECT_FALSE(first.contains("session"));
    EXPECT_FALSE(first.contains("enrolling"));
    EXPECT_EQ(first["email"], "e@x");
    EXPECT_EQ(first["method"], "email");
    std::string challenge = first["challenge"];
    EXPECT_TRUE(ok("user_current").is_null());  // nothing stored yet

    // A wrong code does not use up the challenge: the next call sends the same one with the right
    // code and signs in.
    EXPECT_EQ(fails("user_sign_in_two_factor", {{"challenge", challenge}, {"code", "000000"}}),
              "That code is not right.");
    auto done = ok("user_sign_in_two_factor", {{"challenge", challenge}, {"code", " 123456 "}});
    EXPECT_EQ(done.size(), 1u);  // enrolled_now false is left out
    EXPECT_EQ(done["session"]["user"]["twofa_enabled"], true);
    // The blanks around the code are gone from the request.
    EXPECT_EQ(backend.requests_to("/auth/login/2fa").back().body,
              R"({"challenge":")" + challenge + R"(","code":"123456"})");

    // The two-factor answer shapes, from a backend that asks again or enrols.
    backend.on("POST", "/auth/login", [](const HttpRequest&) {
        return FakeResponse::of(200, R"({"twofa_required":true,"twofa_enrolling":true,"user":{"id":1,"email":"e"},)"
                                     R"("tokens":{"access_token":"t"}})");
    });
    // Enrolling wins over the user and tokens in the same answer: no session comes back. The
    // address is the one typed, not the backend's "e", and there is no challenge member because
    // none was sent.
    EXPECT_EQ(ok("user_sign_in", {{"email", "e@x"}, {"password", "pw-e"}}),
              Json({{"email", "e@x"}, {"enrolling", true}}));
    backend.on("POST", "/auth/login/2fa", [](const HttpRequest&) {
        return FakeResponse::of(200, R"({"twofa_required":true,"twofa_enrolled_now":true,"user":{"id":2,"email":"e"},)"
                                     R"("tokens":{"access_token":"t2"}})");
    });
    // At the second step twofa_required is ignored once user and tokens are there, and the sign-in
    // completes with enrolled_now.
    auto enrolled = ok("user_sign_in_two_factor", {{"challenge", " c "}, {"code", "1"}});
    EXPECT_EQ(enrolled["enrolled_now"], true);
    // The challenge goes back exactly as received, blanks included, although one of blanks alone
    // is refused before sending.
    EXPECT_EQ(backend.requests_to("/auth/login/2fa").back().body, R"({"challenge":" c ","code":"1"})");
    backend.on("POST", "/auth/login/2fa",
               [](const HttpRequest&) { return FakeResponse::of(200, R"({"tokens":{"access_token":"t"}})"); });
    EXPECT_EQ(fails("user_sign_in_two_factor", {{"challenge", "c"}, {"code", "1"}}),
              "2FA succeeded but the backend returned no user.");
}

TEST_F(Account, FlagCommandsChangeTheStoredUser) {
    sign_up("f@x", "pw-f-long");
    EXPECT_TRUE(ok("user_two_factor_start").is_null());
    EXPECT_TRUE(ok("user_verify_email_resend").is_null());
    // Taken after the two commands that answer null, to compare with the file once a flag has
    // changed.
    std::string before = file_text();
    EXPECT_EQ(backend.requests_to("/auth/2fa/start").at(0).body, "{}");
    EXPECT_EQ(*backend.requests_to("/auth/2fa/start").at(0).header("authorization"),
              "Bearer " + *backend.latest_access_token("f@x"));

    auto on = ok("user_two_factor_enable", {{"code", " 123456"}});
    EXPECT_EQ(on["user"]["twofa_enabled"], true);
    EXPECT_EQ(backend.requests_to("/auth/2fa/enable").at(0).body, R"({"code":"123456"})");
    EXPECT_NE(file_text(), before);
    auto verified = ok("user_verify_email_code", {{"code", "123456"}});
    EXPECT_EQ(verified["user"]["email_verified"], true);
    // Verifying the address keeps the two-factor flag set just before, so each command changes its
    // own flag and leaves the other.
    EXPECT_EQ(verified["user"]["twofa_enabled"], true);
    EXPECT_EQ(fails("user_two_factor_disable", {{"password", "wrong"}}), "Password is not right.");
    auto off = ok("user_two_factor_disable", {{"password", "pw-f-long"}});
    EXPECT_EQ(off["user"]["twofa_enabled"], false);
    // What the commands answered is what a new process reads.
    user::reset_session_state_for_tests();
    // With the memory cleared, this answer can come only from the file, so it proves that the last
    // change was written there.
    EXPECT_EQ(ok("user_current"), off);

    // A success without a JSON body changes nothing.
    backend.on("POST", "/auth/2fa/enable", [](const HttpRequest&) { return FakeResponse::of(204, ""); });
    EXPECT_NE(
        fails("user_two_factor_enable", {{"code", "1"}}).find("(Server responded but the body wasn't valid JSON.)"),
        std::string::npos);
    // The flag was off before the call, so a bare success status must not be taken as proof that
    // it is now on.
    EXPECT_EQ(ok("user_current")["user"]["twofa_enabled"], false);
}

TEST_F(Account, ATwoFactorPolicyRefusalCarriesItsKind) {
    sign_up("p@x", "pw-p-long");
    ok("user_two_factor_enable", {{"code", "123456"}});
    struct {
        // The second row has only a code word as its error: the text becomes the general sentence
        // for 403, but the kind is still found. The third is a 403 for another reason and gets an
        // empty kind.
        FakeResponse answer;
        std::string text;  // as the other account failures read
        const char* kind;
    } cases[] = {
        {FakeResponse::error(403, "Two-factor sign-in is required by policy."),
         "Two-factor sign-in is required by policy.", "twofa_required_by_policy"},
        {FakeResponse::of(403, R"({"error":"twofa_required_by_policy"})"),
         "The server at 127.0.0.1:" + std::to_string(backend.port()) +
             " refused the request (error 403) — your account may not be allowed to do this; "
             "sign out and sign in again, or ask the backend's administrator.",
         "twofa_required_by_policy"},
        {FakeResponse::error(403, "Password is not right."), "Password is not right.", ""},
    };
    for (const auto& c : cases) {
        // Capturing by reference works here because the call ends within this pass, and the next
        // pass installs a new handler.
        backend.on("POST", "/auth/2fa/disable", [&](const HttpRequest&) { return c.answer; });
        auto r = call("user_two_factor_disable", {{"password", "pw-p-long"}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.kind, c.kind) << c.text;
    }
    EXPECT_EQ(ok("user_current")["user"]["twofa_enabled"], true);
    // The words in another command's refusal are only words.
    backend.on("POST", "/auth/2fa/enable", [](const HttpRequest&) {
        return FakeResponse::error(403, "Two-factor sign-in is required by policy.");
    });
    // The same sentence that gave a kind for the disable command gives none here, so the kind
    // depends on the command as well as the words.
    EXPECT_EQ(call("user_two_factor_enable", {{"code", "1"}}).kind, "");
}

TEST_F(Account, ExpiredAccessTokenIsRefreshedOnceAndRetried) {
    sign_up("g@x", "pw-g-long");
    // Read before the tokens expire, because the refresh replaces it and the request body must be
    // compared with the old one.
    auto old_refresh = backend.latest_refresh_token("g@x");
    backend.expire_access_tokens();
    auto s = ok("user_two_factor_enable", {{"code", "123456"}});
    EXPECT_EQ(s["user"]["twofa_enabled"], true);
    auto sends = backend.requests_to("/auth/2fa/enable");
    // The first send meets the expired token and the second follows the refresh. The count is
    // asserted first because the next lines index both.
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].body, sends[1].body);
    EXPECT_EQ(*sends[1].header("authorization"), "Bearer " + *backend.latest_access_token("g@x"));
    auto refresh = backend.requests_to("/auth/refresh");
    ASSERT_EQ(refresh.size(), 1u);
    // The refresh goes out without the expired access token; the refresh token in its body is the
    // whole proof.
    EXPECT_EQ(refresh[0].header("authorization"), nullptr);
    EXPECT_EQ(refresh[0].body, R"({"refresh":")" + *old_refresh + R"("})");
    EXPECT_EQ(user::current_access_token(), backend.latest_access_token("g@x"));

    // The rotated tokens are in the file: a new process uses them without another refresh.
    user::reset_session_state_for_tests();
    ok("user_current");
    // Empties the request log, so the count of zero below speaks for the new process alone.
    backend.clear_log();
    ok("user_two_factor_start");
    EXPECT_EQ(backend.count("/auth/refresh"), 0u);
}

TEST_F(Account, RetryRuleEdges) {
    // No session: sent without a token; the 401 finds no refresh token.
    EXPECT_EQ(fails("user_two_factor_start"),
              "Your sign-in has expired. Please sign out and sign in again to continue.");
    EXPECT_EQ(backend.requests_to("/auth/2fa/start").at(0).header("authorization"), nullptr);
    EXPECT_EQ(backend.count("/auth/refresh"), 0u);

    sign_up("h@x", "pw-h-long");
    // Two 401s: one refresh, and the second 401's sentence.
    backend.on("POST", "/auth/verify-email/resend",
               [](const HttpRequest&) { return FakeResponse::error(401, "Session expired"); });
    EXPECT_EQ(fails("user_verify_email_resend"),
              "Your sign-in has expired. Please sign out and sign in again to continue.");
    // The request is sent, refused, refreshed and sent once more; a second 401 ends it, so a
    // backend that always refuses cannot cause a loop.
    EXPECT_EQ(backend.count("/auth/verify-email/resend"), 2u);
    EXPECT_EQ(backend.count("/auth/refresh"), 1u);

    // Other refusals are final at once.
    for (int status : {403, 500}) {
        // Counts are per pass, so the log is emptied before each status.
        backend.clear_log();
        backend.on("POST", "/auth/2fa/start",
                   [status](const HttpRequest&) { return FakeResponse::error(status, "no"); });
        // A 403 shows the backend's own words alone, while a 500 puts them in brackets after a
        // sentence that names the server.
        EXPECT_EQ(fails("user_two_factor_start"),
                  status == 403 ? std::string("no")
                                : "Server error 500 at 127.0.0.1:" + std::to_string(backend.port()) +
                                      " — the server has a problem; try again in a while. (no)");
        EXPECT_EQ(backend.count("/auth/2fa/start"), 1u);
        EXPECT_EQ(backend.count("/auth/refresh"), 0u);
    }

    // A refresh that is itself refused: its sentence, and the session unchanged.
    backend.clear_log();
    auto token = user::current_access_token();
    backend.on("POST", "/auth/2fa/start", [](const HttpRequest&) { return FakeResponse::of(401, ""); });
    backend.on("POST", "/auth/refresh", [](const HttpRequest&) { return FakeResponse::of(401, "Unauthorized"); });
    EXPECT_EQ(fails("user_two_factor_start"),
              "Your sign-in has expired. Please sign out and sign in again to continue.");
    // A refused refresh does not sign the user out: the old token stays in place.
    EXPECT_EQ(user::current_access_token(), token);
}

TEST_F(Account, ConcurrentRejectionsShareOneRefresh) {
    sign_up("k@x", "pw-k-long");
    backend.expire_access_tokens();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Six requests start with the same expired token, so several can be refused before the first
    // refresh ends.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            // Counted in an atomic because the threads run together; the total is checked after
            // the joins.
            if (!call("user_two_factor_start").ok) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(backend.count("/auth/refresh"), 1u);  // rotating tokens: a second refresh would be refused
}

using namespace std::string_literals;

namespace {
// Holds the refresh answer until the test lets it go.
struct Gate {
    // Guards both flags. They are set once and not cleared, so a Gate serves one hold: after
    // release, later callers pass straight through.
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, open = false;
    // Reports its arrival before it sleeps. Both sides wait on a flag and not on the bare signal,
    // so it does not matter which thread comes first.
    void enter_and_wait() {
        std::unique_lock lk(mu);
        entered = true;
        cv.notify_all();
        cv.wait(lk, [&] { return open; });
    }
    void wait_entered() {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return entered; });
    }
    void release() {
        std::lock_guard lk(mu);
        open = true;
        cv.notify_all();
    }
};
}  // namespace

TEST_F(Account, ARefreshEndingAfterTheAccountChangedStoresNothing) {
    sign_up("m@x", "pw-m-long");
    backend.expire_access_tokens();
    Gate gate;
    // The handler refers to the local gate. That holds because the gate is released and the
    // command's thread joined before the test returns.
    backend.on("POST", "/auth/refresh", [&](const HttpRequest&) {
        gate.enter_and_wait();
        return FakeResponse::of(200, R"({"tokens":{"access_token":"old-user-new","refresh_token":"old-user-ref"}})");
    });
    std::string answer;
    std::thread t([&] { answer = call("user_two_factor_start").text; });
    // From here the first account's refresh has reached the backend, so the change of account
    // below falls in the middle of it.
    gate.wait_entered();
    // Signing out and signing up must finish while the refresh is still held. If they waited for
    // it the test would hang, because the gate opens only afterwards.
    ok("user_sign_out");
    sign_up("n@x", "pw-n-long");
    auto mine = user::current_access_token();
    std::string file = file_text();
    gate.release();
    t.join();
    // The held answer carried tokens for m@x. Neither the memory nor the file of n@x may have
    // taken them.
    EXPECT_EQ(user::current_access_token(), mine);
    EXPECT_EQ(file_text(), file);
    EXPECT_EQ(ok("user_current")["user"]["email"], "n@x");
}

TEST_F(Account, ARefreshEndingAfterSignOutIsDroppedButTheRequestIsRepeated) {
    sign_up("p@x", "pw-p-long");
    backend.expire_access_tokens();
    Gate gate;
    backend.on("POST", "/auth/refresh", [&](const HttpRequest&) {
        gate.enter_and_wait();
        return FakeResponse::of(200, R"({"tokens":{"access_token":"after-out"}})");
    });
    std::thread t([&] { call("user_verify_email_resend"); });
    gate.wait_entered();
    ok("user_sign_out");
    gate.release();
    t.join();
    EXPECT_FALSE(user::current_access_token());
    // Writing the late tokens would have brought back the file that signing out removed.
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    auto sends = backend.requests_to("/auth/verify-email/resend");
    ASSERT_EQ(sends.size(), 2u);
    // The new token is used for the one repeat of the waiting request even though it is not
    // stored.
    EXPECT_EQ(*sends[1].header("authorization"), "Bearer after-out");
}

TEST_F(Account, ConnectionTest) {
    // The trailing slash comes back unchanged in the answer, yet the request is found under
    // "/health", so joining base and path does not double the slash.
    setenv("VORN_API_BASE", (backend.base() + "/").c_str(), 1);
    EXPECT_EQ(ok("user_test_connection"), backend.base() + "/");
    EXPECT_EQ(backend.requests_to("/health").at(0).header("authorization"), nullptr);
    sign_up("q@x", "pw-q-long");
    backend.expire_access_tokens();
    // Answers 401 to any request with a token and 204 without one, so the failure below also shows
    // that a signed-in test sends its token.
    backend.on("GET", "/health", [](const HttpRequest& rq) {
        return rq.header("authorization") ? FakeResponse::error(401, "invalid token") : FakeResponse::of(204, "");
    });
    // No refresh here: the expired token gives its sentence.
    EXPECT_EQ(fails("user_test_connection"),
              "Your sign-in has expired. Please sign out and sign in again to continue.");
    EXPECT_EQ(backend.count("/auth/refresh"), 0u);
}

TEST_F(Account, ARefreshWithoutANewRefreshTokenKeepsTheOldOne) {
    sign_up("r@x", "pw-r-long");
    auto refresh = *backend.latest_refresh_token("r@x");
    backend.expire_access_tokens();
    backend.on("POST", "/auth/refresh", [](const HttpRequest&) {
        return FakeResponse::of(200, R"({"tokens":{"access_token":"fresh-access-only"}})");
    });
    // Accepts the new access token alone, so the command succeeds only if its repeat uses what the
    // refresh returned.
    backend.on("POST", "/auth/2fa/start", [](const HttpRequest& rq) {
        auto auth = rq.header("authorization");
        return auth && *auth == "Bearer fresh-access-only" ? FakeResponse::of(200, "{}") : FakeResponse::of(401, "");
    });
    ok("user_two_factor_start");
    EXPECT_EQ(user::current_access_token(), "fresh-access-only");
    // A new process still holds the old refresh token.
    user::reset_session_state_for_tests();
    ok("user_current");
    // Refuses every token from now on, which forces the next command into a refresh and so reveals
    // the refresh token it holds.
    backend.on("POST", "/auth/2fa/start", [](const HttpRequest&) { return FakeResponse::of(401, ""); });
    fails("user_two_factor_start");
    // The last refresh was sent by the new process and carries the token from sign-up, so the
    // answer without a refresh token did not erase it.
    EXPECT_EQ(backend.requests_to("/auth/refresh").back().body, R"({"refresh":")" + refresh + R"("})");
}

TEST_F(Account, AnAnswerForAnAccountNoLongerSignedInChangesNothing) {
    sign_up("s@x", "pw-s-long");
    // While the request for s@x runs, t@x signs in.
    backend.on("POST", "/auth/2fa/enable", [&](const HttpRequest&) {
        user::Session other;
        other.user = user::User{"t", "t@x", "T", std::nullopt, true, false, false};
        other.access_token = "t-access";
        other.refresh_token = "t-refresh";
        other.source = "live";
        user::store_session(handle, other);
        return FakeResponse::of(200, "{}");
    });
    EXPECT_EQ(fails("user_two_factor_enable", {{"code", "1"}}), "No active session.");
    // The session is now that of t@x, whose flag started off; the success meant for s@x must not
    // turn it on.
    EXPECT_EQ(ok("user_current")["user"]["twofa_enabled"], false);

    // A 401 meant for s@x neither refreshes nor retries with t@x's tokens.
    user::reset_session_state_for_tests();
    sign_up("u@x", "pw-u-long");
    backend.clear_log();
    backend.on("POST", "/auth/2fa/start", [&](const HttpRequest&) {
        user::Session other;
        other.user = user::User{"v", "v@x", "V", std::nullopt, true, false, false};
        other.access_token = "v-access";
        other.refresh_token = "v-refresh";
        other.source = "live";
        user::store_session(handle, other);
        return FakeResponse::error(401, "Invalid or expired token");
    });
    EXPECT_EQ(fails("user_two_factor_start"),
              "Your sign-in has expired. Please sign out and sign in again to continue.");
    // Refreshing here would spend the refresh token of v@x for a request that belonged to u@x.
    EXPECT_EQ(backend.count("/auth/refresh"), 0u);
    EXPECT_EQ(backend.count("/auth/2fa/start"), 1u);
}

TEST_F(Account, HostileLoginAnswersGiveASentence) {
    const std::string deep(200000, '[');
    // The answers in turn: deep but complete nesting, nesting that is never closed, bytes that are
    // not UTF-8, a raw zero byte inside a string, a challenge of the wrong type, and 3 MiB of
    // blanks before an empty object. The zero byte needs the explicit length of 16, because a
    // plain C string would end there.
    std::string answers[] = {
        R"({"extra":)" + deep + std::string(200000, ']') +
            R"(,"user":{"id":1,"email":"w@x"},"tokens":{"access_token":"a"}})",
        R"({"user":)" + deep,
        std::string("{\"user\":{\"id\":\"\xff\xfe\",\"email\":\"w@x\"}}"),
        std::string("{\"method\":\"a\0b\"}", 16),
        R"({"twofa_required":true,"challenge":{"x":1}})",
        std::string(3 << 20, ' ') + "{}",
    };
    for (const auto& a : answers) {
        backend.on("POST", "/auth/login", [a](const HttpRequest&) { return FakeResponse::of(200, a); });
        auto r = call("user_sign_in", {{"email", "w@x"}, {"password", "p"}});
        // Success is allowed as well; what counts is that a failure gives one of two known
        // sentences. The output is cut to 300 characters because an answer can run to megabytes.
        if (!r.ok) {
            EXPECT_TRUE(r.text.find("(Server responded but the body wasn't valid JSON.)") != std::string::npos ||
                        r.text.find("(Backend returned an unexpected login shape") != std::string::npos)
                << r.text.substr(0, 300);
        }
    }
    // The first one is well-formed (a deep unknown member is skipped); the last is {} after blanks.
    EXPECT_EQ(ok("user_current")["user"]["email"], "w@x");
}

namespace {
// A login answer the fake would give, for routes a test holds back.
const char* kLateLogin = R"({"user":{"id":5,"email":"late@x"},"tokens":{"access_token":"late-token"}})";
}  // namespace

TEST_F(Account, ACancelledWaitStopsItsRequestAndNeverSignsIn) {
    // Bounded, so that a cancel that failed to stop the request shows as a time-out text.
    api::set_timeouts({std::chrono::seconds(20), std::chrono::seconds(20)});
    // The three commands that can create a session, each with the route on which its request is
    // held.
    struct {
        const char* cmd;
        const char* path;
        Json args;
    } cases[] = {
        {"user_sign_in", "/auth/login", {{"email", "late@x"}, {"password", "pw"}}},
        {"user_sign_up", "/auth/signup", {{"email", "late@x"}, {"password", "password1"}}},
        {"user_sign_in_two_factor", "/auth/login/2fa", {{"challenge", "ch"}, {"code", "123456"}}},
    };
    for (const auto& c : cases) {
        // Shared with the handler, because a cancelled command returns while the backend thread
        // still waits inside the gate; a local one could be gone before that thread wakes.
        auto gate = std::make_shared<Gate>();
        backend.on("POST", c.path, [gate](const HttpRequest&) {
            gate->enter_and_wait();
            return FakeResponse::of(200, kLateLogin);
        });
        // Starts as a success, so the check below fails unless the command really put a refusal in
        // its place.
        app::Reply answer{true, ""};
        std::thread t([&] { answer = call(c.cmd, c.args); });
        // Cancelling earlier could find no wait to stop, and the command would then run on into
        // the closed gate.
        gate->wait_entered();
        EXPECT_TRUE(ok("user_cancel_wait").is_null());
        t.join();  // before the backend answers: the request was stopped
        // Lets the backend thread leave its handler; the login it now returns comes too late to
        // sign anyone in.
        gate->release();
        EXPECT_FALSE(answer.ok) << c.cmd;
        EXPECT_EQ(answer.text, "Cancelled — nothing was changed.") << c.cmd;
        EXPECT_FALSE(user::current_access_token()) << c.cmd;
        EXPECT_FALSE(std::filesystem::exists(session_file())) << c.cmd;
        EXPECT_TRUE(ok("user_current").is_null()) << c.cmd;
    }
    // A cancel covers the waits of its time only: the next sign-in goes through.
    backend.on("POST", "/auth/login", [](const HttpRequest&) { return FakeResponse::of(200, kLateLogin); });
    EXPECT_EQ(ok("user_sign_in", {{"email", "late@x"}, {"password", "pw"}})["session"]["user"]["email"], "late@x");
    EXPECT_EQ(user::current_access_token(), std::optional<std::string>("late-token"));
    // Puts the time-outs back to their default value, so the 20 second bound does not carry over
    // into later tests.
    api::set_timeouts({});
}

TEST_F(Account, ACancelledSettingsWaitKeepsTheSessionAsItWas) {
    sign_up("q@x", "pw-q-long");
    std::string file = file_text();
    // Shared for the same reason as in the sign-in test: the command ends before the handler does.
    auto gate = std::make_shared<Gate>();
    backend.on("POST", "/auth/2fa/enable", [gate](const HttpRequest&) {
        gate->enter_and_wait();
        return FakeResponse::of(200, "{}");
    });
    app::Reply answer{true, ""};
    std::thread t([&] { answer = call("user_two_factor_enable", {{"code", "123456"}}); });
    gate->wait_entered();
    ok("user_cancel_wait");
    // Joining before the release proves that the cancel itself ended the command, since the
    // backend has not answered yet.
    t.join();
    gate->release();
    EXPECT_EQ(answer.text, "Cancelled — nothing was changed.");
    EXPECT_EQ(ok("user_current")["user"]["twofa_enabled"], false);  // still signed in, flag as it was
    // The file is the same byte for byte, so a cancelled change does not even write the old state
    // again.
    EXPECT_EQ(file_text(), file);
}

TEST_F(Account, ARefreshRunsToItsEndWhenItsWaitIsCancelled) {
    // The backend may have rotated the refresh token already: the new pair must not be lost.
    sign_up("r@x", "pw-r-long");
    backend.expire_access_tokens();
    // A local gate is enough here: the command stays until the refresh has been answered, so the
    // handler has left the gate by the time of the join.
    Gate gate;
    backend.on("POST", "/auth/refresh", [&](const HttpRequest&) {
        gate.enter_and_wait();
        return FakeResponse::of(200, R"({"tokens":{"access_token":"rotated","refresh_token":"rotated-ref"}})");
    });
    std::string answer;
    std::thread t([&] { answer = call("user_two_factor_start").text; });
    gate.wait_entered();
    ok("user_cancel_wait");
    // The release comes before the join, the reverse of the cancel tests above: the cancel does
    // not stop a refresh, so joining first would wait for ever on the closed gate.
    gate.release();
    t.join();
    EXPECT_EQ(answer, "Cancelled — nothing was changed.");
    // The caller is told of the cancel, yet the new tokens are stored, so the next command can use
    // them.
    EXPECT_EQ(user::current_access_token(), std::optional<std::string>("rotated"));
    EXPECT_EQ(backend.count("/auth/2fa/start"), 1u);  // not repeated after the cancel
}
