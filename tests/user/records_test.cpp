/*
 * Checks the JSON text that account requests, backend answers and stored sessions are turned into
 * and read from, with no backend and no files on disk. Request bodies and both session forms are
 * compared as exact strings, so member order, escaping and spacing are part of what is pinned.
 * Answers go through json::from_json, whose result holds either a record or an error text, and the
 * error wording is checked too. Session files go through parse_session_file, which gives a session
 * or nothing, without a reason.
 */
#include <gtest/gtest.h>

#include "json/fields.hpp"
#include "user/records.hpp"
#include "user/session.hpp"

using namespace vorn;
using namespace vorn::user;

TEST(WireFormat, RequestBodies) {
    EXPECT_EQ(json::to_compact(SignupRequest{"a@b", "pw", std::nullopt}), R"({"email":"a@b","password":"pw"})");
    // An absent display name leaves no member at all, not a null one; a present one is written as
    // display_name.
    EXPECT_EQ(json::to_compact(SignupRequest{"a@b", "pw", "Ann"}),
              R"({"email":"a@b","password":"pw","display_name":"Ann"})");
    // The spaces around the challenge must come out untouched, since the value is sent back as it
    // was received.
    EXPECT_EQ(json::to_compact(TwoFactorLoginRequest{" ch ", "1"}), R"({"challenge":" ch ","code":"1"})");
    EXPECT_EQ(json::to_compact(RefreshRequest{"r"}), R"({"refresh":"r"})");
}

TEST(WireFormat, LoginResponseReading) {
    auto empty = json::from_json<LoginResponse>("{}");
    ASSERT_TRUE(empty.ok());
    // Nothing in a login answer is required: missing flags read as false and missing records as
    // empty optionals.
    EXPECT_FALSE(empty->twofa_required || empty->twofa_enrolling || empty->twofa_enrolled_now);
    EXPECT_FALSE(empty->method || empty->challenge || empty->user || empty->tokens);

    // Unknown members are skipped however deeply they nest. A record may also come as an array
    // filled by position, so ["t"] gives a token pair whose access token is "t", and the numeric
    // id 42 is kept as the text "42".
    auto nested = json::from_json<LoginResponse>(
        R"({"extra":{"a":[[[{"b":[1,2,{"c":null}]}]]]},"user":{"id":42,"email":"e@x"},"tokens":["t"]})");
    ASSERT_TRUE(nested.ok()) << nested.error();
    EXPECT_EQ(nested->user->id.text, "42");
    EXPECT_EQ(nested->tokens->access_token, "t");

    struct {
        const char* body;
        const char* message;  // beginning of the reader's message; "" = reads
    } cases[] = {
        {R"({"twofa_required":null})", "invalid type: null, expected a boolean"},
        {R"({"user":{"id":-7,"email":"e"}})", ""},
        {R"({"user":{"id":"007","email":"e"}})", ""},
        {R"({"user":{"id":4.5,"email":"e"}})", ""},
        {R"({"user":{"id":null,"email":"e"}})", "data did not match any variant of untagged enum StringOrNumber"},
        {R"({"user":{"id":[1],"email":"e"}})", "data did not match any variant of untagged enum StringOrNumber"},
        {R"({"user":{"id":1}})", "missing field `email`"},
        {R"({"user":{"id":1,"email":"e"},"user":{"id":1,"email":"e"}})", "duplicate field `user`"},
        {R"({"tokens":{"access_token":"a","expires_in":1.5}})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"tokens":{"access_token":"a","expires_in":-1}})", "invalid value: integer `-1`, expected u64"},
        {R"({"tokens":{"access_token":"a","expires_in":null}})", ""},
        {R"({"tokens":"a"})", "invalid type: string \"a\", expected struct TokenPair"},
        {R"({"user":["1"]})", "invalid length 1, expected struct BackendUser with 6 elements"},
        {"5", "invalid type: integer `5`, expected struct LoginResponse"},
        {"{} {}", "trailing characters"},
    };
    for (const auto& c : cases) {
        auto r = json::from_json<LoginResponse>(c.body);
        if (!*c.message) {
            EXPECT_TRUE(r.ok()) << c.body << ": " << (r.ok() ? "" : r.error());
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << c.body << ": " << r.error();
        EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
    // Numeric ids keep their sign and fraction when they become text.
    EXPECT_EQ(json::from_json<LoginResponse>(R"({"user":{"id":-7,"email":"e"}})")->user->id.text, "-7");
    EXPECT_EQ(json::from_json<LoginResponse>(R"({"user":{"id":4.5,"email":"e"}})")->user->id.text, "4.5");
}

TEST(WireFormat, RefreshResponseNeedsTokens) {
    // Unlike a login answer, a refresh answer without a token pair is an error, and a pair holding
    // only a refresh token is refused as well.
    for (const char* body : {R"({"tokens":null})", "{}", R"({"tokens":{"refresh_token":"r"}})"}) {
        auto r = json::from_json<RefreshResponse>(body);
        EXPECT_FALSE(r.ok()) << body;
    }
    EXPECT_EQ(json::from_json<RefreshResponse>(R"({"tokens":{}})").error().rfind("missing field `access_token`", 0),
              0u);
    // The array form is accepted in principle, so an empty array fails on its length and not on
    // its type.
    EXPECT_EQ(json::from_json<RefreshResponse>("[]").error().rfind(
                  "invalid length 0, expected struct RefreshResponse with 1 element", 0),
              0u);
}

namespace {
// The quotes in the display name make the writers prove their escaping, and the missing avatar
// shows how an empty optional is written. The flag decides both the tokens and the source.
Session sample(bool tokens) {
    Session s;
    s.user = User{"u1", "ann@x.io", "Ann \"A\" Lee", std::nullopt, true, false, true};
    if (tokens) {
        s.access_token = "acc-secret";
        s.refresh_token = "ref-secret";
    }
    s.source = tokens ? "live" : "simulated";
    s.api_base = "https://b/api/v1";
    return s;
}
}  // namespace

TEST(SessionForms, PageFormNeverCarriesTokens) {
    // The sample does hold both tokens here, so their absence from the text comes from the writer.
    // The empty avatar is written as null.
    EXPECT_EQ(
        json::to_compact(sample(true)),
        R"({"user":{"id":"u1","email":"ann@x.io","display_name":"Ann \"A\" Lee","avatar_url":null,)"
        R"("signed_in":true,"email_verified":false,"twofa_enabled":true},"source":"live","api_base":"https://b/api/v1"})");
}

TEST(SessionForms, FileFormIsPrettyAndWithoutTokensWhenThereAreNone) {
    EXPECT_EQ(
        session_file_text(sample(false)),
        "{\n  \"user\": {\n    \"id\": \"u1\",\n    \"email\": \"ann@x.io\",\n    \"display_name\": \"Ann \\\"A\\\" "
        "Lee\",\n    \"avatar_url\": null,\n    \"signed_in\": true,\n    \"email_verified\": false,\n    "
        "\"twofa_enabled\": true\n  },\n  \"source\": \"simulated\",\n  \"api_base\": \"https://b/api/v1\"\n}");
    // Reading the text back must give an equal session, so nothing is lost when the tokens are
    // absent.
    auto back = parse_session_file(session_file_text(sample(false)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample(false));
}

TEST(SessionForms, FileReadingRules) {
    const std::string user = R"("user":{"id":"u","email":"e","display_name":"d","signed_in":true})";
    // Puts the rest behind a valid user member, which is why each piece passed in begins with a
    // comma.
    auto file = [&](const std::string& rest) { return "{" + user + rest + "}"; };
    auto ok = parse_session_file(file(R"(,"source":"x","api_base":"b","junk":[1,{"a":2}])"));
    ASSERT_TRUE(ok);
    // The two later flags and both tokens may be missing; the flags then read as false.
    EXPECT_FALSE(ok->user.email_verified || ok->user.twofa_enabled || ok->access_token || ok->refresh_token);
    EXPECT_TRUE(parse_session_file(" \n" + file(R"(,"source":"x","api_base":"b","access_token":null)") + "\n"));
    // A token without the "protected:" mark is taken as it stands.
    auto plain = parse_session_file(file(R"(,"access_token":"plain-a","source":"x","api_base":"b")"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->access_token, "plain-a");

    // Refused are empty text, a bare null, a missing user or source, text after the object, a null
    // source, a repeated member and a user without signed_in. One such fault drops the whole
    // session.
    for (std::string bad :
         {std::string(""), std::string("null"), file(R"(,"source":"x"})"), file(R"(,"api_base":"b")"),
          std::string(R"({"source":"x","api_base":"b"})"), file(R"(,"source":"x","api_base":"b"} x)"),
          file(R"(,"source":null,"api_base":"b")"), file(R"(,"source":"x","source":"y","api_base":"b")"),
          std::string(R"({"user":{"id":"u","email":"e","display_name":"d"},"source":"x","api_base":"b"})")})
        EXPECT_FALSE(parse_session_file(bad)) << bad;
}
