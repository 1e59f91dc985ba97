/*
 * Answers HTTP requests on loopback from in-memory accounts, tokens and files, so tests can drive
 * a client without a real service. A request first goes to serve_asset, then to handle, which logs
 * it and picks a route set with on() or else the preset answers. Signed storage files come from a
 * second server that add_asset starts on first use. Tests and server handlers share the state
 * under mu_, which isn't recursive: preset, login_answer and bearer_user take no lock themselves
 * and expect the caller to hold it.
 */
#include "support/fake_backend.hpp"

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

namespace vorn::test {

using nlohmann::json;

FakeResponse FakeResponse::error(int status, const std::string& message) {
    return FakeResponse{status, nlohmann::json{{"error", {{"message", message}}}}.dump()};
}

FakeBackend::FakeBackend() {
    server_ = std::make_unique<RawServer>([this](Conn& c) {
        auto rq = c.read_request();
        if (!rq) return;
        // Asset requests end here, so they appear in asset_requests() and not in requests().
        if (serve_asset(c, *rq, false)) return;
        FakeResponse r = handle(*rq);
        c.send(http_response(r.status, r.body, r.headers));
    });
}

FakeBackend::~FakeBackend() {
    // The handlers capture this, so both servers are stopped before the members they use are
    // destroyed.
    server_->stop();
    if (storage_) storage_->stop();
}

void FakeBackend::set_bridge_package(const std::string& encoded_id, std::string manifest_json) {
    // The route takes mu_ itself because handle calls it unlocked, and bearer_user reads access_
    // and users_. It holds its own copy of the manifest, so a later call for the same id replaces
    // the whole route.
    on("POST", "/events/" + encoded_id + "/bridge/package", [this, manifest_json](const HttpRequest& rq) {
        std::lock_guard lk(mu_);
        if (!bearer_user(rq)) return FakeResponse::error(401, "Invalid or expired token");
        return FakeResponse::of(200, manifest_json);
    });
}

std::string FakeBackend::add_asset(const std::string& name, FakeAsset asset, bool storage) {
    std::lock_guard lk(mu_);
    if (!storage) {
        // Tables hold shared pointers to const assets: adding the same name again swaps the entry,
        // while a transfer under way keeps the old bytes alive.
        assets_[kBasePath + "/assets/" + name] = std::make_shared<const FakeAsset>(std::move(asset));
        return server_->url(kBasePath + "/assets/" + name);
    }
    // The second origin starts with the first storage asset. Its handler answers 404 for anything
    // outside storage_assets_, with no routes or presets behind it.
    if (!storage_)
        storage_ = std::make_unique<RawServer>([this](Conn& c) {
            auto rq = c.read_request();
            if (!rq || serve_asset(c, *rq, true)) return;
            c.send(http_response(404, "not found"));
        });
    storage_assets_["/signed/" + name] = std::make_shared<const FakeAsset>(std::move(asset));
    return storage_->url("/signed/" + name + "?sig=abc");
}

std::vector<HttpRequest> FakeBackend::asset_requests() const {
    std::lock_guard lk(mu_);
    return asset_log_;
}

// Returns false, with nothing sent or logged, when the path isn't in the table, so the caller can
// answer instead. True means the request has been dealt with, even if the send failed.
bool FakeBackend::serve_asset(Conn& c, const HttpRequest& rq, bool storage) {
    std::shared_ptr<const FakeAsset> a;
    {
        std::lock_guard lk(mu_);
        auto& table = storage ? storage_assets_ : assets_;
        auto it = table.find(rq.path);
        if (it == table.end()) return false;
        // Logged before the token check, so requests refused with 401 are counted too.
        asset_log_.push_back(rq);
        if (it->second->needs_token && !bearer_user(rq)) {
            auto r = FakeResponse::error(401, "Invalid or expired token");
            c.send(http_response(r.status, r.body, r.headers));
            return true;
        }
        // The shared pointer keeps the asset alive once the lock is released, so a long transfer
        // doesn't block other requests or the test's own calls.
        a = it->second;  // served outside the lock
    }
    const std::string& body = a->bytes;
    std::size_t from = 0;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/octet-stream"}};
    const std::string* range = rq.header("range");
    // Open-ended ranges alone are honoured: "bytes=40-" gives 206, while "bytes=0-9" falls through
    // to the whole file with 200.
    if (range && a->ranges && range->rfind("bytes=", 0) == 0 && range->back() == '-') {
        from = std::stoull(range->substr(6));
        if (from >= body.size()) {
            headers.emplace_back("content-range", "bytes */" + std::to_string(body.size()));
            c.send(http_response(416, "", headers));
            return true;
        }
        status = 206;
        headers.emplace_back("content-range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                                  "/" + std::to_string(body.size()));
    }
    std::size_t end = body.size();
    std::string head = http_response(status, "", headers, false);
    // The announced length is that of the full remainder, worked out before cut_at shortens the
    // body, so a client can tell that a cut transfer is incomplete.
    if (a->with_length) {
        // http_response writes the length of the (empty) body it is given; put the real one in.
        head.insert(head.find("connection: close"), "content-length: " + std::to_string(end - from) + "\r\n");
    }
    // cut_at is an offset in the file, not in this response. With 100 bytes and cut_at 40, a first
    // request gets 40 bytes under a length of 100; resuming with "bytes=40-" is past the cut and
    // gets the other 60.
    if (a->cut_at && *a->cut_at > from) end = std::min(end, *a->cut_at);
    if (!c.send(head)) return true;
    constexpr std::size_t kChunk = 1 << 20;
    // Sends in pieces of 1 MiB and stops at the first failed send, as when the client has hung up.
    for (std::size_t off = from; off < end; off += kChunk)
        if (!c.send(std::string_view(body).substr(off, std::min(kChunk, end - off)))) break;
    return true;
}

std::string FakeBackend::base() const { return server_->url(kBasePath); }
std::uint16_t FakeBackend::port() const { return server_->port(); }

void FakeBackend::on(const std::string& method, const std::string& path, Route route) {
    std::lock_guard lk(mu_);
    // Assignment replaces an earlier route for the same method and path. Since handle looks here
    // first, a route also overrides a preset endpoint.
    routes_[{method, path}] = std::move(route);
}

std::vector<HttpRequest> FakeBackend::requests() const {
    std::lock_guard lk(mu_);
    return log_;
}

std::vector<HttpRequest> FakeBackend::requests_to(const std::string& path) const {
    std::lock_guard lk(mu_);
    std::vector<HttpRequest> out;
    // The log keeps full paths, so the base path is put back before comparing.
    for (const auto& r : log_)
        if (r.path == kBasePath + path) out.push_back(r);
    return out;
}

std::size_t FakeBackend::count(const std::string& path) const { return requests_to(path).size(); }

void FakeBackend::clear_log() {
    std::lock_guard lk(mu_);
    log_.clear();
}

FakeUser& FakeBackend::add_user(FakeUser u) {
    std::lock_guard lk(mu_);
    // Ids left empty count up from the number of accounts: the first becomes "100", the second
    // "101". The returned reference points into users_, so it holds until another account is
    // added.
    if (u.id.empty()) u.id = std::to_string(100 + users_.size());
    users_.push_back(std::move(u));
    return users_.back();
}

std::optional<FakeUser> FakeBackend::user(const std::string& email) const {
    std::lock_guard lk(mu_);
    for (const auto& u : users_)
        if (u.email == email) return u;
    return std::nullopt;
}

void FakeBackend::set_code(std::string code) {
    std::lock_guard lk(mu_);
    code_ = std::move(code);
}

void FakeBackend::enrol_at_next_sign_in(const std::string& email) {
    std::lock_guard lk(mu_);
    enrol_.push_back(email);
}

void FakeBackend::expire_access_tokens() {
    std::lock_guard lk(mu_);
    // latest_access_ is left alone, so latest_access_token still returns a token that bearer_user
    // now refuses.
    access_.clear();
}

std::optional<std::string> FakeBackend::latest_access_token(const std::string& email) const {
    std::lock_guard lk(mu_);
    auto it = latest_access_.find(email);
    if (it == latest_access_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FakeBackend::latest_refresh_token(const std::string& email) const {
    std::lock_guard lk(mu_);
    auto it = latest_refresh_.find(email);
    if (it == latest_refresh_.end()) return std::nullopt;
    return it->second;
}

FakeResponse FakeBackend::handle(const HttpRequest& rq) {
    Route route;
    // "/api/v1/auth/login" becomes "/auth/login", the form that on() and preset use; a path
    // without the prefix is kept as it is.
    std::string path = rq.path.rfind(kBasePath, 0) == 0 ? rq.path.substr(kBasePath.size()) : rq.path;
    {
        std::lock_guard lk(mu_);
        log_.push_back(rq);
        auto it = routes_.find({rq.method, path});
        if (it != routes_.end()) route = it->second;
    }
    // Runs on a copy, after the lock is released: a route may call back into this object, and the
    // one from set_bridge_package locks mu_ itself, which would deadlock here.
    if (route) return route(rq);
    std::lock_guard lk(mu_);
    return preset(rq, path);
}

std::string FakeBackend::user_json(const FakeUser& u) const {
    json j{{"id", u.id}, {"email", u.email}, {"email_verified", u.email_verified}, {"twofa_enabled", u.twofa_enabled}};
    if (u.display_name) j["display_name"] = *u.display_name;
    return j.dump();
}

// Issues a new token pair and leaves earlier ones valid, so an account can hold several sessions.
// The counter makes each pair unique: user "100" at count 1 gets "acc-100-1" and "ref-100-1". The
// 900 seconds are just reported; tokens here don't lapse with time.
std::string FakeBackend::login_answer(FakeUser& u, bool enrolled_now) {
    ++counter_;
    std::string access = "acc-" + u.id + "-" + std::to_string(counter_);
    std::string refresh = "ref-" + u.id + "-" + std::to_string(counter_);
    access_[access] = u.email;
    refresh_[refresh] = u.email;
    latest_access_[u.email] = access;
    latest_refresh_[u.email] = refresh;
    json j{{"user", json::parse(user_json(u))},
           {"tokens", {{"access_token", access}, {"refresh_token", refresh}, {"expires_in", 900}}}};
    if (enrolled_now) j["twofa_enrolled_now"] = true;
    return j.dump();
}

FakeUser* FakeBackend::bearer_user(const HttpRequest& rq) {
    const std::string* auth = rq.header("authorization");
    if (!auth || auth->rfind("Bearer ", 0) != 0) return nullptr;
    auto it = access_.find(auth->substr(7));
    if (it == access_.end()) return nullptr;
    for (auto& u : users_)
        if (u.email == it->second) return &u;
    return nullptr;
}

FakeResponse FakeBackend::preset(const HttpRequest& rq, const std::string& path) {
    if (rq.method == "GET" && path == "/health") return FakeResponse::of(200, R"({"ok":true})");
    if (rq.method != "POST") return FakeResponse::error(404, "no such route");
    // With exceptions off, malformed JSON yields a discarded value, which fails the object check.
    // Every POST needs an object body, so an unknown path with an empty body gets 400, not 404.
    json body = json::parse(rq.body, nullptr, false);
    if (!body.is_object()) return FakeResponse::error(400, "body must be a JSON object");
    // A missing or non-string field reads as empty text, so the checks below need no separate
    // error for it.
    auto text = [&](const char* k) {
        return body.contains(k) && body[k].is_string() ? body[k].get<std::string>() : "";
    };

    if (path == "/auth/signup") {
        for (const auto& u : users_)
            if (u.email == text("email")) return FakeResponse::error(409, "An account with this email already exists.");
        FakeUser u{std::to_string(100 + users_.size()), text("email"), text("password"), std::nullopt, false, false};
        if (body.contains("display_name")) u.display_name = text("display_name");
        users_.push_back(u);
        return FakeResponse::of(200, login_answer(users_.back(), false));
    }
    if (path == "/auth/login") {
        for (auto& u : users_) {
            if (u.email != text("email") || u.password != text("password")) continue;
            bool enrolling = std::find(enrol_.begin(), enrol_.end(), u.email) != enrol_.end();
            if (u.twofa_enabled || enrolling) {
                // No tokens yet: the challenge maps to the e-mail, and the code step finishes the
                // sign-in. The enrolment entry stays until then, so an abandoned attempt still
                // enrols next time.
                std::string ch = "ch-" + std::to_string(++counter_);
                challenges_[ch] = u.email;
                json j{{"twofa_required", true}, {"method", "email"}, {"challenge", ch}};
                if (enrolling) j["twofa_enrolling"] = true;
                return FakeResponse::of(200, j.dump());
            }
            return FakeResponse::of(200, login_answer(u, false));
        }
        return FakeResponse::error(401, "Invalid email or password.");
    }
    if (path == "/auth/login/2fa") {
        auto it = challenges_.find(text("challenge"));
        if (it == challenges_.end()) return FakeResponse::error(400, "Unknown or expired challenge.");
        // A wrong code returns before the erase, so the same challenge can be tried again; a right
        // one uses it up.
        if (text("code") != code_) return FakeResponse::error(400, "That code is not right.");
        // Copied first, because erasing the entry destroys the string the iterator refers to.
        std::string email = it->second;
        challenges_.erase(it);
        for (auto& u : users_) {
            if (u.email != email) continue;
            auto enrol = std::find(enrol_.begin(), enrol_.end(), email);
            if (enrol == enrol_.end()) return FakeResponse::of(200, login_answer(u, false));
            enrol_.erase(enrol);
            u.twofa_enabled = true;
            return FakeResponse::of(200, login_answer(u, true));
        }
        return FakeResponse::error(400, "Unknown or expired challenge.");
    }
    if (path == "/auth/refresh") {
        auto it = refresh_.find(text("refresh"));
        if (it == refresh_.end()) return FakeResponse::error(401, "Invalid or expired refresh token");
        std::string email = it->second;
        refresh_.erase(it);  // rotation: a refresh token works once
        for (auto& u : users_)
            if (u.email == email) {
                // Reuses the login answer for the new pair but passes on just its tokens, without
                // the user.
                json j = json::parse(login_answer(u, false));
                return FakeResponse::of(200, json{{"tokens", j["tokens"]}}.dump());
            }
        return FakeResponse::error(401, "Invalid or expired refresh token");
    }
    // The endpoints above need no bearer token; those below do. An unknown path still ends in 404,
    // whether or not the token is valid.
    FakeUser* u = bearer_user(rq);
    if (path == "/auth/2fa/start" || path == "/auth/2fa/enable" || path == "/auth/2fa/disable" ||
        path == "/auth/verify-email/code" || path == "/auth/verify-email/resend") {
        if (!u) return FakeResponse::error(401, "Invalid or expired token");
        if (path == "/auth/2fa/start" || path == "/auth/verify-email/resend")
            return FakeResponse::of(200, R"({"sent":true})");
        if (path == "/auth/2fa/disable") {
            if (text("password") != u->password) return FakeResponse::error(403, "Password is not right.");
            u->twofa_enabled = false;
            return FakeResponse::of(200, R"({"ok":true})");
        }
        // Reached by enabling two-factor and by verifying an e-mail, which accept the same code.
        if (text("code") != code_) return FakeResponse::error(400, "That code is not right.");
        if (path == "/auth/2fa/enable")
            u->twofa_enabled = true;
        else
            u->email_verified = true;
        return FakeResponse::of(200, R"({"ok":true})");
    }
    return FakeResponse::error(404, "no such route");
}

}  // namespace vorn::test
