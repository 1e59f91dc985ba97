#pragma once
// Token refresh and the one authorised retry after HTTP 401.
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "json/fields.hpp"
#include "platform/app_handle.hpp"
#include "user/session.hpp"

namespace vorn::user {

// Exchanges the session's refresh token for new tokens, stores them (unless the account changed
// meanwhile) and answers the new access token. Concurrent refreshes of one token share one request.
Result<std::string, api::ApiError> refresh_session_tokens(AppHandle& app);

// After a 401 for a request sent with `used`: the access token to send again, or none when the
// signed-in account changed since the request was sent (its first outcome then stands).
std::optional<Result<std::string, api::ApiError>> refresh_after_rejection(AppHandle& app, const TokenSnapshot& used);

// The reader of a record type T for read_json.
template <class T>
auto decoder() {
    return [](std::string_view text) { return json::from_json<T>(text); };
}

// The authorised-retry rule: `send(token)` once with the current token; after a 401 one refresh
// and one more send with the new token. `generation` receives the account the request was for.
template <class T, class Send>
Result<T, api::ApiError> with_authorization(AppHandle& app, Send&& send, std::uint64_t* generation = nullptr) {
    TokenSnapshot snap = token_snapshot();
    if (generation) *generation = snap.generation;
    Result<T, api::ApiError> first = send(snap.access_token);
    if (first.ok() || !first.error().is_status(401)) return first;
    auto fresh = refresh_after_rejection(app, snap);
    if (!fresh) return first;
    if (!fresh->ok()) return Err{std::move(*fresh).error()};
    return send(std::optional<std::string>(std::move(*fresh).value()));
}

// The rule applied to one GET of a path under the base URL, read as T.
template <class T>
Result<T, api::ApiError> authorized_request(AppHandle& app, std::string_view path) {
    std::string p(path);
    return with_authorization<T>(app, [&](const std::optional<std::string>& token) {
        return api::get_json<T>(p, token, decoder<T>());
    });
}

}  // namespace vorn::user
