/*
 * Exercises the stored session through the account commands and through the functions beneath
 * them. Three pieces of state matter: the session file, the session in memory with its mark that
 * the file was already read, and the key that seals the tokens. save_session changes only the
 * file, while store_session changes memory as well. user_current is what loads the file, once, so
 * a test that wants it read again must first call reset_session_state_for_tests, which plays the
 * part of a new process.
 */
#include <sys/stat.h>

#include "account_env.hpp"
#include "api/client.hpp"
#include "platform/secret_store.hpp"
#include "user/records.hpp"

using namespace vorn;
using namespace vorn::user;
using vorn::test::AccountEnv;

namespace {
// Tokens are derived from the id, so a test can tell whose token it finds: "u1" gives "acc-u1" and
// "ref-u1".
Session live(const std::string& id) {
    Session s;
    s.user = User{id, id + "@x.io", id, std::nullopt, true, false, false};
    s.access_token = "acc-" + id;
    s.refresh_token = "ref-" + id;
    s.source = "live";
    s.api_base = api::api_base_url();  // the backend this run talks to
    return s;
}
mode_t mode_of(const std::filesystem::path& p) {
    // Zeroed first, so a path that cannot be examined yields mode 0, which matches none of the
    // expected modes.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Keeps the permission bits and drops the file type, so the result compares directly with 0600
    // or 0700.
    return st.st_mode & 0777;
}
}  // namespace

using SessionState = AccountEnv;

TEST_F(SessionState, NoFileAnswersNullAndIsNotReadAgain) {
    EXPECT_TRUE(ok("user_current").is_null());
    // Written after the first user_current found no file. That answer stands for the rest of the
    // process, so "late" stays unseen.
    save_session(handle, live("late"));
    EXPECT_TRUE(ok("user_current").is_null());
    EXPECT_FALSE(current_access_token());
}

TEST_F(SessionState, FileIsSealedPrivateAndReadOnceByUserCurrent) {
    save_session(handle, live("u1"));
    std::string text = file_text();
    // Neither token may appear in readable form; the access token's value starts with "protected:"
    // instead.
    EXPECT_EQ(text.find("acc-u1"), std::string::npos);
    EXPECT_EQ(text.find("ref-u1"), std::string::npos);
    EXPECT_NE(text.find("\"access_token\": \"protected:"), std::string::npos);
    EXPECT_EQ(mode_of(session_file()), 0600u);
    EXPECT_EQ(mode_of(root / "com.vornstudio.desktop" / "session.key"), 0600u);

    // A new process: the token is in memory only after the page asked who is signed in.
    reset_session_state_for_tests();
    EXPECT_FALSE(current_access_token());
    auto s = ok("user_current");
    EXPECT_EQ(s["user"]["id"], "u1");
    EXPECT_FALSE(s.contains("access_token"));
    EXPECT_FALSE(s.contains("refresh_token"));
    EXPECT_EQ(current_access_token(), "acc-u1");
    // The second call must give the same answer as the one that loaded the file.
    EXPECT_EQ(ok("user_current"), s);
}

TEST_F(SessionState, PlainTokensAreReadAndSealedOnTheNextSave) {
    std::filesystem::create_directories(session_file().parent_path());
    // Written by hand to get unsealed tokens on disk. The base has to be this run's own, or
    // user_current would answer as if nobody were signed in.
    std::ofstream(session_file()) << R"({"user":{"id":"p","email":"p@x","display_name":"P","signed_in":true},)"
                                     R"("access_token":"plain-acc","source":"live","api_base":")" +
                                         api::api_base_url() + R"(","extra":1})";
    ok("user_current");
    EXPECT_EQ(current_access_token(), "plain-acc");
    // The flag change rewrites the file: sealed, and without the unknown member.
    backend.on("POST", "/auth/verify-email/code",
               [](const vorn::test::HttpRequest&) { return vorn::test::FakeResponse::of(200, "{}"); });
    ok("user_verify_email_code", {{"code", "1"}});
    EXPECT_EQ(file_text().find("plain-acc"), std::string::npos);
    EXPECT_EQ(file_text().find("extra"), std::string::npos);
    EXPECT_NE(file_text().find("protected:"), std::string::npos);
}

TEST_F(SessionState, TokensSealedUnderAnotherKeyCountAsAbsent) {
    save_session(handle, live("u2"));
    // Another user's key: replace the key file and forget the one in memory.
    std::filesystem::remove(root / "com.vornstudio.desktop" / "session.key");
    // Removing the key file is not enough, because the key held in memory could still open the
    // tokens.
    platform::forget_sealing_key();
    reset_session_state_for_tests();
    auto s = ok("user_current");
    // Only the tokens are lost; the user is stored unsealed and still reads back.
    EXPECT_EQ(s["user"]["id"], "u2");
    EXPECT_FALSE(current_access_token());
}

TEST_F(SessionState, SealingRoundTripAndTamperRefusal) {
    auto blob = platform::seal("tok");
    ASSERT_TRUE(blob);
    EXPECT_EQ(platform::unseal(*blob), "tok");
    std::string bad = *blob;
    // Flipping one bit of the last byte is enough for unseal to refuse the whole blob.
    bad.back() ^= 1;
    EXPECT_FALSE(platform::unseal(bad));
    EXPECT_FALSE(platform::unseal("short"));
    // Two bytes make 16 bits, so three characters and one padding sign. Padding anywhere but at
    // the end is refused below.
    EXPECT_EQ(platform::base64_encode("ab"), "YWI=");
    EXPECT_EQ(platform::base64_decode("YWI="), "ab");
    EXPECT_FALSE(platform::base64_decode("YW=I"));
}

TEST_F(SessionState, SignOutDeletesAndCountsTheFileAsRead) {
    EXPECT_TRUE(ok("user_sign_out").is_null());  // nothing to sign out from
    save_session(handle, live("u3"));
    ok("user_current");
    EXPECT_TRUE(ok("user_sign_out").is_null());
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_FALSE(current_access_token());
    // This puts a file back on disk, but the sign-out has settled the state in memory, so it is
    // not picked up.
    save_session(handle, live("u4"));
    EXPECT_TRUE(ok("user_current").is_null());
}

TEST_F(SessionState, CopiesAreIndependentAndSimulatedHasNoToken) {
    Session s = live("u5");
    s.access_token.reset();
    // Sets memory and file together, so user_current answers u5 without a reset. A session may
    // lack an access token and still count as signed in, and its refresh token is still written.
    store_session(handle, s);
    EXPECT_FALSE(current_access_token());
    EXPECT_EQ(ok("user_current")["user"]["id"], "u5");
    EXPECT_EQ(file_text().find("access_token"), std::string::npos);
    EXPECT_NE(file_text().find("refresh_token"), std::string::npos);
}

TEST_F(SessionState, ASignOutIsNeverUndoneByARacingStore) {
    // Whatever the interleaving, the file afterwards matches the state in memory.
    for (int i = 0; i < 100; ++i) {
        // Both threads borrow the loop counter and the handle, so they are joined before the check
        // and before the next round.
        std::thread in([&] { store_session(handle, live("r" + std::to_string(i))); });
        std::thread out([&] { user_sign_out(handle); });
        in.join();
        out.join();
        // Two outcomes are valid: file and token both there when the store came last, or both gone
        // when the sign-out did. One without the other means the two calls mixed their steps.
        EXPECT_EQ(std::filesystem::exists(session_file()), current_access_token().has_value()) << i;
    }
}

TEST_F(SessionState, AStoredSessionOfAnotherBackendIsSignedOutAndKept) {
    // Its token must never be sent to the backend this run talks to.
    for (const std::string other : {"https://elsewhere.invalid/api/v1", "http://127.0.0.1:1/api/v1"}) {
        Session s = live("far");
        s.api_base = other;
        save_session(handle, s);
        // Needed in each round: once user_current has run, a null answer would otherwise say
        // nothing about the new file.
        reset_session_state_for_tests();
        EXPECT_TRUE(ok("user_current").is_null()) << other;
        EXPECT_FALSE(current_access_token()) << other;
        // The file is left in place, so a later run against that other backend can still use it.
        EXPECT_TRUE(std::filesystem::exists(session_file())) << other;
    }
    // The same base, written with a trailing slash, is the same backend.
    Session s = live("near");
    s.api_base += "/";
    save_session(handle, s);
    reset_session_state_for_tests();
    EXPECT_EQ(ok("user_current")["user"]["id"], "near");
    EXPECT_EQ(current_access_token(), "acc-near");
}

TEST_F(SessionState, TheDataFolderIsPrivate) {
    save_session(handle, live("m"));
    EXPECT_EQ(mode_of(root / "com.vornstudio.desktop"), 0700u);
    // One left open by an older version is closed on the next use.
    ::chmod((root / "com.vornstudio.desktop").c_str(), 0755);
    // A plain user_current is enough to bring the folder from 0755 back to 0700; no save is
    // needed.
    ok("user_current");
    EXPECT_EQ(mode_of(root / "com.vornstudio.desktop"), 0700u);
}
