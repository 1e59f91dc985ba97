// The bed catalog commands against the fake backend: what is asked, what is cached, what fails.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "catalogs/catalog_env.hpp"
#include "support/nesting.hpp"
#include "user/account.hpp"

using namespace vorn;
using namespace vorn::audio_beds;
using vorn::test::bed_json;
using vorn::test::FakeResponse;

namespace {

// Drives the bed list, refresh and fetch commands against a fake server that records what it is
// asked, so a test can check both the answer and the requests it cost. The inherited set-up gives
// each test empty caches and no session; the test then registers routes, signs in if it needs to,
// and calls the commands. The list call returns a plain vector and so hides a failure as an empty
// list, while refresh and fetch return a result whose error is the sentence to compare. A route
// must be registered before the call that is to reach it.
class BedCatalog : public vorn::test::CatalogTest {
protected:
    // Answers the general list and per-event lists; the event's id becomes the bed id.
    void serve_lists() {
        // Routes match on the path without the query, so this one handler sees both kinds of
        // request. It answers a bare array without an event and an object with "beds" for one,
        // which makes the tests read both accepted shapes. For "?event_id=42" the 10 characters of
        // "?event_id=" are skipped, leaving 42 and the bed id "ev42".
        backend.on("GET", "/audio-bed", [](const vorn::test::HttpRequest& rq) {
            auto q = rq.target.find("?event_id=");
            if (q == std::string::npos) return FakeResponse{200, "[" + bed_json("general") + "]"};
            return FakeResponse{200, R"({"beds":[)" + bed_json("ev" + rq.target.substr(q + 10)) + "]}"};
        });
    }
    // Request targets in order of arrival with their query, which a count on "/audio-bed" alone
    // would lump together.
    std::vector<std::string> targets() {
        std::vector<std::string> out;
        for (const auto& r : backend.requests_to("/audio-bed")) out.push_back(r.target);
        return out;
    }
};

// Each id is followed by a semicolon in list order, so one comparison checks number, order and
// identity: two beds give "b1;b2;" and an empty list gives "".
std::string ids(const std::vector<AudioBed>& beds) {
    std::string out;
    for (const auto& b : beds) out += b.id + ";";
    return out;
}

}  // namespace

// The signed-out call stores its empty list like any other answer, so signing in alone changes
// nothing; it takes a successful refresh to replace the entry.
TEST_F(BedCatalog, SignedOutStoresEmptyListUntilRefresh) {
    serve_lists();
    EXPECT_TRUE(audio_beds_catalog(std::nullopt).empty());
    EXPECT_EQ(backend.count("/audio-bed"), 0u);

    // Unlike the list call, refresh says why it has nothing. The count is still 0 further down, so
    // the refusal comes before any request is sent.
    auto refused = audio_beds_refresh(std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kSignedInRequired);

    sign_in("tok-9");
    // The empty list stored while signed out still answers for the same key.
    EXPECT_TRUE(audio_beds_catalog(std::nullopt).empty());
    EXPECT_EQ(backend.count("/audio-bed"), 0u);

    auto fresh = audio_beds_refresh(std::nullopt);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(ids(*fresh), "general;");
    EXPECT_EQ(auth_of("/audio-bed"), "Bearer tok-9");
    EXPECT_EQ(ids(audio_beds_catalog(std::nullopt)), "general;");
    // The one request is the refresh; the list call after it was answered from the entry the
    // refresh stored.
    EXPECT_EQ(backend.count("/audio-bed"), 1u);
}

// There is a single cache slot, tagged with the event id it was filled for. Asking for another id
// overwrites it rather than adding a second entry.
TEST_F(BedCatalog, OneEntryKeyedByEventId) {
    serve_lists();
    sign_in();
    EXPECT_EQ(ids(audio_beds_catalog(std::nullopt)), "general;");
    EXPECT_EQ(ids(audio_beds_catalog(42)), "ev42;");
    EXPECT_EQ(ids(audio_beds_catalog(42)), "ev42;");
    EXPECT_EQ(ids(audio_beds_catalog(std::nullopt)), "general;");
    // Event 0 is an id like any other and must not be confused with having no event, so the query
    // is sent as event_id=0.
    EXPECT_EQ(ids(audio_beds_catalog(0)), "ev0;");
    // The largest unsigned 64-bit value has to reach the query digit for digit; a signed or
    // floating conversion on the way would change it.
    EXPECT_EQ(ids(audio_beds_catalog(18446744073709551615ull)), "ev18446744073709551615;");
    // Six calls make five requests. Only the repeated 42 is served from the cache; the plain
    // target appears twice because the entry for 42 had displaced the general list.
    EXPECT_EQ(targets(), (std::vector<std::string>{"/api/v1/audio-bed", "/api/v1/audio-bed?event_id=42",
                                                   "/api/v1/audio-bed", "/api/v1/audio-bed?event_id=0",
                                                   "/api/v1/audio-bed?event_id=18446744073709551615"}));
}

TEST_F(BedCatalog, FailedRequestsLeaveTheCacheAsItWas) {
    sign_in();
    // Picks the answer by turn: a good list first, then a 503, then JSON of the wrong shape for
    // every later request.
    int calls = 0;
    backend.on("GET", "/audio-bed", [&](const vorn::test::HttpRequest&) {
        ++calls;
        if (calls == 1) return FakeResponse{200, "[" + bed_json("b1") + "," + bed_json("b2") + "]"};
        if (calls == 2) return FakeResponse::error(503, "Catalog is being rebuilt");
        return FakeResponse{200, R"({"items":[]})"};
    });
    // Fills the slot for event 7, so the two failures that follow have something they could
    // wrongly overwrite.
    ASSERT_TRUE(audio_beds_refresh(7));

    auto down = audio_beds_refresh(7);
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error(), "Server error 503 at 127.0.0.1:" + std::to_string(backend.port()) +
                                " — the server has a problem; try again in a while. (Catalog is being rebuilt)");

    auto shape = audio_beds_refresh(7);
    // rfind with position 0 only matches at the start, so this is a prefix check that leaves the
    // rest of the sentence open.
    ASSERT_FALSE(shape);
    // The server named, never the body or the parser's report.
    EXPECT_EQ(shape.error().rfind("The server at 127.0.0.1:" + std::to_string(backend.port()) +
                                      " answered with something other than the expected data",
                                  0),
              0u)
        << shape.error();
    // "items" is the key in the third answer; finding it here would mean the body had leaked into
    // the message.
    EXPECT_EQ(shape.error().find("items"), std::string::npos) << shape.error();

    EXPECT_EQ(ids(audio_beds_catalog(7)), "b1;b2;");
    // All three requests are refreshes. The list call just before was answered from the entry of
    // the first one.
    EXPECT_EQ(backend.count("/audio-bed"), 3u);
}

// One bed without a duration spoils the whole answer: the valid "ok" bed is not kept either. The
// resulting empty list is stored, so the second call sends nothing.
TEST_F(BedCatalog, CatalogFailureIsAnEmptyListThatIsCached) {
    sign_in();
    backend.on("GET", "/audio-bed", [](const vorn::test::HttpRequest&) {
        return FakeResponse{200, "[" + bed_json("ok") + R"(,{"id":"bad","name":"no length"}])"};
    });
    EXPECT_TRUE(audio_beds_catalog(3).empty());
    EXPECT_TRUE(audio_beds_catalog(3).empty());
    EXPECT_EQ(backend.count("/audio-bed"), 1u);

    // No backend at all: also an empty list, no failure.
    setenv("VORN_API_BASE", "http://127.0.0.1:1/api/v1", 1);
    // Uses event 4 because event 3 is already stored and would be answered without trying the
    // address.
    EXPECT_TRUE(audio_beds_catalog(4).empty());
}

TEST_F(BedCatalog, FetchTrimsEncodesAndReadsTheDetail) {
    const char* detail =
        R"({"id":"a b/é~.","name":"N","duration_ms":1,"version":2,"size_bytes":3,"mime_type":"audio/ogg",)"
        R"("download_url":"/f","expires_at":"soon"})";
    // The id as it must appear in the path: the space becomes %20, the slash %2F so that it adds
    // no path segment, and é its two UTF-8 bytes %C3%A9, while ~ and . stay as they are.
    backend.on("GET", "/audio-bed/a%20b%2F%C3%A9~.", [&](const vorn::test::HttpRequest&) {
        return FakeResponse{200, detail};
    });
    // U+3000 is a wide space outside ASCII, so trimming has to know more than the C whitespace
    // characters for the second id to count as blank.
    for (const char* blank : {"", "  \t\u3000"}) {
        auto r = audio_beds_fetch(app, blank);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "bed_id is required");
    }
    EXPECT_EQ(backend.requests().size(), 0u);

    // Only the ends are trimmed; the space inside the id is part of it and gets encoded.
    auto d = audio_beds_fetch(app, " \na b/é~. ");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->version, 2u);
    // The detail above has no "source" member, so this value is filled in while reading.
    EXPECT_EQ(d->source, "curated");
    EXPECT_EQ(auth_of("/audio-bed/a%20b%2F%C3%A9~."), "");  // nobody signed in: no authorisation

    auto missing = audio_beds_fetch(app, "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "This music bed is no longer on the server — pick another bed (error 404)");
}

TEST_F(BedCatalog, FetchRefreshesOnceAfterA401) {
    // A real sign-in is needed here: the session built by sign_in() sets no refresh token to renew
    // with.
    backend.add_user({"", "ana@example.com", "pw-123456", std::nullopt, true, false});
    ASSERT_TRUE(user::user_sign_in(app, "ana@example.com", "pw-123456"));
    const std::string first_token = *user::current_access_token();
    bool expired = false;
    backend.on("GET", "/audio-bed/b7", [&](const vorn::test::HttpRequest& rq) {
        const std::string* auth = rq.header("authorization");
        // After expiry only the first token is turned away, so the retry passes only if it carries
        // the renewed one.
        if (!auth || (expired && *auth == "Bearer " + first_token)) return FakeResponse::error(401, "Token expired");
        return FakeResponse{200, R"({"id":"b7","name":"N","duration_ms":1,"version":2,"size_bytes":3,)"
                                 R"("mime_type":"audio/ogg","download_url":"/f","expires_at":"soon"})"};
    });
    ASSERT_TRUE(audio_beds_fetch(app, "b7"));
    EXPECT_EQ(backend.count("/auth/refresh"), 0u);

    expired = true;
    // The fake answers 401 to the old token, the core refreshes once and asks again.
    auto d = audio_beds_fetch(app, "b7");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(backend.count("/auth/refresh"), 1u);
    // One request before expiry, then the one answered 401 and its single retry.
    EXPECT_EQ(backend.count("/audio-bed/b7"), 3u);
    EXPECT_NE(*user::current_access_token(), first_token);
}

// Hostile nesting in answers: a list answer of any depth is read without recursion (its deep
// values are of the wrong shape), and an error answer parsed for its message counts as having
// none once it nests past the bound. Each call gets its sentence and the next call works.
TEST_F(BedCatalog, DeeplyNestedAnswersGetTheirSentence) {
    sign_in();
    // Captured by reference, so the one route serves whatever was assigned last.
    FakeResponse answer;
    backend.on("GET", "/audio-bed", [&](const vorn::test::HttpRequest&) { return answer; });
    const std::string not_json = "The server at 127.0.0.1:" + std::to_string(backend.port()) +
                                 " answered with something other than the expected data";
    for (const auto& c : vorn::test::kDepthCases) {
        const std::string deep = vorn::test::nested_json(c.depth, c.objects);
        const std::string where = std::to_string(c.depth) + (c.objects ? " objects" : " arrays");

        answer = FakeResponse{200, deep};
        auto listed = audio_beds_refresh(std::nullopt);
        ASSERT_FALSE(listed) << where;
        const std::string& want = not_json;
        EXPECT_EQ(listed.error().substr(0, want.size()), want) << where << ": " << listed.error().substr(0, 300);

        // The error object and the deep member together nest one level deeper than `deep`.
        answer = FakeResponse{403, R"({"error":{"message":"Not on this event"},"x":)" +
                                       vorn::test::nested_json(c.depth - 1, c.objects) + "}"};
        auto refused = audio_beds_refresh(std::nullopt);
        ASSERT_FALSE(refused) << where;
        // The outer object counts as a level, which is why the member inside is built with depth -
        // 1. A total of 512 levels still yields the server's message; one more and the general 403
        // sentence takes its place.
        EXPECT_EQ(refused.error(), c.depth <= 512
                                       ? "Not on this event"
                                       : "The server at 127.0.0.1:" + std::to_string(backend.port()) +
                                             " refused the request (error 403) — your account may not be allowed to do "
                                             "this; sign out and sign in again, or ask the backend's administrator.")
            << where;

        answer = FakeResponse{200, "[" + bed_json("b1") + "]"};
        auto fine = audio_beds_refresh(std::nullopt);
        ASSERT_TRUE(fine) << where << ": " << fine.error();
        EXPECT_EQ(ids(*fine), "b1;");
    }
}
