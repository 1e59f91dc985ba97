/*
 * Carries out the account commands: sign-in, sign-up, the two-factor and email-code steps, and a
 * connection test. Credentials or codes are checked locally first, then posted to the backend; a
 * successful sign-in answer becomes a Session through build_session and is handed to
 * store_session, while a confirmed flag change goes through update_user_flag. With VORN_DEV_SIM
 * set to 1, password sign-in and sign-up skip the backend and store a simulated session instead.
 * Requests for a signed-in user go through authorized_post, which supplies the token. Once a
 * request returns, a cancelled AccountWait is reported ahead of whatever the backend answered.
 */
#include "user/account.hpp"

#include <clocale>
#include <cstdlib>
#include <cwctype>

#include "api/client.hpp"
#include "api/text.hpp"
#include "platform/ids.hpp"
#include "platform/utf8.hpp"
#include "user/refresh.hpp"
#include "user/session.hpp"

namespace vorn::user {

namespace {

// Read from the environment at each call. Only the exact text "1" turns simulation on; unset, "0"
// or "true" all leave it off.
bool dev_sim() {
    const char* v = std::getenv("VORN_DEV_SIM");
    return v && std::string_view(v) == "1";
}

constexpr const char* kLocalOnly = "Not available in a local session";

// A simulated session has no account at the backend to act on.
bool local_session(AppHandle& app) {
    auto s = user_current(app);
    // With no current session this is false, so a signed-out caller is not told that it is in a
    // local session but goes on to the request itself.
    return s && s->source == "simulated";
}

// Cuts at the first '@'. Without one, find gives npos and substr returns the whole string.
std::string local_part(const std::string& email) { return email.substr(0, email.find('@')); }

// Full upper case of one character: the unconditional multi-character mappings by table, the
// rest through the C.UTF-8 locale's simple mapping.
std::string upper(char32_t cp) {
    // These characters become more than one character in upper case, which towupper_l cannot
    // express because it returns a single one. The table therefore has to be searched before the
    // locale is asked: U+00DF gives "SS".
    struct Special {
        char32_t from;
        const char* to;
    };
    static const Special specials[] = {
        {0x00DF, "SS"},
        {0x0149, "\xCA\xBCN"},
        {0x01F0, "J\xCC\x8C"},
        {0xFB00, "FF"},
        {0xFB01, "FI"},
        {0xFB02, "FL"},
        {0xFB03, "FFI"},
        {0xFB04, "FFL"},
        {0xFB05, "ST"},
        {0xFB06, "ST"},
        {0x0587, "\xD4\xB5\xD5\x92"},
    };
    for (const auto& s : specials)
        if (s.from == cp) return s.to;
    char32_t up = cp;
    // ASCII needs no locale: 'j' is 0x6A, less 0x61 plus 0x41 gives 0x4A, 'J'.
    if (cp < 0x80) {
        if (cp >= 'a' && cp <= 'z') up = cp - 'a' + 'A';
    } else {
        // Created on the first non-ASCII character and kept for the life of the process. If the
        // locale cannot be created, the character is returned unchanged rather than failing the
        // name.
        static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (loc) up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    }
    std::string out;
    platform::utf8_append(out, up);
    return out;
}

// An absent name, an empty one and one of blanks alone all end up as nullopt, so the sign-up body
// never carries an empty display name.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string t = api::trim_unicode(*v);
    if (t.empty()) return std::nullopt;
    return t;
}

// The checks both sign-in and sign-up make first; the trimmed address on success.
Result<std::string> check_credentials(const std::string& email, const std::string& password) {
    std::string e = api::trim_unicode(email);
    // The password is only tested for emptiness and is never trimmed, since blanks in it may be
    // part of it. Callers must go on with the returned address, not with their own untrimmed
    // argument.
    if (e.empty() || password.empty()) return err("Email and password are required.");
    if (e.find('@') == std::string::npos) return err("That doesn't look like an email address.");
    return e;
}

// No token goes with these requests, as the user has no session yet. The error stays a full
// ApiError, and each caller turns it into text after its own check for cancellation.
Result<LoginResponse, api::ApiError> post_login(const char* path, std::string body) {
    return api::post_json<LoginResponse>(path, std::move(body), std::nullopt, decoder<LoginResponse>());
}

// POST of a body with the user's token under the retry rule; the answer must be JSON, unused.
// `failure`, when given, keeps the backend's answer of a failure for a caller that reads it.
Result<Unit> authorized_post(AppHandle& app, const char* path, const std::string& body,
                             std::uint64_t* generation = nullptr, std::optional<api::ApiError>* failure = nullptr) {
    AccountWait wait;
    auto r = with_authorization<AnyJson>(
        app,
        [&](const std::optional<std::string>& token) {
            return api::post_json<AnyJson>(path, body, token, decoder<AnyJson>());
        },
        generation);
    // Cancellation is looked at before the result, so a cancelled call leaves `failure` empty even
    // when the backend had refused it.
    if (wait.cancelled()) return err(kWaitCancelled);
    if (!r) {
        // Copied before the error is reduced to its message, because the message alone no longer
        // tells the caller which failure it was.
        if (failure) *failure = r.error();
        return err(api::api_error_message(r.error()));
    }
    return Unit{};
}

Result<Session> code_command(AppHandle& app, const char* path, const std::string& code, UserFlag flag) {
    std::string c = api::trim_unicode(code);
    if (c.empty()) return err("Enter the 6-digit code from your email.");
    // Declared ahead of the request so that the same wait spans both the request and the flag
    // update that receives it.
    AccountWait wait;
    std::uint64_t generation = 0;
    auto r = authorized_post(app, path, json::to_compact(CodeRequest{c}), &generation);
    if (!r) return Err{std::move(r).error()};
    // Reached only after the backend accepted the code, so a refused code leaves the stored flag
    // alone. `generation` is passed to the request by pointer first and used here afterwards; the
    // two calls cannot be swapped.
    return update_user_flag(app, flag, generation, &wait);
}

}  // namespace

std::string display_name_from_email(const std::string& email) {
    std::string local = local_part(email);
    std::string out;
    bool piece_start = true;
    std::size_t i = 0;
    while (i < local.size()) {
        char c = local[i];
        if (c == '.' || c == '_' || c == '-') {
            out += ' ';
            piece_start = true;
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = platform::utf8_decode(local, i, cp);
        if (len == 0) {
            // Not a character: kept as it is, never upper-cased.
            out += c;
            // The undecodable byte counts as the start of its piece, so a letter right after it
            // keeps its case. Stepping one byte keeps the loop moving, where adding the decoded
            // length of zero would not.
            piece_start = false;
            ++i;
            continue;
        }
        if (piece_start) {
            out += upper(cp);
            piece_start = false;
        } else {
            // Copies the original bytes of the whole character, so later letters keep the case the
            // address had.
            out.append(local, i, len);
        }
        i += len;
    }
    return out;
}

// The caller must have checked that both the user and the tokens are present. A missing display
// name falls back to the raw local part: "jane.doe" stays as it is here, while simulated_session
// would make it "Jane Doe".
Session build_session(const BackendUser& u, const TokenPair& t) {
    Session s;
    s.user.id = u.id.text;
    s.user.email = u.email;
    s.user.display_name = u.display_name ? *u.display_name : local_part(u.email);
    s.user.avatar_url = u.avatar_url;
    s.user.signed_in = true;
    s.user.email_verified = u.email_verified;
    s.user.twofa_enabled = u.twofa_enabled;
    s.access_token = t.access_token;
    s.refresh_token = t.refresh_token;
    s.source = "live";
    s.api_base = api::api_base_url();
    return s;
}

bool local_sessions_only() { return dev_sim(); }

Session simulated_session(const std::string& email) {
    Session s;
    // A new id at each call, so signing in twice with the same address gives two different
    // simulated users.
    s.user.id = "sim_user_" + platform::new_uuid_v4();
    s.user.email = email;
    s.user.display_name = display_name_from_email(email);
    s.user.signed_in = true;
    s.user.email_verified = true;
    s.user.twofa_enabled = false;
    // This exact text is what local_session compares against; changing it in one place only would
    // let simulated sessions reach the backend's two-factor calls.
    s.source = "simulated";
    s.api_base = api::api_base_url();
    return s;
}

Result<SignInResult> user_sign_in(AppHandle& app, const std::string& email, const std::string& password) {
    auto e = check_credentials(email, password);
    if (!e) return Err{std::move(e).error()};
    const std::string& addr = e.value();
    // The credential checks above still apply in simulation, so bad input gives the same errors
    // with or without a backend.
    if (dev_sim()) return SignInResult{store_session(app, simulated_session(addr)), {}, {}, {}, false};
    AccountWait wait;
    auto r = post_login("/auth/login", json::to_compact(LoginRequest{addr, password}));
    if (wait.cancelled()) return err(kWaitCancelled);
    if (!r) return err(api::api_error_message(r.error()));
    LoginResponse& lr = r.value();
    // Tested before the user and tokens, because this answer is a request for a second step and
    // not a finished sign-in. No session is stored; the challenge goes back to the caller, who
    // returns it through user_sign_in_two_factor.
    if (lr.twofa_required) return SignInResult{std::nullopt, lr.challenge, lr.method, addr, lr.twofa_enrolling};
    // Said as what it means for the user; the backend's part follows for whoever runs it.
    if (!lr.user)
        return err("The server at " + api::url_host(api::api_base_url()) +
                   " accepted the sign-in but did not say whose account it is, so you are not signed in — check the "
                   "server address, or try again later (Backend returned an unexpected login shape (no user).)");
    if (!lr.tokens)
        return err("The server at " + api::url_host(api::api_base_url()) +
                   " accepted the sign-in but gave no session for it, so you are not signed in — check the server "
                   "address, or try again later (Backend returned an unexpected login shape (no tokens).)");
    auto stored = store_session(app, build_session(*lr.user, *lr.tokens), wait);
    // An empty result means nothing was stored for this wait, so it is reported as cancelled and
    // not as a sign-in.
    if (!stored) return err(kWaitCancelled);
    return SignInResult{std::move(*stored), {}, {}, {}, false};
}

Result<Session> user_sign_up(AppHandle& app, const std::string& email, const std::string& password,
                             const std::optional<std::string>& display_name) {
    auto e = check_credentials(email, password);
    if (!e) return Err{std::move(e).error()};
    // Measured with api::utf8_length instead of size(), since the rule is stated in characters and
    // one UTF-8 character can take several bytes. It runs before the simulation branch, so
    // simulated sign-ups follow it too.
    if (api::utf8_length(password) < 8) return err("Password must be at least 8 characters.");
    const std::string& addr = e.value();
    if (dev_sim()) return store_session(app, simulated_session(addr));
    AccountWait wait;
    auto r = post_login("/auth/signup", json::to_compact(SignupRequest{addr, password, trimmed_or_none(display_name)}));
    if (wait.cancelled()) return err(kWaitCancelled);
    if (!r) return err(api::api_error_message(r.error()));
    LoginResponse& lr = r.value();
    if (!lr.user) return err("Signup returned no user.");
    if (!lr.tokens) return err("Signup returned no tokens.");
    auto stored = store_session(app, build_session(*lr.user, *lr.tokens), wait);
    if (!stored) return err(kWaitCancelled);
    return std::move(*stored);
}

Result<TwoFactorSignInResult> user_sign_in_two_factor(AppHandle& app, const std::string& challenge,
                                                      const std::string& code) {
    std::string c = api::trim_unicode(code);
    // Trimming serves only to detect a blank challenge; the request below sends the challenge
    // exactly as received, whereas the code is sent trimmed.
    if (api::trim_unicode(challenge).empty()) return err("Missing 2FA challenge — start sign-in again.");
    if (c.empty()) return err("Enter the 6-digit code we emailed you.");
    AccountWait wait;
    auto r = post_login("/auth/login/2fa", json::to_compact(TwoFactorLoginRequest{challenge, c}));
    if (wait.cancelled()) return err(kWaitCancelled);
    if (!r) return err(api::api_error_message(r.error()));
    LoginResponse& lr = r.value();
    if (!lr.user) return err("2FA succeeded but the backend returned no user.");
    if (!lr.tokens) return err("2FA succeeded but the backend returned no tokens.");
    auto stored = store_session(app, build_session(*lr.user, *lr.tokens), wait);
    if (!stored) return err(kWaitCancelled);
    return TwoFactorSignInResult{std::move(*stored), lr.twofa_enrolled_now};
}

Result<Unit> user_two_factor_start(AppHandle& app) {
    // Refused before any request, because a simulated session carries no tokens to authorize one.
    if (local_session(app)) return err(kLocalOnly);
    return authorized_post(app, "/auth/2fa/start", "{}");
}

Result<Session> user_two_factor_enable(AppHandle& app, const std::string& code) {
    if (local_session(app)) return err(kLocalOnly);
    return code_command(app, "/auth/2fa/enable", code, UserFlag::TwoFactorOn);
}

Result<Session> user_verify_email_code(AppHandle& app, const std::string& code) {
    return code_command(app, "/auth/verify-email/code", code, UserFlag::EmailVerified);
}

Result<Session, AccountError> user_two_factor_disable(AppHandle& app, const std::string& password) {
    if (password.empty()) return err("Re-enter your password to confirm.");
    if (local_session(app)) return err(kLocalOnly);
    AccountWait wait;
    std::uint64_t generation = 0;
    std::optional<api::ApiError> failure;
    auto r = authorized_post(app, "/auth/2fa/disable", json::to_compact(PasswordRequest{password}), &generation,
                             &failure);
    if (!r) {
        // `failure` is empty when the wait was cancelled, so that case is classed as Other. Only a
        // backend answer recognised as the policy refusal gets the distinct kind, which lets the
        // caller tell it apart without reading the message.
        const bool policy = failure && api::says_two_factor_required_by_policy(*failure);
        return Err{AccountError{std::move(r).error(),
                                policy ? AccountError::Kind::TwoFactorRequiredByPolicy : AccountError::Kind::Other}};
    }
    // The local flag is cleared only after the backend has agreed; a failure here is still
    // returned as an error although the request itself succeeded.
    auto updated = update_user_flag(app, UserFlag::TwoFactorOff, generation, &wait);
    if (!updated) return Err{AccountError{std::move(updated).error()}};
    return std::move(updated).value();
}

Result<Unit> user_verify_email_resend(AppHandle& app) {
    return authorized_post(app, "/auth/verify-email/resend", "{}");
}

Result<std::string> user_test_connection() {
    // Local sessions are for working without a backend: there is none to reach.
    if (dev_sim()) return err(kLocalOnly);
    auto r = api::health_check(current_access_token());
    if (!r) return err(api::api_error_message(r.error()));
    // On success the answer is the address that was reached, so the caller can show it.
    return api::api_base_url();
}

}  // namespace vorn::user
