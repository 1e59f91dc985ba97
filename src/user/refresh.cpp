#include "user/refresh.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "user/records.hpp"

namespace vorn::user {

namespace {

// A session without a refresh token cannot be renewed: it has expired as far as the user goes.
const char* const kNoRefreshToken = api::kSignInExpiredText;

struct Flight {
    std::uint64_t generation;
    std::string refresh_token;
    bool done = false;
    std::optional<Result<std::string, api::ApiError>> result;
    std::condition_variable cv;
};

std::mutex flight_mu;
std::shared_ptr<Flight> current_flight;

Result<std::string, api::ApiError> exchange(AppHandle& app, std::uint64_t generation, const std::string& refresh) {
    // Runs to its end even when the user gives up the wait it serves: the backend may already have
    // rotated the refresh token, and the new pair must not be lost.
    api::CancelScope not_cancelled([] { return false; });
    // Never a bearer token here, even when an access token is stored.
    auto r = api::post_json<RefreshResponse>("/auth/refresh", json::to_compact(RefreshRequest{refresh}), std::nullopt,
                                             decoder<RefreshResponse>());
    // The backend turning the refresh token away means the session is over, whatever its words
    // ("refresh token not recognised"): the user reads the one sentence for that everywhere.
    if (!r) {
        const auto* s = std::get_if<api::StatusFailure>(&r.error().v);
        if (s && (s->status == 400 || s->status == 401 || s->status == 403))
            return Err{api::ApiError::message(api::kSignInExpiredText)};
        return Err{std::move(r).error()};
    }
    TokenPair& t = r.value().tokens;
    replace_tokens(app, generation, refresh, t.access_token, t.refresh_token);
    return t.access_token;
}

// One refresh request per (account, refresh token) at a time; later callers wait for its outcome.
Result<std::string, api::ApiError> shared_refresh(AppHandle& app, std::uint64_t generation,
                                                  const std::string& refresh) {
    std::shared_ptr<Flight> mine;
    {
        std::unique_lock lk(flight_mu);
        if (current_flight && current_flight->generation == generation && current_flight->refresh_token == refresh) {
            auto f = current_flight;
            f->cv.wait(lk, [&] { return f->done; });
            return *f->result;
        }
        mine = std::make_shared<Flight>();
        mine->generation = generation;
        mine->refresh_token = refresh;
        current_flight = mine;
    }
    auto result = exchange(app, generation, refresh);
    {
        std::lock_guard lk(flight_mu);
        mine->result = result;
        mine->done = true;
        if (current_flight == mine) current_flight.reset();
    }
    mine->cv.notify_all();
    return result;
}

}  // namespace

Result<std::string, api::ApiError> refresh_session_tokens(AppHandle& app) {
    RefreshSnapshot s = refresh_snapshot();
    if (!s.refresh_token) return Err{api::ApiError::message(kNoRefreshToken)};
    return shared_refresh(app, s.generation, *s.refresh_token);
}

std::optional<Result<std::string, api::ApiError>> refresh_after_rejection(AppHandle& app, const TokenSnapshot& used) {
    RefreshSnapshot s = refresh_snapshot();
    if (s.generation != used.generation) return std::nullopt;
    // Another caller's refresh already replaced the rejected token.
    if (used.access_token && s.access_token && *s.access_token != *used.access_token)
        return Result<std::string, api::ApiError>(*s.access_token);
    if (!s.refresh_token) return Result<std::string, api::ApiError>(Err{api::ApiError::message(kNoRefreshToken)});
    return shared_refresh(app, s.generation, *s.refresh_token);
}

}  // namespace vorn::user
