// Fetching a package: the demo sends nothing, ids are encoded byte by byte, a 401 earns one
// refresh and resend, failures read as the client's sentences, and local paths never survive.
#include <gtest/gtest.h>

#include "bridge/fetch.hpp"
#include "bridge_env.hpp"
#include "platform/percent.hpp"
#include "json/fields.hpp"

using nlohmann::json;
using vorn::AppHandle;
using namespace vorn::bridge;
using vorn::test::FakeResponse;
using vorn::test::HttpRequest;

namespace {

class Fetch : public vorn::test::BridgeTest {};

// Both items carry a planted local_path, which the fetch has to drop. The raw literals join into
// one JSON text.
const char* kPackage =
    R"({"event_id":"e 1","event":{"event_type":"wedding","date":"2026-06-01","couple_or_principals":[],"name":"E"},)"
    R"("assets":[{"id":"a","kind":"photo","filename":"p.jpg","size_bytes":1,"url":"/x","local_path":"/home/u/.ssh/id_rsa"}],)"
    R"("music_beds":[{"bed_id":"b","name":"B","download_url":"/b","size_bytes":1,"duration_ms":2,"local_path":"/etc/passwd"}],)"
    R"("issued_at":"i","expires_at":"x"})";

}  // namespace

// The id is trimmed before it is judged: blanks alone count as missing, and " demo " is the demo.
TEST_F(Fetch, DemoNeedsNothing) {
    EXPECT_EQ(bridge_fetch_manifest(app, "").error().write_text(), "event_id is required");
    EXPECT_EQ(bridge_fetch_manifest(app, " \t").error().write_text(), "event_id is required");
    auto a = bridge_fetch_manifest(app, " demo ");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->event.name, "Bridge import — demo");
    EXPECT_EQ(a->assets.size(), 3u);
    // The third asset is the photo, which has no length of its own.
    EXPECT_EQ(a->assets[2].duration_ms, std::nullopt);
    EXPECT_EQ(a->beds[0].url, "sim://event/demo/bed/soft-romantic-180s");
    EXPECT_TRUE(backend.requests().empty());
    // Signed out, anything but the demo is refused before a request.
    EXPECT_EQ(bridge_fetch_manifest(app, "Demo").error().write_text(),
              "Not signed in — sign in to fetch a Bridge manifest from the backend.");
    EXPECT_TRUE(backend.requests().empty());

    // Only the time stamps differ from call to call, one hour apart.
    auto t0 = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 56);
    // 56 × 365 days from 1970 leaves out the 14 leap days up to 2024, so the date falls 14 days
    // before 2026-01-01.
    auto d = demo_manifest("demo", t0);
    EXPECT_EQ(d.issued_at, "2025-12-18T00:00:00+00:00");
    EXPECT_EQ(d.expires_at, "2025-12-18T01:00:00+00:00");
}

TEST_F(Fetch, FromTheBackend) {
    sign_in();
    // The fake is keyed by the encoded id: the space becomes %20, the slash %2F, and é its two
    // UTF-8 bytes, %C3%A9. An unencoded slash would add a path segment.
    backend.set_bridge_package("a%20b%2Fc%C3%A9", kPackage);
    auto m = bridge_fetch_manifest(app, " a b/cé ");
    ASSERT_TRUE(m.ok()) << m.error().write_text();
    auto rq = backend.requests_to("/events/a%20b%2Fc%C3%A9/bridge/package");
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].method, "POST");
    EXPECT_EQ(rq[0].body, "{}");
    ASSERT_NE(rq[0].header("authorization"), nullptr);
    // A package from the network never points at files of this machine.
    EXPECT_FALSE(m->assets[0].local_path);
    EXPECT_FALSE(m->beds[0].local_path);
    EXPECT_EQ(m->beds[0].title, "B");

    // An expired token: one refresh, one resend.
    backend.expire_access_tokens();
    // Drops the sign-in and the first fetch from the log, so the counts below belong to this call.
    backend.clear_log();
    ASSERT_TRUE(bridge_fetch_manifest(app, "a b/cé").ok());
    EXPECT_EQ(backend.count("/auth/refresh"), 1u);
    // The request answered with 401, and its resend.
    EXPECT_EQ(backend.count("/events/a%20b%2Fc%C3%A9/bridge/package"), 2u);
}

TEST_F(Fetch, FailuresReadAsSentences) {
    sign_in();
    // Pairs an answer with the start of the sentence it must give. A detail from the backend
    // replaces the 403 text but is added to the 404 text. The last two rows are 200 answers that
    // still fail: one lacks required fields, the other has text after the JSON.
    const std::vector<std::pair<FakeResponse, std::string>> cases = {
        {FakeResponse::of(403, ""), "Forbidden — you aren't a collaborator on this event."},
        {FakeResponse::error(403, "Event is closed."), "Event is closed."},
        {FakeResponse::of(404, ""), "No event \"e\" on the backend — check the code."},
        {FakeResponse::error(404, "Event e was deleted."),
         "No event \"e\" on the backend — check the code. The backend says: Event e was deleted."},
        {FakeResponse::error(401, "Token expired"),
         "Your sign-in has expired. Please sign out and sign in again to continue."},
        {FakeResponse::of(200, R"({"event_id":"e"})"), "The server at 127.0.0.1:" + std::to_string(backend.port()) +
                                                           " answered with something other than the expected data"},
        {FakeResponse::of(200, std::string(kPackage) + " x"),
         "The server at 127.0.0.1:" + std::to_string(backend.port()) +
             " answered with something other than the expected data"},
    };
    for (const auto& [answer, text] : cases) {
        backend.on("POST", "/events/e/bridge/package", [answer](const HttpRequest&) { return answer; });
        auto r = bridge_fetch_manifest(app, "e");
        ASSERT_FALSE(r.ok());
        // rfind(text, 0) == 0 tests for a prefix, so the message may go on after the listed text.
        EXPECT_EQ(r.error().write_text().rfind(text, 0), 0u) << r.error().write_text();
    }
    // The 401 case went through one refresh and one more 401.
    EXPECT_EQ(backend.count("/auth/refresh"), 1u);
}

TEST_F(Fetch, DotIdsStayUnderEvents) {
    sign_in();
    // Unencoded, ".." would fold "/events/../bridge/package" into another endpoint, token and all.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"..", "%2E%2E"}, {".", "%2E"}, {"a/..", "a%2F.."}, {"...", "..."}};
    // Dots are encoded when "." or ".." is the whole id. In "a/.." the encoded slash keeps them
    // inside one segment, and "..." has no special meaning in a path.
    for (const auto& [id, encoded] : cases) {
        backend.set_bridge_package(encoded, kPackage);
        // Also clears the sign-in requests, so the count of one below covers this fetch alone.
        backend.clear_log();
        auto m = bridge_fetch_manifest(app, id);
        ASSERT_TRUE(m.ok()) << id << ": " << m.error().write_text();
        ASSERT_EQ(backend.requests().size(), 1u) << id;
        EXPECT_EQ(backend.requests()[0].path, "/api/v1/events/" + encoded + "/bridge/package") << id;
    }
    // The rule sits in percent_encode itself, so other callers get it too.
    EXPECT_EQ(vorn::platform::percent_encode(".."), "%2E%2E");
}
