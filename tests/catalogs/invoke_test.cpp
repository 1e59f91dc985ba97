// The catalog commands end to end through vorn-invoke: a fresh process with its own HOME, the
// fake backend as the base URL, one request at a time so the cache order is the test's.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "catalogs/catalog_env.hpp"
#include "support/fake_backend.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

using nlohmann::json;
using vorn::test::FakeResponse;
using vorn::test::Invoke;
namespace fs = std::filesystem;

namespace {

// Runs the bed and font commands through the headless driver, so that argument decoding, the
// command bodies and the printed JSON are checked together. Each call answers an object with
// either "ok" or "err"; this helper turns an unexpected success into "<ok …>" text, so a
// comparison fails with the answer in view. The single test is one long sequence: the sign-in, the
// cached lists and the request counts carry over from call to call, so moving a step changes what
// later ones see.
std::string err_of(const json& a) { return a.contains("err") ? a["err"].get<std::string>() : "<ok " + a.dump() + ">"; }

}  // namespace

TEST(CatalogCommands, ThroughTheHeadlessDriver) {
    vorn::test::TempDir dir;
    const fs::path& root = dir.path();
    vorn::test::FakeBackend backend;
    backend.add_user({"", "ana@example.com", "pw-123456", std::nullopt, true, false});
    backend.on("GET", "/audio-bed", [](const vorn::test::HttpRequest&) {
        return FakeResponse{200, R"({"beds":[{"id":"b7","name":"Vows","duration_ms":90000,"mood":"warm"}]})"};
    });
    backend.on("GET", "/audio-bed/b7", [](const vorn::test::HttpRequest&) {
        return FakeResponse{200, R"({"id":"b7","name":"Vows","duration_ms":90000,"version":2,"size_bytes":4,)"
                                 R"("mime_type":"audio/mpeg","download_url":"/files/b7","expires_at":"x"})"};
    });
    // The bytes are a WAV although the detail says audio/mpeg and a size of 4. Neither stops the
    // bed from being cached: the file ending follows the mime type, and the decode check goes by
    // the bytes.
    backend.on("GET", "/files/b7", [](const vorn::test::HttpRequest&) {
        return FakeResponse{200, vorn::test::wav_bytes(64)};
    });
    // With an empty body there is no server message to quote, so the refresh error further down
    // ends without a part in parentheses.
    backend.on("GET", "/fonts", [](const vorn::test::HttpRequest&) { return FakeResponse{503, ""}; });

    const fs::path music = root / "music";
    Invoke vi({{"HOME", root.string()},
               {"XDG_DATA_HOME", (root / "data").string()},
               {"VORN_API_BASE", backend.base()},
               {"VORN_MUSIC_CACHE", music.string()}});

    // Arguments are refused before any body runs.
    EXPECT_EQ(err_of(vi.call("audio_beds_catalog", {{"eventId", -1}})),
              "invalid args `eventId` for command `audio_beds_catalog`: invalid value: integer `-1`, expected u64");
    // A string of digits is not converted to a number.
    EXPECT_EQ(err_of(vi.call("audio_beds_refresh", {{"eventId", "42"}})),
              "invalid args `eventId` for command `audio_beds_refresh`: invalid type: string \"42\", expected u64");
    // 42.0 is refused for its type even though its value is whole. Only the start is compared,
    // leaving open how the fraction is printed.
    EXPECT_EQ(err_of(vi.call("audio_beds_catalog", {{"eventId", 42.0}}))
                  .rfind("invalid args `eventId` for command `audio_beds_catalog`: invalid type: floating point `42",
                         0),
              0u);

    // Signed out: an empty list, nothing asked; the refresh names the need to sign in.
    EXPECT_EQ(vi.call("audio_beds_catalog", {{"eventId", nullptr}})["ok"], json::array());
    EXPECT_EQ(err_of(vi.call("audio_beds_refresh")),
              "Music library requires a signed-in account. You're currently in a simulated session — sign in with "
              "a real account to load beds.");
    EXPECT_EQ(backend.count("/audio-bed"), 0u);

    ASSERT_TRUE(vi.call("user_sign_in", {{"email", "ana@example.com"}, {"password", "pw-123456"}}).contains("ok"));
    auto refreshed = vi.call("audio_beds_refresh", {{"eventId", 5}});
    // Compared as raw text because a parsed object would lose the order of the members. It also
    // pins that absent values are written as null and that "source" is filled in.
    EXPECT_EQ(vi.raw().substr(vi.raw().find("\"ok\":")),
              R"("ok":[{"id":"b7","name":"Vows","mood":"warm","duration_ms":90000,"preview_url":null,"version":null,)"
              R"("source":"curated","event_id":null,"duration_bucket":null}]})"
              "\n");
    // Same event id as the refresh, so the stored list answers and the request count stays at one.
    EXPECT_EQ(vi.call("audio_beds_catalog", {{"eventId", 5}})["ok"], refreshed["ok"]);
    ASSERT_EQ(backend.requests_to("/audio-bed").size(), 1u);
    EXPECT_EQ(backend.requests_to("/audio-bed")[0].target, "/api/v1/audio-bed?event_id=5");

    auto detail = vi.call("audio_beds_fetch", {{"bedId", "b7"}});
    EXPECT_EQ(detail["ok"]["download_url"], "/files/b7");
    auto path = vi.call("audio_beds_ensure_cached", {{"bedId", "b7"}});
    ASSERT_TRUE(path.contains("ok")) << path.dump();
    // The file name is made of id, version and the ending for the mime type: b7, 2 and audio/mpeg
    // give b7.2.mp3.
    EXPECT_EQ(path["ok"], (music / "b7.2.mp3").string());
    EXPECT_EQ(vi.call("audio_beds_ensure_cached", {{"bedId", "b7"}})["ok"], path["ok"]);
    // The second call found the file in place and did not download it again.
    EXPECT_EQ(backend.count("/files/b7"), 1u);
    EXPECT_EQ(err_of(vi.call("audio_beds_ensure_cached", {{"bedId", 7}})),
              "invalid args `bedId` for command `audio_beds_ensure_cached`: invalid type: integer `7`, expected a "
              "string");

    // Fonts: the backend fails, so the built-in list answers and stays; the refresh reports it.
    auto fonts = vi.call("fonts_catalog");
    ASSERT_TRUE(fonts.contains("ok"));
    EXPECT_EQ(fonts["ok"]["fonts"].size(), 10u);
    EXPECT_EQ(fonts["ok"]["default_slug"], "playfair-display");
    EXPECT_EQ(err_of(vi.call("fonts_refresh")), "Server error 503 at 127.0.0.1:" + std::to_string(backend.port()) +
                                                    " — the server has a problem; try again in a while.");
    EXPECT_EQ(vi.call("fonts_catalog")["ok"], fonts["ok"]);
    // The first list call and the refresh each asked once; the last list call was answered by the
    // stored built-in list.
    EXPECT_EQ(backend.count("/fonts"), 2u);
}
