// The font catalog commands against the fake backend: built-in fallback, cache, refresh.
#include <gtest/gtest.h>

#include "catalogs/catalog_env.hpp"

using namespace vorn;
using vorn::fonts::FontCatalog;
using vorn::test::FakeResponse;

namespace {

// Follows the font list through its states: fonts_catalog answers from the cache once something is
// stored, and otherwise takes the backend's list or, failing that, the built-in one. fonts_refresh
// goes to the backend, replaces the cache on success and returns an error on failure. The tests
// change the served body or the base URL between calls and count requests to tell a cached answer
// from a new one.
const char* kTwoFonts =
    R"({"fonts":[{"slug":"inter","name":"Inter","category":"sans","weight":"regular","sample":null},)"
    R"({"slug":"allura","name":"Allura","category":"cursive","weight":"regular","sample":"Ana & Ben"}],)"
    R"("default_slug":"allura"})";

class Fonts : public vorn::test::CatalogTest {
protected:
    // The handler copies body and status, so it outlives this call; serving again replaces the
    // earlier answer.
    void serve(std::string body, int status = 200) {
        backend.on("GET", "/fonts", [=](const vorn::test::HttpRequest&) { return FakeResponse{status, body}; });
    }
    // Works in mid-test because the base URL is looked up again for a later request.
    void unreachable() { setenv("VORN_API_BASE", "http://127.0.0.1:1/api/v1", 1); }
    void reachable() { setenv("VORN_API_BASE", backend.base().c_str(), 1); }
};

}  // namespace

TEST_F(Fonts, BuiltInListStaysUntilARefreshSucceeds) {
    unreachable();
    FontCatalog first = fonts::fonts_catalog();
    EXPECT_EQ(first, fonts::builtin_catalog());
    EXPECT_EQ(json::to_compact(first).find("sample"), std::string::npos);

    reachable();
    serve(kTwoFonts);
    // The backend could answer now, but the fallback stored by the first call still does, hence no
    // request.
    EXPECT_EQ(fonts::fonts_catalog(), fonts::builtin_catalog());
    EXPECT_EQ(backend.count("/fonts"), 0u);

    auto fresh = fonts::fonts_refresh();
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->default_slug, "allura");
    // The null sample of "inter" comes back as a missing member, not as null.
    EXPECT_EQ(json::to_compact(fonts::fonts_catalog()),
              R"({"fonts":[{"slug":"inter","name":"Inter","category":"sans","weight":"regular"},)"
              R"({"slug":"allura","name":"Allura","category":"cursive","weight":"regular","sample":"Ana & Ben"}],)"
              R"("default_slug":"allura"})");
    EXPECT_EQ(backend.count("/fonts"), 1u);

    // A failed refresh keeps what was cached.
    unreachable();
    auto down = fonts::fonts_refresh();
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error(), "Couldn't reach http://127.0.0.1:1/api/v1 — backend not reachable from this network.");
    EXPECT_EQ(fonts::fonts_catalog().default_slug, "allura");
}

TEST_F(Fonts, BackendCatalogIsCachedAsAnswered) {
    serve(R"({"fonts":[],"default_slug":"inter"})");
    // An empty list is a valid answer: it is cached and not swapped for the built-in fonts.
    EXPECT_TRUE(fonts::fonts_catalog().fonts.empty());
    EXPECT_TRUE(fonts::fonts_catalog().fonts.empty());
    EXPECT_EQ(backend.count("/fonts"), 1u);
    EXPECT_EQ(auth_of("/fonts"), "");  // signed out: no authorisation, still asked

    sign_in("tok-f");
    serve(kTwoFonts);
    ASSERT_TRUE(fonts::fonts_refresh());
    // Index 1 is the second request; index 0 was the signed-out one.
    EXPECT_EQ(auth_of("/fonts", 1), "Bearer tok-f");
}

TEST_F(Fonts, UnreadableAnswerFallsBackOrFails) {
    // The font lacks "weight", which is enough to refuse the whole answer.
    serve(R"({"fonts":[{"slug":"a","name":"A","category":"serif"}],"default_slug":"a"})");
    auto refused = fonts::fonts_refresh();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("answered with something other than the expected data"), std::string::npos)
        << refused.error();
    EXPECT_EQ(fonts::fonts_catalog(), fonts::builtin_catalog());

    serve(R"({"error":{"message":"Fonts are offline"}})", 500);
    auto status = fonts::fonts_refresh();
    ASSERT_FALSE(status);
    // Position 0 makes this a prefix check that stops before the port number.
    EXPECT_EQ(status.error().find("Server error 500 at 127.0.0.1:"), 0u) << status.error();
    EXPECT_NE(status.error().find("try again in a while. (Fonts are offline)"), std::string::npos) << status.error();
    EXPECT_EQ(fonts::fonts_catalog(), fonts::builtin_catalog());
}
