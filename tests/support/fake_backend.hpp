#pragma once
// A loopback stand-in for the maker's backend: every account endpoint preset (accounts,
// rotating tokens, two-factor codes, e-mail verification, health), routes that a test adds or
// overrides with on(), and a log of every request it received.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/raw_server.hpp"

namespace vorn::test {

struct FakeResponse {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/json"}};

    static FakeResponse of(int status, std::string body) { return FakeResponse{status, std::move(body)}; }
    // {"error":{"message":"..."}}
    static FakeResponse error(int status, const std::string& message);
};

struct FakeUser {
    std::string id;
    std::string email;
    std::string password;
    std::optional<std::string> display_name;
    bool email_verified = false;
    bool twofa_enabled = false;
};

// A file served by the fake, with byte ranges unless told otherwise.
struct FakeAsset {
    std::string bytes;
    bool ranges = true;                                // "Range: bytes=N-" answered 206; false: always the whole 200
    bool with_length = true;                           // false: no content-length, the body ends with the connection
    bool needs_token = false;                          // only with a valid bearer token (else 401)
    std::optional<std::size_t> cut_at = std::nullopt;  // the connection drops after this many body bytes
};

class FakeBackend {
public:
    using Route = std::function<FakeResponse(const HttpRequest&)>;
    inline static const std::string kBasePath = "/api/v1";

    FakeBackend();
    ~FakeBackend();

    // The base URL to set as VORN_API_BASE.
    std::string base() const;
    std::uint16_t port() const;
    // Adds or replaces the route for a method and a path under the base path ("/auth/login").
    void on(const std::string& method, const std::string& path, Route route);

    // Every request received, in arrival order; `path` below is the full path ("/api/v1/...").
    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> requests_to(const std::string& path_under_base) const;
    std::size_t count(const std::string& path_under_base) const;
    void clear_log();

    // The event package of POST /events/{percent-encoded id}/bridge/package: a valid bearer
    // token gets `manifest_json`, anything else 401.
    void set_bridge_package(const std::string& encoded_id, std::string manifest_json);

    // Serves a file under the base path ("/assets/<name>"), or on a second loopback origin that
    // stands in for signed storage links when `storage` is true. Answers its absolute URL.
    std::string add_asset(const std::string& name, FakeAsset asset, bool storage = false);
    // Requests the asset routes received on either origin, in arrival order.
    std::vector<HttpRequest> asset_requests() const;

    // Account state of the preset endpoints.
    FakeUser& add_user(FakeUser u);
    std::optional<FakeUser> user(const std::string& email) const;
    // The one-time code that two-factor sign-in, enrolment and e-mail verification accept.
    void set_code(std::string code);
    // The next sign-in of this account (two-factor still off) enrols it: the login answers a
    // challenge marked as enrolling, and the code step turns two-factor on.
    void enrol_at_next_sign_in(const std::string& email);
    // Every access token issued so far stops working (refresh tokens stay valid).
    void expire_access_tokens();
    // Whether the latest access token of a user is the one given.
    std::optional<std::string> latest_access_token(const std::string& email) const;
    std::optional<std::string> latest_refresh_token(const std::string& email) const;

private:
    FakeResponse handle(const HttpRequest& rq);
    FakeResponse preset(const HttpRequest& rq, const std::string& path);
    std::string login_answer(FakeUser& u, bool enrolled_now);
    std::string user_json(const FakeUser& u) const;
    FakeUser* bearer_user(const HttpRequest& rq);
    bool serve_asset(Conn& c, const HttpRequest& rq, bool storage);

    mutable std::mutex mu_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    std::vector<HttpRequest> log_;
    std::vector<FakeUser> users_;
    std::map<std::string, std::string> access_;                          // token -> email
    std::map<std::string, std::string> refresh_;                         // token -> email
    std::map<std::string, std::string> challenges_;                      // challenge -> email
    std::vector<std::string> enrol_;                                     // accounts enrolled at their next sign-in
    std::map<std::string, std::string> latest_access_, latest_refresh_;  // email -> token
    std::string code_ = "123456";
    std::uint64_t counter_ = 0;
    std::map<std::string, std::shared_ptr<const FakeAsset>> assets_, storage_assets_;  // by path
    std::vector<HttpRequest> asset_log_;
    std::unique_ptr<RawServer> storage_;
    std::unique_ptr<RawServer> server_;
};

}  // namespace vorn::test
