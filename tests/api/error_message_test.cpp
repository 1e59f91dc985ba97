/*
 * Pins the wording that api_error_message gives for transport failures, I/O errors, HTTP statuses,
 * undecodable answers and ready-made messages. The tests build ApiError values through its factory
 * functions and compare the resulting sentence, so a change of wording has to be made here too.
 * The small text helpers behind the sentences are checked on their own, and two yes/no readers,
 * one for an expired sign-in and one for a two-factor policy, are run over tables of errors.
 * VORN_API_BASE and the list of known secrets are process-wide, so the tests that set them clear
 * them before they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/error.hpp"

using namespace vorn::api;

namespace {

// One table row: name is printed when the row fails, and sentence must match to the byte, dashes
// and closing stop included.
struct Case {
    const char* name;
    ApiError error;
    std::string sentence;
};

}  // namespace

TEST(ApiErrorMessage, EveryVariantHasItsSentence) {
    setenv("VORN_API_BASE", "https://backend.example/api/v1/", 1);
    const std::string expired = R"({"error":{"message":"Token Expired, sign in"}})";
    // The 401 rows fix an order: an expired sign-in wins over the backend's own words, then a JSON
    // message is given as it stands, and plain text is quoted by its first line. A body of blanks
    // alone counts as no text, but "\nUnauthorized" is not blank and its first line is empty,
    // hence the bare "()".
    std::vector<Case> cases = {
        {"timeout", ApiError::http(HttpFailure::Kind::Timeout, "x"),
         "Connection timed out — check your network or the backend status."},
        {"connect names the configured base", ApiError::http(HttpFailure::Kind::Connect, "refused"),
         "Couldn't reach https://backend.example/api/v1/ — backend not reachable from this network."},
        {"other", ApiError::http(HttpFailure::Kind::Other, "SSL certificate problem"),
         "Network error: SSL certificate problem"},
        {"io", ApiError::io_errno(28), "I/O error: No space left on device (os error 28)"},
        {"401 expired in capitals", ApiError::status(401, expired),
         "Your sign-in has expired. Please sign out and sign in again to continue."},
        {"401 other message", ApiError::status(401, R"({"error":{"message":"Account locked."}})"), "Account locked."},
        {"401 blanks", ApiError::status(401, " \n\t\n"), "Not authenticated — sign in and try again."},
        {"401 plain text", ApiError::status(401, "Unauthorized\nmore"), "Not authenticated (Unauthorized)"},
        {"401 leading line feed", ApiError::status(401, "\nUnauthorized"), "Not authenticated ()"},
        {"403 not JSON, of an event",
         ApiError::status(403, "Forbidden", "https://backend.example/api/v1/events/e/bridge/package"),
         "Forbidden — you aren't a collaborator on this event."},
        {"403 not JSON, no address known", ApiError::status(403, "Forbidden"),
         "Forbidden — you aren't a collaborator on this event."},
        {"403 not JSON, not about an event",
         ApiError::status(403, "Forbidden", "https://backend.example/api/v1/auth/login"),
         "The server at backend.example refused the request (error 403) — your account may not be allowed to do "
         "this; sign out and sign in again, or ask the backend's administrator."},
        {"403 a firewall's web page",
         ApiError::status(403, "<html>Blocked by policy</html>", "https://backend.example/api/v1/auth/login"),
         "The server at backend.example refused the request with a web page in place of its data (error 403) — a "
         "firewall or proxy on this network may be in the way; check the network, or the server address."},
        {"401 a web page",
         ApiError::status(401, "<!DOCTYPE html>\n<html>", "https://backend.example/api/v1/auth/login"),
         "The server at backend.example did not accept the sign-in and answered with a web page in place of its data "
         "(error 401) — sign out and sign in again; if it goes on, check the server address and the network."},
        {"503 JSON message", ApiError::status(503, R"({"error":{"message":"database unavailable"}})"),
         "Server error 503 at backend.example — the server has a problem; try again in a while. (database "
         "unavailable)"},
        {"422 JSON message", ApiError::status(422, R"({"error":{"message":"database unavailable"}})"),
         "The server at backend.example refused the request: database unavailable (error 422)."},
        {"400 JSON sentence", ApiError::status(400, R"({"error":{"message":"That code is not right."}})"),
         "That code is not right."},
        {"429 plain text", ApiError::status(429, "Too Many Requests"),
         "The server at backend.example has had too many requests from this computer (error 429) — wait a minute "
         "and try again."},
        {"403 message", ApiError::status(403, R"({"error":{"message":"Not yours."}})"), "Not yours."},
        {"404 ignores the body", ApiError::status(404, R"({"error":{"message":"x"}})"),
         "Endpoint not found — the backend may not have this route deployed yet."},
        {"500 empty", ApiError::status(500, ""),
         "Server error 500 at backend.example — the server has a problem; try again in a while."},
        {"503 plain words kept after", ApiError::status(503, "down for maintenance\nsoon", "http://127.0.0.1:8080/x"),
         "Server error 503 at 127.0.0.1:8080 — the server has a problem; try again in a while. (Backend error 503: "
         "down for maintenance)"},
        {"502 web page", ApiError::status(502, "<html><body>Bad gateway</body></html>", "https://files.example:8443/a"),
         "Server error 502 at files.example:8443 — the server has a problem; try again in a while."},
        {"500 broken JSON", ApiError::status(500, R"({"error": {"mess)"),
         "Server error 500 at backend.example — the server has a problem; try again in a while."},
        {"429 web page", ApiError::status(429, "<html>slow down</html>", "https://backend.example/api/v1/x"),
         "The server at backend.example has had too many requests from this computer (error 429) — wait a minute "
         "and try again."},
        {"connect to another server names it",
         [] {
             auto e = ApiError::http(HttpFailure::Kind::Connect, "refused");
             // http() is given only a kind and a text here, so the address is filled in on the
             // variant afterwards. Its host differs from the configured base, which switches the
             // sentence to naming files.example alone.
             std::get<HttpFailure>(e.v).url = "https://files.example/a.jpg";
             return e;
         }(),
         "Couldn't reach files.example — that server doesn't answer; check the network and try again."},
        {"422 error as string", ApiError::status(422, R"({"error":"bad"})"),
         "The server at backend.example refused the request (error 422)."},
        {"422 plain words kept after", ApiError::status(422, "bad date\nmore"),
         "The server at backend.example refused the request (error 422). (Backend error 422: bad date)"},
        // An empty message would be a failure told as nothing.
        {"empty message", ApiError::status(409, R"({"error":{"message":""}})"),
         "The server at backend.example refused the request (error 409)."},
        {"number message ignored", ApiError::status(409, R"({"error":{"message":5}})"),
         "The server at backend.example refused the request (error 409)."},
        {"message variant", ApiError::message("No refresh token in session — sign in again."),
         "No refresh token in session — sign in again."},
        {"decode names the server, not the body", ApiError::decode("http://h/x", "expected value at line 1", "oops"),
         "The server at h answered with something other than the expected data — check the server address in "
         "Settings, or try again in a while (Server responded but the body wasn't valid JSON.)"},
    };
    // A non-fatal check, so one wrong sentence doesn't hide the rows after it.
    for (const auto& c : cases) EXPECT_EQ(api_error_message(c.error), c.sentence) << c.name;
    // The environment outlives the test, and a base left behind could change what later tests in
    // the same process see.
    unsetenv("VORN_API_BASE");
}

TEST(ApiErrorMessage, TokensNeverReachASentence) {
    // Token members in a shown body are blanked, and tokens the account holds are scrubbed anywhere.
    auto decode = api_error_message(ApiError::decode(
        "u", "missing field `user`", R"({"tokens":{"access_token":"sekrit-a","refresh_token" : "sekrit-b"}})"));
    // Both token values start with sekrit, so one search covers the pair. The second has a space
    // before its colon, a spacing that a plain search for the name, quote and colon would miss.
    EXPECT_EQ(decode.find("sekrit"), std::string::npos) << decode;
    EXPECT_EQ(decode.find("access_token"), std::string::npos) << decode;

    set_known_secrets({"held-token-123"});
    // A plain 401 body is quoted by its first line, so a held token in it would be quoted too. The
    // token is replaced in place and the words around it stay.
    EXPECT_EQ(api_error_message(ApiError::status(401, "bad token held-token-123\n")),
              "Not authenticated (bad token [redacted])");
    // An empty list ends the scrubbing, so later tests aren't affected by this token.
    set_known_secrets({});
}

TEST(ApiErrorMessage, HelperRules) {
    // A line is cut at 200 characters, so the 500 here come back as 200.
    EXPECT_EQ(first_line(std::string(500, 'x')), std::string(200, 'x'));
    EXPECT_EQ(first_line("\r\nrest"), "");
    // A lone carriage return doesn't end a line; it is dropped only right before a line feed, as
    // the next check shows.
    EXPECT_EQ(first_line("a\rb"), "a\rb");
    EXPECT_EQ(first_line("one\r\ntwo"), "one");
    EXPECT_EQ(first_line(""), "");

    EXPECT_TRUE(is_auth_expired("INVALID TOKEN given"));
    EXPECT_TRUE(is_auth_expired("Session Expired"));
    // The Kelvin sign takes three bytes in UTF-8, so lowering only ASCII letters would leave this
    // text unmatched.
    EXPECT_TRUE(is_auth_expired("to\u212Aen expired"));  // Kelvin sign lowers to k
    // The space between the two words is part of the match.
    EXPECT_FALSE(is_auth_expired("tokenexpired"));
    EXPECT_FALSE(is_auth_expired(""));

    // The message comes back with its own blanks kept, and white space after the closing brace is
    // allowed. Other text after it, as in the next check, makes the whole body count as not JSON.
    EXPECT_EQ(error_body_message(R"({"error":{"message":" x "}} )"), " x ");
    EXPECT_FALSE(error_body_message(R"({"error":{"message":"x"}} trailing)"));
    EXPECT_FALSE(error_body_message(R"({"error":{}})"));
    // A parser that recurses once per bracket could run out of stack on 100000 of them, so the
    // helper has to come back empty instead of crashing.
    EXPECT_FALSE(error_body_message(std::string(100000, '[')));  // hostile nesting is no JSON
}

// Only the backend's words can say it; everything above carries the answer as a kind.
TEST(ApiErrorMessage, ExpiredSignInIsReadFromTheBackendOnce) {
    // The second value is the expected answer. The status matters as well as the words: "invalid
    // token" as plain text counts for 401 but not for 403, and the 404 row stays false even with a
    // JSON message that says expired.
    const std::vector<std::pair<ApiError, bool>> cases = {
        {ApiError::status(401, R"({"error":{"message":"Token Expired, sign in"}})"), true},
        {ApiError::status(401, "invalid token\nmore"), true},
        {ApiError::status(401, "Unauthorized"), false},
        {ApiError::status(403, R"({"error":{"message":"Session expired"}})"), true},
        {ApiError::status(403, "invalid token"), false},  // its sentence is the fixed one
        {ApiError::status(404, R"({"error":{"message":"token expired"}})"), false},
        {ApiError::status(500, "Token expired"), true},
        {ApiError::decode("http://h/x", "expected value", "missing bearer"), true},
        {ApiError::message("No refresh token in session — sign in again."), false},
        {ApiError::io("token expired"), false},
    };
    for (const auto& [e, expired] : cases) {
        EXPECT_EQ(says_sign_in_expired(e), expired) << api_error_message(e);
        // Wherever the sentence is the sign-in one, the kind says so too.
        if (api_error_message(e) == kSignInExpiredText) {
            // The rule is checked one way only. A 500 with "Token expired" is an expired sign-in
            // by kind, although its sentence is the one for a server in trouble.
            EXPECT_TRUE(says_sign_in_expired(e));
        }
    }
}

TEST(ApiErrorMessage, ATwoFactorPolicyRefusalIsReadFromTheBackendOnce) {
    // Matching ignores case and takes either the phrase "required by policy" or the code
    // twofa_required_by_policy; "required" alone is too little. The code is found even where error
    // is a plain string, a shape that yields no message in the sentence table, and where the body
    // isn't JSON.
    const std::vector<std::pair<ApiError, bool>> cases = {
        {ApiError::status(403, R"({"error":{"message":"Two-factor sign-in is REQUIRED BY policy."}})"), true},
        {ApiError::status(403, R"({"error":"twofa_required_by_policy"})"), true},
        {ApiError::status(400, "TWOFA_REQUIRED_BY_POLICY"), true},
        {ApiError::status(403, R"({"error":{"message":"Password is not right."}})"), false},
        {ApiError::status(403, "required"), false},
        // Not a refusal: a missing route, a server in trouble, words from no answer.
        {ApiError::status(404, "required by policy"), false},
        {ApiError::status(500, "required by policy"), false},
        {ApiError::decode("http://h/x", "expected value", "required by policy"), false},
        {ApiError::message("required by policy"), false},
    };
    for (const auto& [e, refused] : cases)
        EXPECT_EQ(says_two_factor_required_by_policy(e), refused) << api_error_message(e);
}
