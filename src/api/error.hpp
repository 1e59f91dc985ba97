#pragma once
// The one error type of the backend client and its mapping to the sentence the user sees.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::api {

// No response was obtained.
struct HttpFailure {
    enum class Kind { Timeout, Connect, Other, Stalled };
    Kind kind = Kind::Other;
    std::string description;  // one line, from the HTTP client
    std::string url;          // the address tried, when known: its server is the one named
};
// A file or stream failure; `description` is the system's text with " (os error N)".
struct IoFailure {
    std::string description;
    bool transfer = false;  // the connection broke off or stalled while the body was coming
    int code = 0;           // the system's error number; 0 when the failure has none
    bool stalled = false;   // the body stopped coming: nothing arrived for the stall limit
};
struct StatusFailure {
    std::uint16_t status = 0;
    std::string body;
    std::string url;  // the address that answered, when known
};
struct DecodeFailure {
    std::string url;
    std::string error;
    std::string body;
};
struct MessageFailure {
    std::string text;
};

struct ApiError {
    std::variant<HttpFailure, IoFailure, StatusFailure, DecodeFailure, MessageFailure> v;

    static ApiError http(HttpFailure::Kind k, std::string d) { return {HttpFailure{k, std::move(d), {}}}; }
    static ApiError io(std::string d) { return {IoFailure{std::move(d)}}; }
    static ApiError io_errno(int code);
    static ApiError status(std::uint16_t s, std::string body, std::string url = {}) {
        return {StatusFailure{s, std::move(body), std::move(url)}};
    }
    static ApiError decode(std::string url, std::string error, std::string body) {
        return {DecodeFailure{std::move(url), std::move(error), std::move(body)}};
    }
    static ApiError message(std::string t) { return {MessageFailure{std::move(t)}}; }

    bool is_status(std::uint16_t s) const {
        auto p = std::get_if<StatusFailure>(&v);
        return p && p->status == s;
    }
    // The server answered that the thing asked for is not there (404 or 410).
    bool is_gone() const { return is_status(404) || is_status(410); }
};

// What a stalled exchange says (the stall limit in seconds).
std::string stalled_text(std::chrono::seconds limit);

// The sentence for the user. Never fails; known secrets never reach it.
std::string api_error_message(const ApiError& e);
// The backend's own message in an error body: {"error":{"message":"..."}}.
std::optional<std::string> error_body_message(std::string_view body);
// The first line of a text (without "\n" or "\r\n"), at most 200 characters.
std::string first_line(std::string_view text);
// Whether a text says that the sign-in or its token has expired.
bool is_auth_expired(std::string_view text);
// The sentence of an expired sign-in.
inline constexpr const char* kSignInExpiredText =
    "Your sign-in has expired. Please sign out and sign in again to continue.";
// Whether the backend's answer in `e` says that the sign-in has expired. The backend tells it only
// in words; they are read here, once, and callers carry the answer as a kind.
bool says_sign_in_expired(const ApiError& e);
// Whether the backend refused because its policy requires two-factor sign-in ("… required by
// policy", {"error":"twofa_required_by_policy"}). Told only in words too; read here, once.
bool says_two_factor_required_by_policy(const ApiError& e);

// Replaces the values of token-named members ("access_token", "refresh_token", "refresh",
// "token") in a JSON-looking text, so that a body shown in an error never carries a token.
std::string redact_token_members(std::string_view body);
// Secrets currently held (the signed-in tokens) are scrubbed from every sentence; the account
// keeps this list up to date whenever its tokens change.
void set_known_secrets(std::vector<std::string> secrets);
std::string scrub_secrets(std::string text);

// The host (and port) of an address as the user may type it: "files.example.com",
// "127.0.0.1:8080"; the address itself when it has no host.
std::string url_host(std::string_view url);

// "Connection timed out" style text of an errno, with " (os error N)".
std::string os_error_text(int code);

}  // namespace vorn::api
