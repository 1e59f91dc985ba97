#include <gtest/gtest.h>

#include <cstdlib>

#include "api/error.hpp"

using namespace vorn::api;

namespace {

struct Case {
    const char* name;
    ApiError error;
    std::string sentence;
};

}  // namespace

TEST(ApiErrorMessage, EveryVariantHasItsSentence) {
    setenv("VORN_API_BASE", "https://backend.example/api/v1/", 1);
    const std::string expired = R"({"error":{"message":"Token Expired, sign in"}})";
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
        {"403 not JSON", ApiError::status(403, "<html>no</html>"),
         "Forbidden — you aren't a collaborator on this event."},
        {"403 message", ApiError::status(403, R"({"error":{"message":"Not yours."}})"), "Not yours."},
        {"404 ignores the body", ApiError::status(404, R"({"error":{"message":"x"}})"),
         "Endpoint not found — the backend may not have this route deployed yet."},
        {"500 empty", ApiError::status(500, ""), "Backend error 500: "},
        {"422 error as string", ApiError::status(422, R"({"error":"bad"})"), R"(Backend error 422: {"error":"bad"})"},
        {"empty message kept", ApiError::status(409, R"({"error":{"message":""}})"), ""},
        {"number message ignored", ApiError::status(409, R"({"error":{"message":5}})"),
         R"(Backend error 409: {"error":{"message":5}})"},
        {"message variant", ApiError::message("No refresh token in session — sign in again."),
         "No refresh token in session — sign in again."},
        {"decode", ApiError::decode("http://h/x", "expected value at line 1 column 1", "oops"),
         "Server responded but the body wasn't valid JSON.\nURL: http://h/x\nParse error: expected value at line 1 "
         "column 1\nFirst chars of body:\noops"},
    };
    for (const auto& c : cases) EXPECT_EQ(api_error_message(c.error), c.sentence) << c.name;
    unsetenv("VORN_API_BASE");
}

TEST(ApiErrorMessage, DecodeShowsThreeHundredCharactersNotBytes) {
    std::string latin(1000, 'a');
    std::string greek;
    for (int i = 0; i < 400; ++i) greek += "λ";
    auto last_line = [](const std::string& s) { return s.substr(s.rfind('\n') + 1); };
    EXPECT_EQ(last_line(api_error_message(ApiError::decode("u", "e", latin))), std::string(300, 'a'));
    std::string cut = last_line(api_error_message(ApiError::decode("u", "e", greek)));
    EXPECT_EQ(cut.size(), 600u);  // 300 two-byte letters
}

TEST(ApiErrorMessage, TokensNeverReachASentence) {
    // Token members in a shown body are blanked, and tokens the account holds are scrubbed anywhere.
    auto decode = api_error_message(ApiError::decode(
        "u", "missing field `user`", R"({"tokens":{"access_token":"sekrit-a","refresh_token" : "sekrit-b"}})"));
    EXPECT_EQ(decode.find("sekrit"), std::string::npos) << decode;
    EXPECT_NE(decode.find(R"("access_token":"[redacted]")"), std::string::npos) << decode;

    set_known_secrets({"held-token-123"});
    EXPECT_EQ(api_error_message(ApiError::status(401, "bad token held-token-123\n")),
              "Not authenticated (bad token [redacted])");
    set_known_secrets({});
}

TEST(ApiErrorMessage, HelperRules) {
    EXPECT_EQ(first_line(std::string(500, 'x')), std::string(200, 'x'));
    EXPECT_EQ(first_line("\r\nrest"), "");
    EXPECT_EQ(first_line("a\rb"), "a\rb");
    EXPECT_EQ(first_line("one\r\ntwo"), "one");
    EXPECT_EQ(first_line(""), "");

    EXPECT_TRUE(is_auth_expired("INVALID TOKEN given"));
    EXPECT_TRUE(is_auth_expired("Session Expired"));
    EXPECT_TRUE(is_auth_expired("to\u212Aen expired"));  // Kelvin sign lowers to k
    EXPECT_FALSE(is_auth_expired("tokenexpired"));
    EXPECT_FALSE(is_auth_expired(""));

    EXPECT_EQ(error_body_message(R"({"error":{"message":" x "}} )"), " x ");
    EXPECT_FALSE(error_body_message(R"({"error":{"message":"x"}} trailing)"));
    EXPECT_FALSE(error_body_message(R"({"error":{}})"));
    EXPECT_FALSE(error_body_message(std::string(100000, '[')));  // hostile nesting is no JSON
}

// Only the backend's words can say it; everything above carries the answer as a kind.
TEST(ApiErrorMessage, ExpiredSignInIsReadFromTheBackendOnce) {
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
        if (api_error_message(e) == kSignInExpiredText) EXPECT_TRUE(says_sign_in_expired(e));
    }
}
