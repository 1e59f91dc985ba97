// vorn-e2e-backend: the loopback fake backend as a program, for the end-to-end tests.
//   vorn-e2e-backend '<setup JSON>'
// Setup: {"users":[{"email","password","display_name","email_verified","twofa_enabled","enrol"}],
//         "code":"123456",
//         "routes":[{"method","path","status","message"}],   ("message": null: a body without one)   (path under the base, "/auth/login")
//         "assets":{"NAME":"/path/of/a/file"},                 (served from the storage origin)
//         "packages":[{"id":"<percent-encoded event id>","manifest":{...}}]}
//         "held":[{"path":"/held/x.jpg","file":"/path"}]      (GET under the base, answered only after a release)
//   In a package's manifest, a text "asset:NAME" becomes the absolute URL of that asset, and
//   "base:/PATH" the URL of PATH under the base.
// Prints one line {"base":"http://127.0.0.1:PORT/api/v1"} and serves until its input closes.
// Input lines change it while it runs: {"code":"654321"}, {"route":{...}} as above, and
// {"release":true}, which answers every held request.
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_backend.hpp"

using nlohmann::json;
using vorn::test::FakeBackend;
using vorn::test::FakeResponse;
using vorn::test::FakeUser;

namespace {

void add_route(FakeBackend& b, const json& r) {
    int status = r.value("status", 500);
    // "message": null answers a body without any message.
    bool bare = r.contains("message") && r["message"].is_null();
    std::string message = bare ? std::string() : r.value("message", std::string("failure"));
    b.on(r.value("method", std::string("POST")), r.at("path").get<std::string>(),
         [status, message, bare](const vorn::test::HttpRequest&) {
             return bare ? FakeResponse{status, "{}"} : FakeResponse::error(status, message);
         });
}

std::map<std::string, std::string> g_asset_urls;
std::string g_base;
std::mutex g_hold_mu;
std::condition_variable g_hold_cv;
bool g_released = false;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
}

void link_assets(json& v) {
    if (v.is_string()) {
        const auto& t = v.get_ref<const std::string&>();
        if (t.rfind("base:", 0) == 0) {
            v = g_base + t.substr(5);
        } else if (t.rfind("asset:", 0) == 0) {
            auto it = g_asset_urls.find(t.substr(6));
            if (it != g_asset_urls.end()) v = it->second;
        }
    } else if (v.is_structured()) {
        for (auto& e : v) link_assets(e);
    }
}

void configure(FakeBackend& b, const json& j) {
    for (const auto& h : j.value("held", json::array())) {
        std::string bytes = file_bytes(h.at("file").get<std::string>());
        b.on("GET", h.at("path").get<std::string>(), [bytes](const vorn::test::HttpRequest&) {
            std::unique_lock lk(g_hold_mu);
            g_hold_cv.wait(lk, [] { return g_released; });
            return FakeResponse{200, bytes, {{"content-type", "application/octet-stream"}}};
        });
    }
    if (j.value("release", false)) {
        std::lock_guard lk(g_hold_mu);
        g_released = true;
        g_hold_cv.notify_all();
    }
    const json assets = j.value("assets", json::object());
    for (const auto& [name, path] : assets.items()) {
        std::ifstream in(path.get<std::string>(), std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        vorn::test::FakeAsset a;
        a.bytes = body.str();
        g_asset_urls[name] = b.add_asset(name, std::move(a), true);
    }
    const json packages = j.value("packages", json::array());
    for (const auto& p : packages) {
        json m = p.at("manifest");
        link_assets(m);
        b.set_bridge_package(p.at("id").get<std::string>(), m.dump());
    }
    if (j.contains("code")) b.set_code(j["code"].get<std::string>());
    if (j.contains("route")) add_route(b, j["route"]);
    for (const auto& r : j.value("routes", json::array())) add_route(b, r);
    int n = 0;
    for (const auto& u : j.value("users", json::array())) {
        FakeUser f;
        f.id = std::to_string(++n);
        f.email = u.at("email").get<std::string>();
        f.password = u.value("password", std::string("correct horse"));
        if (u.contains("display_name")) f.display_name = u["display_name"].get<std::string>();
        f.email_verified = u.value("email_verified", false);
        f.twofa_enabled = u.value("twofa_enabled", false);
        b.add_user(f);
        if (u.value("enrol", false)) b.enrol_at_next_sign_in(f.email);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        FakeBackend backend;
        g_base = backend.base();
        configure(backend, argc > 1 ? json::parse(argv[1]) : json::object());
        std::cout << json{{"base", backend.base()}}.dump() << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            configure(backend, json::parse(line));
            std::cout << R"({"ok":true})" << std::endl;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vorn-e2e-backend: " << e.what() << "\n";
        return 2;
    }
}
