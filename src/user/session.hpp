#pragma once
// The one signed-in session of the process and its file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "api/client.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "user/records.hpp"

namespace vorn::user {

// ---- the session file ----
// <data folder>/session.json; the folder is created on every call. None when there is no folder.
std::optional<std::filesystem::path> session_file_path(AppHandle& app);
// The file form: pretty JSON, tokens sealed as "protected:" + base64 (a token that cannot be
// sealed is left out).
std::string session_file_text(const Session& s);
// The file form read back; none when it is not a session. Protected tokens that cannot be
// unsealed are absent; plain tokens are taken as they are.
std::optional<Session> parse_session_file(std::string_view text);
// Writes the whole file readable by this user only, never through a link, replacing it in one
// rename so that a reader sees the old or the new text.
Result<Unit> write_file(const std::filesystem::path& path, std::string_view bytes);
std::optional<Session> load_session(AppHandle& app);
void save_session(AppHandle& app, const Session& s);

// ---- process-wide state ----
// Makes `s` the signed-in session and writes the file; answers `s`.
Session store_session(AppHandle& app, Session s);

// One account command's wait on the backend, which `user_cancel_wait` gives up. While it lives,
// the thread's backend requests stop once it is cancelled, and what it would store is dropped:
// the check and the store happen under the session lock that the cancel takes too, so once the
// cancel has answered no wait that began before it changes the session.
class AccountWait {
public:
    AccountWait();
    bool cancelled() const;
    std::uint64_t mark() const { return mark_; }

private:
    std::uint64_t mark_;
    api::CancelScope scope_;
};
inline constexpr const char* kWaitCancelled = "Cancelled — nothing was changed.";
// store_session unless `wait` was cancelled (then none, and nothing changes).
std::optional<Session> store_session(AppHandle& app, Session s, const AccountWait& wait);
// Command: gives up every account request waiting on the backend.
Unit user_cancel_wait();
// A copy of the signed-in access token; none when nobody is signed in or there is no token.
std::optional<std::string> current_access_token();

// The token together with the generation of the signed-in account it belongs to: the
// generation changes whenever a session is stored or the user signs out.
struct TokenSnapshot {
    std::optional<std::string> access_token;
    std::uint64_t generation = 0;
};
TokenSnapshot token_snapshot();

// Commands.
std::optional<Session> user_current(AppHandle& app);
Unit user_sign_out(AppHandle& app);

// Changes one flag of the stored user if the account is still `generation`, saves the file and
// answers a copy; "No active session." otherwise.
enum class UserFlag { TwoFactorOn, TwoFactorOff, EmailVerified };
// A cancelled `wait` changes nothing and answers kWaitCancelled.
Result<Session> update_user_flag(AppHandle& app, UserFlag flag, std::uint64_t generation,
                                 const AccountWait* wait = nullptr);

// Token refresh internals (refresh.cpp): replace the tokens of the session when it is still the
// account of `generation` and still holds `refresh_used`; saves the file. False when dropped.
bool replace_tokens(AppHandle& app, std::uint64_t generation, const std::string& refresh_used,
                    const std::string& access, const std::optional<std::string>& refresh);
struct RefreshSnapshot {
    std::optional<std::string> refresh_token;
    std::optional<std::string> access_token;
    std::uint64_t generation = 0;
    bool has_session = false;
};
RefreshSnapshot refresh_snapshot();

// Tests: back to the state of a fresh process.
void reset_session_state_for_tests();

}  // namespace vorn::user
