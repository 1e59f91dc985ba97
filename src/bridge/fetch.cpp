/*
 * Answers an event id with a package, either built in memory for "demo" or requested from the
 * backend. The id is trimmed and checked first, and "demo" is answered before the sign-in test, so
 * it works without an account. Backend failures become messages for the user, with a 404 worded
 * separately. A package that arrives has its local paths cleared before it is returned.
 */
#include "bridge/fetch.hpp"

#include "api/client.hpp"
#include "api/error.hpp"
#include "platform/ids.hpp"
#include "platform/percent.hpp"
#include "platform/utf8.hpp"
#include "project/defaults.hpp"
#include "user/refresh.hpp"
#include "user/session.hpp"

namespace vorn::bridge {

BridgeManifest demo_manifest(const std::string& id, std::chrono::system_clock::time_point now) {
    BridgeManifest m;
    m.event_id = "demo";
    m.event = {"wedding", "2026-06-17", {"Tomas", "Ilse"}, "Bridge import — " + id};
    // Only these two times follow `now`, with one hour between them; the event and capture dates
    // are fixed.
    m.issued_at = platform::rfc3339(now);
    m.expires_at = platform::rfc3339(now + std::chrono::seconds(3600));
    const std::string sim = "sim://event/" + id;
    m.assets = {
        {id + "_clip_01", "video", "ceremony_01.mov", 25400000, 12500, 1920, 1080, sim + "/clip/01", std::nullopt,
         "2026-06-17T14:32:11Z"},
        {id + "_clip_02", "video", "vows_close.mov", 18120000, 8200, 1920, 1080, sim + "/clip/02", std::nullopt,
         "2026-06-17T14:34:55Z"},
        {id + "_photo_01", "photo", "first_kiss.jpg", 2400000, std::nullopt, 4032, 3024, sim + "/photo/01",
         std::nullopt, "2026-06-17T14:35:30Z"},
    };
    m.beds = {{"soft-romantic-180s", "Soft Romantic", sim + "/bed/soft-romantic-180s", 4300000, 180000, 1, std::nullopt,
               std::nullopt}};
    BridgeSettings s;
    s.title_card = BridgeTitleCard{"Demo Manifest", std::nullopt, project::kTitleFontSlug};
    s.text_overlays = {{"ov_demo_01", "Demo caption from bridge", 1000, 4000, "bottom", "inter", "large", "#ffffff",
                        "subtle", "fade"}};
    m.settings = std::move(s);
    return m;
}

Result<BridgeManifest, BridgeError> bridge_fetch_manifest(AppHandle& app, const std::string& event_id) {
    const std::string id(platform::trim_unicode(event_id));
    if (id.empty()) return Err{BridgeError::message("event_id is required")};
    if (id == "demo") return demo_manifest(id, std::chrono::system_clock::now());
    if (!user::current_access_token())
        return Err{BridgeError::message("Not signed in — sign in to fetch a Bridge manifest from the backend.")};

    // Unencoded, a "/" or "?" in the id would change which path is requested.
    const std::string path = "/events/" + platform::percent_encode(id) + "/bridge/package";
    // The request is built inside the lambda from the token it is handed, so that a resend uses
    // the refreshed one.
    auto got = user::with_authorization<BridgeManifest>(app, [&](const std::optional<std::string>& token) {
        return api::post_json<BridgeManifest>(path, "{}", token, user::decoder<BridgeManifest>());
    });
    if (!got) {
        // The package endpoint answers 404 for an event it does not know: the code is what to check.
        if (auto s = std::get_if<api::StatusFailure>(&got.error().v); s && s->status == 404) {
            std::string text = "No event \"" + id + "\" on the backend — check the code.";
            if (auto said = api::error_body_message(s->body)) text += " The backend says: " + *said;
            // The text may quote the server's own words, so the whole of it passes through
            // scrub_secrets.
            return Err{BridgeError::message(api::scrub_secrets(std::move(text)))};
        }
        return Err{BridgeError::message(api::api_error_message(got.error()))};
    }
    // Only a scan of this machine may point at local files; a package from the network never does.
    BridgeManifest m = std::move(got).value();
    // bridge_pull uses an item with a local path where it lies and skips its URL, so a path left
    // here would bring a file of this machine into the project.
    for (auto& a : m.assets) a.local_path.reset();
    for (auto& b : m.beds) b.local_path.reset();
    return m;
}

}  // namespace vorn::bridge
