/*
 * Gives the account's data its C++ shapes, with field tables that say which JSON members must be
 * present. Request bodies go out through these tables; backend answers and the session file come
 * in through them. The page gets its form from the write_json functions, which choose their
 * members themselves. The session file is read as StoredSession first, because its tokens must be
 * unsealed before they can serve in a Session. Two types have hand-written codecs instead of
 * tables: an id that may be a string or a number, and a value that is skipped.
 */
#pragma once
// The account's records: the signed-in session and its user (page form without tokens), and the
// wire formats of the account endpoints.
#include <optional>
#include <string>

#include "json/fields.hpp"
#include "json/writer.hpp"

namespace vorn::user {

// Goes to both the page and the session file through one field table, so a member added to that
// table shows up in both.
struct User {
    std::string id;
    std::string email;
    std::string display_name;
    std::optional<std::string> avatar_url;
    bool signed_in = false;
    bool email_verified = false;
    bool twofa_enabled = false;
    bool operator==(const User&) const = default;
};

// The tokens here are in plain form, ready for requests. Either may be none: a stored token that
// cannot be unsealed is dropped while the session stays, and without a refresh token no refresh is
// sent.
struct Session {
    User user;
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::string source;
    std::string api_base;
    bool operator==(const Session&) const = default;
};

// The page form: `user`, `source`, `api_base`; the tokens never.
void write_json(json::Writer& w, const Session& s);

// ---- request bodies ----
struct LoginRequest {
    std::string email;
    std::string password;
};
struct SignupRequest {
    std::string email;
    std::string password;
    std::optional<std::string> display_name;  // left out when none
};
struct TwoFactorLoginRequest {
    std::string challenge;
    std::string code;
};
struct RefreshRequest {
    std::string refresh;
};
struct CodeRequest {
    std::string code;
};
struct PasswordRequest {
    std::string password;
};

// ---- answers ----
// The backend's user id: a JSON string as it is, or a number as its decimal text.
struct StringOrNumber {
    std::string text;
};

// An answer must carry id and email; the display name may be missing here, although User requires
// one.
struct BackendUser {
    StringOrNumber id;
    std::string email;
    std::optional<std::string> display_name;
    std::optional<std::string> avatar_url;
    bool email_verified = false;
    bool twofa_enabled = false;
};

struct TokenPair {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::uint64_t> expires_in;
};

// Every member may be absent, so even {} reads well, with all flags false and all optionals none.
// Code that uses an answer has to check for the members it needs.
struct LoginResponse {
    bool twofa_required = false;
    bool twofa_enrolling = false;
    bool twofa_enrolled_now = false;
    std::optional<std::string> method;
    std::optional<std::string> challenge;
    std::optional<BackendUser> user;
    std::optional<TokenPair> tokens;
};

struct RefreshResponse {
    TokenPair tokens;
};

// ---- command answers ----
struct SignInResult {
    // Nothing in the type ties the members together: whoever fills it decides which are set, and
    // write_json writes just those.
    std::optional<Session> session;
    std::optional<std::string> challenge;
    std::optional<std::string> method;
    std::optional<std::string> email;
    bool enrolling = false;
};
void write_json(json::Writer& w, const SignInResult& r);

struct TwoFactorSignInResult {
    Session session;
    bool enrolled_now = false;
};
void write_json(json::Writer& w, const TwoFactorSignInResult& r);

// The session file's members as read (tokens still in their stored form).
struct StoredSession {
    User user;
    // Either sealed, with the prefix that unprotect looks for, or plain text, which is accepted as
    // it stands.
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::string source;
    std::string api_base;
};

// ---- field tables ----
constexpr auto json_fields(json::Tag<User>) {
    using namespace json;
    // Only the defaulted members may be missing: a file without twofa_enabled reads as false,
    // while one without display_name is refused, and the whole stored session with it.
    return record("User", required("id", &User::id), required("email", &User::email),
                  required("display_name", &User::display_name), defaulted("avatar_url", &User::avatar_url),
                  required("signed_in", &User::signed_in), defaulted("email_verified", &User::email_verified),
                  defaulted("twofa_enabled", &User::twofa_enabled));
}
constexpr auto json_fields(json::Tag<StoredSession>) {
    using S = StoredSession;
    using namespace json;
    // The record is named "Session", not after the C++ type. A missing token is accepted; a
    // missing api_base is not, since user_current compares it with the current backend.
    return record("Session", required("user", &S::user), defaulted("access_token", &S::access_token),
                  defaulted("refresh_token", &S::refresh_token), required("source", &S::source),
                  required("api_base", &S::api_base));
}
constexpr auto json_fields(json::Tag<LoginRequest>) {
    using namespace json;
    return record("LoginRequest", required("email", &LoginRequest::email),
                  required("password", &LoginRequest::password));
}
constexpr auto json_fields(json::Tag<SignupRequest>) {
    using namespace json;
    return record("SignupRequest", required("email", &SignupRequest::email),
                  required("password", &SignupRequest::password),
                  defaulted("display_name", &SignupRequest::display_name).omit_none());
}
constexpr auto json_fields(json::Tag<TwoFactorLoginRequest>) {
    using namespace json;
    return record("TwoFactorLoginRequest", required("challenge", &TwoFactorLoginRequest::challenge),
                  required("code", &TwoFactorLoginRequest::code));
}
constexpr auto json_fields(json::Tag<RefreshRequest>) {
    using namespace json;
    return record("RefreshRequest", required("refresh", &RefreshRequest::refresh));
}
constexpr auto json_fields(json::Tag<CodeRequest>) {
    using namespace json;
    return record("CodeRequest", required("code", &CodeRequest::code));
}
constexpr auto json_fields(json::Tag<PasswordRequest>) {
    using namespace json;
    return record("PasswordRequest", required("password", &PasswordRequest::password));
}
constexpr auto json_fields(json::Tag<BackendUser>) {
    using B = BackendUser;
    using namespace json;
    return record("BackendUser", required("id", &B::id), required("email", &B::email),
                  defaulted("display_name", &B::display_name), defaulted("avatar_url", &B::avatar_url),
                  defaulted("email_verified", &B::email_verified), defaulted("twofa_enabled", &B::twofa_enabled));
}
constexpr auto json_fields(json::Tag<TokenPair>) {
    using namespace json;
    return record("TokenPair", required("access_token", &TokenPair::access_token),
                  defaulted("refresh_token", &TokenPair::refresh_token),
                  defaulted("expires_in", &TokenPair::expires_in));
}
constexpr auto json_fields(json::Tag<LoginResponse>) {
    using L = LoginResponse;
    using namespace json;
    return record("LoginResponse", defaulted("twofa_required", &L::twofa_required),
                  defaulted("twofa_enrolling", &L::twofa_enrolling),
                  defaulted("twofa_enrolled_now", &L::twofa_enrolled_now), defaulted("method", &L::method),
                  defaulted("challenge", &L::challenge), defaulted("user", &L::user), defaulted("tokens", &L::tokens));
}
constexpr auto json_fields(json::Tag<RefreshResponse>) {
    using namespace json;
    // Required here, unlike in LoginResponse, because the refresh code uses the pair without a
    // check of its own.
    return record("RefreshResponse", required("tokens", &RefreshResponse::tokens));
}

// Writes a string whatever the value was read from, so an id received as 42 goes out as "42".
void write_json(json::Writer& w, const StringOrNumber& v);

// Any one JSON value, not examined (answers whose content the account does not use).
struct AnyJson {};

}  // namespace vorn::user

namespace vorn::json {
// A field table describes an object, but this value is a bare string or number, so it needs its
// own codec.
template <>
struct Codec<user::StringOrNumber> {
    static std::string expected() { return "untagged enum StringOrNumber"; }
    static bool read(TextReader& r, user::StringOrNumber& out);
    static bool read_value(const nlohmann::json& v, user::StringOrNumber& out, std::string& err);
};
template <>
struct Codec<user::AnyJson> {
    static std::string expected() { return "any valid JSON value"; }
    // The value still has to be consumed, or the reader would stay in front of it.
    static bool read(TextReader& r, user::AnyJson&) { return r.skip_value(); }
    static bool read_value(const nlohmann::json&, user::AnyJson&, std::string&) { return true; }
};
}  // namespace vorn::json
