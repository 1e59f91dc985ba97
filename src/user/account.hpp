#pragma once
// The account commands: sign-in, sign-up, two-factor sign-in and enrolment, e-mail
// verification, and the connection test.
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "user/records.hpp"

namespace vorn::user {

// The failure of an account command that the page tells apart: its sentence as the other
// commands give it, and its kind (docs/ipc.md).
struct AccountError {
    enum class Kind { Other, TwoFactorRequiredByPolicy };
    std::string text;
    Kind kind = Kind::Other;

    AccountError(std::string t, Kind k = Kind::Other) : text(std::move(t)), kind(k) {}
};
inline const std::string& error_text(const AccountError& e) { return e.text; }
inline std::string_view error_kind(const AccountError& e) {
    return e.kind == AccountError::Kind::TwoFactorRequiredByPolicy ? "twofa_required_by_policy" : "";
}

// Whether sign-in and sign-up make local sessions without a backend (VORN_DEV_SIM is "1").
bool local_sessions_only();

Session build_session(const BackendUser& u, const TokenPair& t);
Session simulated_session(const std::string& trimmed_email);
// The simulated session's display name made from an address ("ann.lee@x" gives "Ann Lee").
std::string display_name_from_email(const std::string& email);

Result<SignInResult> user_sign_in(AppHandle& app, const std::string& email, const std::string& password);
Result<Session> user_sign_up(AppHandle& app, const std::string& email, const std::string& password,
                             const std::optional<std::string>& display_name);
Result<TwoFactorSignInResult> user_sign_in_two_factor(AppHandle& app, const std::string& challenge,
                                                      const std::string& code);
Result<Unit> user_two_factor_start(AppHandle& app);
Result<Session> user_two_factor_enable(AppHandle& app, const std::string& code);
// Refused by the backend's policy: kind TwoFactorRequiredByPolicy.
Result<Session, AccountError> user_two_factor_disable(AppHandle& app, const std::string& password);
Result<Unit> user_verify_email_resend(AppHandle& app);
Result<Session> user_verify_email_code(AppHandle& app, const std::string& code);
Result<std::string> user_test_connection();

}  // namespace vorn::user
