#pragma once
// The account commands: sign-in, sign-up, two-factor sign-in and enrolment, e-mail
// verification, and the connection test.
#include <optional>
#include <string>

#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "user/records.hpp"

namespace vorn::user {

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
Result<Session> user_two_factor_disable(AppHandle& app, const std::string& password);
Result<Unit> user_verify_email_resend(AppHandle& app);
Result<Session> user_verify_email_code(AppHandle& app, const std::string& code);
Result<std::string> user_test_connection();

}  // namespace vorn::user
