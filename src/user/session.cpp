/*
 * Keeps the one signed-in session in memory and mirrors it to a file in the data directory, with
 * the tokens sealed. The first user_current loads the file; sign-in, sign-out, flag updates and
 * token refresh then change memory and file together under the lock of SESSION_STATE. Callers take
 * a snapshot with the generation number, do their network work without the lock, and hand the
 * number back, so that a late answer cannot touch another account. The sealing key is prepared
 * before the lock is taken. AccountWait uses a second counter in the same way for cancelled waits.
 */
#include "user/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "api/client.hpp"
#include "api/error.hpp"
#include "api/text.hpp"
#include "json/fields.hpp"
#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "platform/secret_store.hpp"

namespace vorn::user {

namespace fs = std::filesystem;

namespace {

// Marks a sealed token in the file; base64 follows it. Text without this prefix is taken by
// unprotect as a plain token.
constexpr std::string_view kProtected = "protected:";
constexpr std::size_t kSessionFileLimit = 1u << 20;

struct SessionStateCell {
    std::mutex mu;
    std::optional<Session> session;
    // Changes whenever another account (or none) becomes the signed-in one.
    std::uint64_t generation = 0;
    // Counts the user's cancels of account waits; raised under `mu`, read without it by the
    // HTTP client's progress checks.
    std::atomic<std::uint64_t> cancels{0};
};
// Tells "file not looked at yet" from "signed out": with loaded true and no session, user_current
// answers none without reading the file.
struct SessionLoadedCell {
    std::mutex mu;
    bool loaded = false;
};

// Lock order: SESSION_STATE, then SESSION_LOADED.
SessionStateCell SESSION_STATE;
SessionLoadedCell SESSION_LOADED;

// Called with SESSION_STATE held: error sentences never show the tokens we hold.
void publish_secrets() {
    std::vector<std::string> s;
    if (SESSION_STATE.session) {
        if (SESSION_STATE.session->access_token) s.push_back(*SESSION_STATE.session->access_token);
        if (SESSION_STATE.session->refresh_token) s.push_back(*SESSION_STATE.session->refresh_token);
    }
    api::set_known_secrets(std::move(s));
}

std::optional<std::string> protect(const std::string& token) {
    auto blob = platform::seal(token);
    // When sealing fails, the caller leaves the token out of the file, so it is never written
    // there in plain form.
    if (!blob) return std::nullopt;
    return std::string(kProtected) + platform::base64_encode(*blob);
}

std::optional<std::string> unprotect(const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    if (stored->rfind(kProtected, 0) != 0) return stored;
    auto blob = platform::base64_decode(std::string_view(*stored).substr(kProtected.size()));
    if (!blob) return std::nullopt;
    auto plain = platform::unseal(*blob);
    // Bytes that the conversion would change are not valid UTF-8 and are refused as a token.
    if (!plain || api::to_utf8_lossy(*plain) != *plain) return std::nullopt;
    return plain;
}

// Ignores trailing slashes only: "host/v1//" equals "host/v1", but "Host/v1" differs, as the rest
// is compared byte by byte.
bool same_api_base(std::string_view a, std::string_view b) {
    while (!a.empty() && a.back() == '/') a.remove_suffix(1);
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    return a == b;
}

// The caller holds SESSION_STATE.mu. A missing path or a failed write is ignored, and the session
// then lives on in memory for this run.
void write_session_file_locked(const std::optional<fs::path>& path, const std::string& text) {
    if (path) (void)write_file(*path, text);
}

}  // namespace

std::optional<fs::path> session_file_path(AppHandle&) {
    auto dir = platform::data_dir();
    if (!dir) return std::nullopt;
    (void)platform::ensure_private_dir(dir.value());
    return dir.value() / "session.json";
}

// Every caller here runs prepare_sealing() first, because two of them build this text, and so seal
// tokens, while holding the lock.
std::string session_file_text(const Session& s) {
    json::Writer w(true);
    w.begin_object();
    w.key("user");
    json::write_value(w, s.user);
    if (s.access_token)
        if (auto p = protect(*s.access_token)) {
            w.key("access_token");
            w.string(*p);
        }
    if (s.refresh_token)
        if (auto p = protect(*s.refresh_token)) {
            w.key("refresh_token");
            w.string(*p);
        }
    w.key("source");
    w.string(s.source);
    w.key("api_base");
    w.string(s.api_base);
    w.end_object();
    return w.take();
}

// Gives none for unreadable JSON or a missing required member. A token that cannot be unsealed is
// dropped by itself, and the rest of the session is kept.
std::optional<Session> parse_session_file(std::string_view text) {
    auto stored = json::from_json<StoredSession>(text);
    if (!stored) return std::nullopt;
    auto& st = stored.value();
    Session s;
    s.user = std::move(st.user);
    s.access_token = unprotect(st.access_token);
    s.refresh_token = unprotect(st.refresh_token);
    s.source = std::move(st.source);
    s.api_base = std::move(st.api_base);
    return s;
}

Result<Unit> write_file(const fs::path& path, std::string_view bytes) {
    auto written = platform::write_file_atomic(path, bytes, 0600);
    if (!written) return err(std::move(written).error().text);
    return Unit{};
}

std::optional<Session> load_session(AppHandle& app) {
    auto path = session_file_path(app);
    if (!path) return std::nullopt;
    auto text = platform::read_file_limited(*path, kSessionFileLimit);
    if (!text) return std::nullopt;
    return parse_session_file(text.value());
}

// Touches the file alone: the session in memory, the generation and the known secrets stay as they
// are.
void save_session(AppHandle& app, const Session& s) {
    platform::prepare_sealing();
    auto path = session_file_path(app);
    if (path) (void)write_file(*path, session_file_text(s));
}

namespace {

// Sealing and text building come before the lock; under it the cancel check, the new session and
// the file write form one step. Gives none, with nothing changed, when the wait was cancelled.
std::optional<Session> store_session_unless(AppHandle& app, Session s, const AccountWait* wait) {
    platform::prepare_sealing();
    std::string text = session_file_text(s);
    auto path = session_file_path(app);
    {
        std::lock_guard state(SESSION_STATE.mu);
        // user_cancel_wait raises the count under this same lock, so a cancel either comes before
        // this check and stops the store, or after the session is fully in place.
        if (wait && SESSION_STATE.cancels.load() != wait->mark()) return std::nullopt;
        SESSION_STATE.session = s;
        // Raised even when the same account signs in again, so results of older requests no longer
        // apply.
        ++SESSION_STATE.generation;
        {
            std::lock_guard loaded(SESSION_LOADED.mu);
            SESSION_LOADED.loaded = true;
        }
        // Written under the lock, so that a sign-out that follows is never undone by this write.
        write_session_file_locked(path, text);
        publish_secrets();
    }
    return s;
}

}  // namespace

// Without a wait there is no early return, so the optional always holds a session.
Session store_session(AppHandle& app, Session s) { return *store_session_unless(app, std::move(s), nullptr); }

std::optional<Session> store_session(AppHandle& app, Session s, const AccountWait& wait) {
    return store_session_unless(app, std::move(s), &wait);
}

// With a mark of 3, the next cancel makes the count 4 and the predicate turns true. The lambda
// copies the mark, so it does not depend on this object.
AccountWait::AccountWait()
    : mark_(SESSION_STATE.cancels.load()), scope_([m = mark_] { return SESSION_STATE.cancels.load() != m; }) {}

bool AccountWait::cancelled() const { return SESSION_STATE.cancels.load() != mark_; }

// Cancels all waits open now; one made afterwards starts from the new count and is unaffected.
Unit user_cancel_wait() {
    std::lock_guard state(SESSION_STATE.mu);
    SESSION_STATE.cancels.fetch_add(1);
    return Unit{};
}

std::optional<std::string> current_access_token() {
    std::lock_guard state(SESSION_STATE.mu);
    if (!SESSION_STATE.session) return std::nullopt;
    return SESSION_STATE.session->access_token;
}

// Token and generation are copied under one lock, so a later 401 can be matched to the account the
// token came from.
TokenSnapshot token_snapshot() {
    std::lock_guard state(SESSION_STATE.mu);
    TokenSnapshot t;
    t.generation = SESSION_STATE.generation;
    if (SESSION_STATE.session) t.access_token = SESSION_STATE.session->access_token;
    return t;
}

RefreshSnapshot refresh_snapshot() {
    std::lock_guard state(SESSION_STATE.mu);
    RefreshSnapshot r;
    r.generation = SESSION_STATE.generation;
    if (SESSION_STATE.session) {
        r.has_session = true;
        r.refresh_token = SESSION_STATE.session->refresh_token;
        r.access_token = SESSION_STATE.session->access_token;
    }
    return r;
}

std::optional<Session> user_current(AppHandle& app) {
    // The key may take a moment to fetch; never while the locks are held.
    if (auto p = session_file_path(app)) {
        std::error_code ec;
        if (fs::exists(*p, ec)) platform::prepare_sealing();
    }
    // Both locks stay held through the load, so two callers cannot both read the file.
    std::lock_guard state(SESSION_STATE.mu);
    std::lock_guard loaded(SESSION_LOADED.mu);
    if (SESSION_STATE.session) return SESSION_STATE.session;
    if (!SESSION_LOADED.loaded) {
        SESSION_STATE.session = load_session(app);
        // A session made against another backend keeps its tokens away from this one: the user is
        // signed out here, and the file stays for a start with that backend again.
        if (SESSION_STATE.session && !same_api_base(SESSION_STATE.session->api_base, api::api_base_url()))
            SESSION_STATE.session.reset();
        SESSION_LOADED.loaded = true;
        if (SESSION_STATE.session) ++SESSION_STATE.generation;
        publish_secrets();
        return SESSION_STATE.session;
    }
    return std::nullopt;
}

// Raising the generation makes a refresh or flag update still under way drop its result. Setting
// loaded keeps user_current from reading the file again, and unlinking under the lock cannot
// remove a file written by a later sign-in.
Unit user_sign_out(AppHandle& app) {
    std::lock_guard state(SESSION_STATE.mu);
    SESSION_STATE.session.reset();
    ++SESSION_STATE.generation;
    std::lock_guard loaded(SESSION_LOADED.mu);
    SESSION_LOADED.loaded = true;
    if (auto p = session_file_path(app)) ::unlink(p->c_str());
    publish_secrets();
    return Unit{};
}

// The generation must be the one the request was sent with. It is not raised here: the account
// stays the same, and other requests for it remain valid.
Result<Session> update_user_flag(AppHandle& app, UserFlag flag, std::uint64_t generation, const AccountWait* wait) {
    platform::prepare_sealing();
    auto path = session_file_path(app);
    std::lock_guard state(SESSION_STATE.mu);
    if (wait && SESSION_STATE.cancels.load() != wait->mark()) return err(kWaitCancelled);
    // A request made for an account that is no longer signed in changes nothing locally.
    if (!SESSION_STATE.session || SESSION_STATE.generation != generation) return err("No active session.");
    auto& u = SESSION_STATE.session->user;
    switch (flag) {
        case UserFlag::TwoFactorOn: u.twofa_enabled = true; break;
        case UserFlag::TwoFactorOff: u.twofa_enabled = false; break;
        case UserFlag::EmailVerified: u.email_verified = true; break;
    }
    Session copy = *SESSION_STATE.session;
    write_session_file_locked(path, session_file_text(copy));
    return copy;
}

// If two refreshes both used "r1" and the first stored "r2", the second finds "r2" where it
// expects "r1" and gets false, so the newer pair stays.
bool replace_tokens(AppHandle& app, std::uint64_t generation, const std::string& refresh_used,
                    const std::string& access, const std::optional<std::string>& refresh) {
    platform::prepare_sealing();
    auto path = session_file_path(app);
    std::lock_guard state(SESSION_STATE.mu);
    // Signed out, another account, or newer tokens already in place: these tokens are dropped.
    if (!SESSION_STATE.session || SESSION_STATE.generation != generation ||
        SESSION_STATE.session->refresh_token != refresh_used)
        return false;
    SESSION_STATE.session->access_token = access;
    // An answer without a refresh token leaves the old one in use.
    if (refresh) SESSION_STATE.session->refresh_token = *refresh;
    write_session_file_locked(path, session_file_text(*SESSION_STATE.session));
    publish_secrets();
    return true;
}

// Leaves the file and clears loaded, unlike user_sign_out, so the next user_current reads the file
// as after a fresh start.
void reset_session_state_for_tests() {
    std::lock_guard state(SESSION_STATE.mu);
    std::lock_guard loaded(SESSION_LOADED.mu);
    SESSION_STATE.session.reset();
    ++SESSION_STATE.generation;
    SESSION_LOADED.loaded = false;
    publish_secrets();
    platform::forget_sealing_key();
}

}  // namespace vorn::user
