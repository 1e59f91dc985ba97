#pragma once
// The backend's HTTP client: base URL and joining, blocking exchanges on libcurl, JSON requests
// with an optional bearer token, the checks every JSON answer passes, and the health check.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/error.hpp"
#include "platform/result.hpp"

namespace vorn::api {

inline constexpr const char* kUserAgent = "vorn-studio-desktop/0.1";
// Largest JSON answer read into memory; a bigger one fails as unreadable.
inline constexpr std::size_t kJsonBodyLimit = 16u << 20;

// The built-in backend base URL (a build setting; its path is "/api/v1").
std::string builtin_api_base();
// VORN_API_BASE exactly as set when it is not blank, else the built-in base. Read on every call.
std::string api_base_url();
// An absolute "http://" / "https://" URL unchanged, else the base without trailing slashes
// joined with the path by exactly one "/".
std::string api_url(std::string_view path);

// Whether a URL (as api_url joins it) lies on the backend's own scheme, host and port: the only
// origin the bearer token is ever sent to.
bool on_backend_origin(std::string_view url);

// The two client time-outs: each bounds the wait for the response head and again each body read.
struct Timeouts {
    std::chrono::milliseconds json{30'000};
    std::chrono::milliseconds download{1'800'000};
};
Timeouts current_timeouts();
void set_timeouts(Timeouts t);  // tests shorten them

using Headers = std::vector<std::pair<std::string, std::string>>;  // names lower-cased

struct Response {
    std::uint16_t status = 0;
    std::string url;  // final URL, after redirects
    Headers headers;  // of the final response
    std::string body;
    bool body_failed = false;     // the body could not be read to its end
    bool body_too_large = false;  // it passed the in-memory limit
    bool body_stalled = false;    // nothing arrived for the exchange's stall limit
    std::string body_error;       // why, as a system text

    // The first header of that (lower-case) name.
    const std::string* header(std::string_view name) const;
};

// Receives the final response's body as it streams (downloads).
class BodySink {
public:
    virtual ~BodySink() = default;
    // The head of the final response has arrived; false stops the transfer.
    virtual bool head(const Response& head) = 0;
    // One read of the body (at most 64 KiB); false stops the transfer.
    virtual bool chunk(const char* data, std::size_t n) = 0;
    // About once a second while the exchange waits: how long since the last byte came (or since
    // the request went, before any).
    virtual void waiting(std::chrono::milliseconds) {}
};

struct Exchange {
    std::string method = "GET";        // "GET" or "POST"
    std::string url;                   // absolute
    std::optional<std::string> body;   // POST body, sent as application/json
    std::optional<std::string> token;  // bearer token; sent to the backend's own origin only
    Headers headers;                   // further request headers (values are ours, not the user's)
    bool accept_gzip = false;
    std::chrono::milliseconds timeout{30'000};
    std::size_t body_limit = kJsonBodyLimit;  // without a sink
    // An exchange over which nothing arrives for this long (the connection open, not one byte,
    // the head awaited or the body) stops as a stall; zero: no such limit. Whole seconds.
    std::chrono::seconds stall_limit{0};
};

// A wait the user may give up. While one is alive on a thread, every exchange that thread makes
// stops as soon as `cancelled()` answers true (checked before sending and at each progress tick of
// the transfer, connecting included), failing as `Http` with kCancelledDescription. Scopes nest;
// the innermost one is asked.
class CancelScope {
public:
    explicit CancelScope(std::function<bool()> cancelled);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

    // Whether the innermost scope of this thread asks to stop (false without one).
    static bool current_cancelled();

private:
    std::function<bool()> cancelled_;
    CancelScope* outer_;
};
inline constexpr const char* kCancelledDescription = "cancelled";

// One blocking exchange with its own handle. Fails with `Http` when no final response head
// arrived; a failure while reading the body is reported in the Response.
Result<Response, ApiError> perform(const Exchange& ex, BodySink* sink = nullptr);

// A JSON request (GET when `body` is none, else POST of that compact JSON text) to a path
// under the base URL; the answer is not yet checked.
Result<Response, ApiError> send_json(std::string_view path, const std::optional<std::string>& body,
                                     const std::optional<std::string>& token);

// The checks every JSON answer passes before decoding. Ok(body text) when the body may be decoded.
Result<std::string, ApiError> check_json_answer(const Response& r);
// A decoding failure of a checked body, as `Decode`.
ApiError decode_failure(const Response& r, std::string error);

// read_json: checks, then decodes with `decode(text) -> Result<T, std::string>`.
template <class T, class F>
Result<T, ApiError> read_json(const Response& r, F&& decode) {
    auto text = check_json_answer(r);
    if (!text) return Err{std::move(text).error()};
    auto v = decode(std::string_view(text.value()));
    if (!v) return Err{decode_failure(r, std::move(v).error())};
    return std::move(v).value();
}

template <class T, class F>
Result<T, ApiError> get_json(std::string_view path, const std::optional<std::string>& token, F&& decode) {
    auto r = send_json(path, std::nullopt, token);
    if (!r) return Err{std::move(r).error()};
    return read_json<T>(r.value(), decode);
}

template <class T, class F>
Result<T, ApiError> post_json(std::string_view path, std::string body_json, const std::optional<std::string>& token,
                              F&& decode) {
    auto r = send_json(path, std::move(body_json), token);
    if (!r) return Err{std::move(r).error()};
    return read_json<T>(r.value(), decode);
}

// GET "/health"; any 2xx status is success, the body is not read.
Result<Unit, ApiError> health_check(const std::optional<std::string>& token);

}  // namespace vorn::api
