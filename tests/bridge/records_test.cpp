// The package records: aliases, defaults, what is left out when written, the exact refusals of
// both readers, and write-then-read giving the same record back.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/fetch.hpp"
#include "bridge/records.hpp"

using nlohmann::json;
using namespace vorn::bridge;
namespace vj = vorn::json;

namespace {

// An asset object with its eight usual members; each caller gets a fresh copy, so a case may erase
// or change members freely. The duration, width and height are set here, and a later case erases
// them to show they may be absent.
json asset() {
    return json{{"id", "a1"},       {"kind", "video"}, {"filename", "c.mp4"}, {"size_bytes", 10},
                {"duration_ms", 5}, {"width", 4},      {"height", 3},         {"url", "https://x/c.mp4"}};
}
// A bed under its canonical key names. It carries no version or expiry, so the cases built on it
// also show how those two are written when unset.
json bed() {
    return json{{"id", "b1"}, {"title", "Bed"}, {"url", "https://x/b"}, {"size_bytes", 7}, {"duration_ms", 90000}};
}
// An overlay object without background and animation, which lets the defaults case see both filled
// in by the reader.
json overlay() {
    return json{{"id", "o1"},  {"text", "Hi"},         {"start_ms", 1},
                {"end_ms", 2}, {"position", "bottom"}, {"font_size", "large"}};
}
// The smallest full input the cases start from: one asset, one bed and no settings key. A test
// that needs a fault or an alias changes this value rather than spelling out a manifest of its
// own.
json manifest() {
    return json{{"event_id", "e1"},
                {"event",
                 {{"event_type", "wedding"}, {"date", "2026-06-01"}, {"couple_or_principals", {"A"}}, {"name", "E"}}},
                {"assets", {asset()}},
                {"beds", {bed()}},
                {"issued_at", "t0"},
                {"expires_at", "t1"}};
}

// One row of the manifest table, filled by position, so a row that wants written_part but no check
// must pass nullptr in between. The input is a function, built when its row runs. A row with a
// non-empty error stops after the refusals are compared, so check and written_part matter just for
// rows that read.
struct Case {
    const char* name;
    std::function<json()> input;
    std::string error;  // "" when the manifest reads; the value reader's text
    std::function<void(const BridgeManifest&, const json& written)> check = nullptr;
    std::string written_part = "";  // text the compact form must hold
};

// Builds a new manifest, lets f edit it in place and returns it, so an edit in one row cannot
// reach another.
template <class F>
json with(F f) {
    json m = manifest();
    f(m);
    return m;
}

}  // namespace

TEST(BridgeRecords, ManifestReadersAndWriter) {
    const std::vector<Case> cases = {
        {"no beds", [] { return with([](json& m) { m.erase("beds"); }); }, "",
         [](const BridgeManifest& m, const json& w) {
             // A missing beds key reads as an empty list, and the writer still puts out the key,
             // as an empty array.
             EXPECT_TRUE(m.beds.empty());
             EXPECT_EQ(w["beds"], json::array());
         }},
        {"music_beds alias",
         [] {
             return with([](json& m) {
                 // Moves the list to its alias. Reading accepts either name, but writing uses
                 // beds. Giving both names at once, as the next row does, counts as the same field
                 // twice, and the refusal names the canonical key.
                 m["music_beds"] = m["beds"];
                 m.erase("beds");
             });
         },
         "",
         [](const BridgeManifest& m, const json& w) {
             EXPECT_EQ(m.beds.size(), 1u);
             EXPECT_TRUE(w.contains("beds"));
             EXPECT_FALSE(w.contains("music_beds"));
         }},
        {"beds twice", [] { return with([](json& m) { m["music_beds"] = m["beds"]; }); }, "duplicate field `beds`"},
        {"bed aliases",
         [] {
             return with([](json& m) {
                 // All three renamed keys are used together here. The expected text has the
                 // canonical names, in record order, with version and expiry as null.
                 m["beds"][0] = json{
                     {"bed_id", "b9"}, {"name", "Nine"}, {"download_url", "u9"}, {"size_bytes", 1}, {"duration_ms", 2}};
             });
         },
         "", nullptr,
         R"("beds":[{"id":"b9","title":"Nine","url":"u9","size_bytes":1,"duration_ms":2,"version":null,"expires_at":null}])"},
        {"bed id and bed_id", [] { return with([](json& m) { m["beds"][0]["bed_id"] = "x"; }); },
         "duplicate field `id`"},
        {"settings absent", [] { return manifest(); }, "",
         [](const BridgeManifest& m, const json& w) {
             // Unset settings are left out when written, unlike an unset bed version, which is
             // written as null. An explicit null, tried in the next row, has the same result.
             EXPECT_FALSE(m.settings);
             EXPECT_FALSE(w.contains("settings"));
         }},
        {"settings null", [] { return with([](json& m) { m["settings"] = nullptr; }); }, "",
         [](const BridgeManifest& m, const json& w) {
             EXPECT_FALSE(m.settings);
             EXPECT_FALSE(w.contains("settings"));
         }},
        {"settings empty", [] { return with([](json& m) { m["settings"] = json::object(); }); }, "",
         [](const BridgeManifest&, const json& w) { EXPECT_EQ(w["settings"].dump(), R"({"text_overlays":[]})"); }},
        {"settings as empty array", [] { return with([](json& m) { m["settings"] = json::array(); }); }, "",
         [](const BridgeManifest& m, const json&) {
             // An empty array is read as a settings record whose slots all take their defaults, so
             // settings is present but holds no title card. This ASSERT guards the dereference
             // below; failing, it leaves just this lambda, not the whole test.
             ASSERT_TRUE(m.settings);
             EXPECT_FALSE(m.settings->title_card);
         }},
        {"overlay defaults",
         [] {
             return with([](json& m) {
                 // An empty title card stays present and is written as {}, while the overlay gains
                 // "none" for the two members it lacks.
                 m["settings"] = {{"title_card", json::object()}, {"text_overlays", {overlay()}}};
             });
         },
         "",
         [](const BridgeManifest& m, const json&) {
             EXPECT_EQ(m.settings->text_overlays[0].background, "none");
             EXPECT_EQ(m.settings->text_overlays[0].animation, "none");
         },
         R"("settings":{"title_card":{},"text_overlays":[{"id":"o1","text":"Hi","start_ms":1,"end_ms":2,)"
         R"("position":"bottom","font_size":"large","background":"none","animation":"none"}]})"},
        {"overlay null background",
         [] {
             return with([](json& m) {
                 json o = overlay();
                 // The default stands in for a missing key, not for a null one: an explicit null
                 // here is refused as a wrong type. The list of overlays follows the same rule in
                 // the next row.
                 o["background"] = nullptr;
                 m["settings"] = {{"text_overlays", {o}}};
             });
         },
         "invalid type: null, expected a string"},
        {"overlays null", [] { return with([](json& m) {
                                   m["settings"] = {{"text_overlays", nullptr}};
                               }); },
         "invalid type: null, expected a sequence"},
        {"overlay number size",
         [] {
             return with([](json& m) {
                 json o = overlay();
                 o["font_size"] = 3;
                 m["settings"] = {{"text_overlays", {o}}};
             });
         },
         "invalid type: integer `3`, expected a string"},
        {"overlay of five",
         [] { return with([](json& m) {
                  // A record may also be given as an array, slot by slot. Five values fill slots 0
                  // to 4; slot 5 has a default and is passed over, so the first slot that must be
                  // there is slot 6. The refusal therefore says length 6, not 5.
                  m["settings"] = {{"text_overlays", {{"o", "t", 1, 2, "p"}}}};
              }); },
         "invalid length 6, expected struct BridgeTextOverlay with 10 elements"},
        {"asset optionals",
         [] {
             return with([](json& m) {
                 // These three may be absent as keys and are then written as null. The mime_type
                 // added below does not come back in the output: the expected text closes the
                 // asset right after its url.
                 for (auto k : {"duration_ms", "width", "height"}) m["assets"][0].erase(k);
                 m["assets"][0]["mime_type"] = "video/mp4";
             });
         },
         "", nullptr,
         R"("assets":[{"id":"a1","kind":"video","filename":"c.mp4","size_bytes":10,"duration_ms":null,"width":null,)"
         R"("height":null,"url":"https://x/c.mp4"}],)"},
        {"asset kept members",
         [] {
             return with([](json& m) {
                 // Unlike mime_type, these two members survive reading and writing. When unset
                 // they are left out, as the expected text of the row above shows.
                 m["assets"][0]["local_path"] = "/m/c.mp4";
                 m["assets"][0]["captured_at"] = "c";
             });
         },
         "",
         [](const BridgeManifest& m, const json& w) {
             EXPECT_EQ(m.assets[0].local_path, "/m/c.mp4");
             EXPECT_EQ(w["assets"][0]["captured_at"], "c");
         }},
        {"asset array of four", [] { return with([](json& m) {
                                         // In array form the optional members still need their
                                         // slots. Slot 4, the duration, is missing, so the length
                                         // reported is 4, although the same member may be absent
                                         // from an object.
                                         m["assets"][0] = {"a", "photo", "p.jpg", 1};
                                     }); },
         "invalid length 4, expected struct BridgeManifestAsset with 10 elements"},
        {"asset array of eight",
         [] {
             // Nulls hold the places of duration, width and height so that the url lands in slot
             // 7. The last two of the ten slots may be left off.
             return with([](json& m) { m["assets"][0] = {"a", "photo", "p.jpg", 1, nullptr, nullptr, nullptr, "u"}; });
         },
         ""},
        {"size -1", [] { return with([](json& m) { m["assets"][0]["size_bytes"] = -1; }); },
         "invalid value: integer `-1`, expected u64"},
        {"size 1.5", [] { return with([](json& m) { m["assets"][0]["size_bytes"] = 1.5; }); },
         "invalid type: floating point `1.5`, expected u64"},
        {"size as text", [] { return with([](json& m) { m["assets"][0]["size_bytes"] = "5"; }); },
         "invalid type: string \"5\", expected u64"},
        {"width past u32", [] { return with([](json& m) { m["assets"][0]["width"] = 4294967296ull; }); },
         "invalid value: integer `4294967296`, expected u32"},
        {"no event_id nor event",
         [] {
             return with([](json& m) {
                 // With two required members gone, the refusal names the first in record order.
                 m.erase("event_id");
                 m.erase("event");
             });
         },
         "missing field `event_id`"},
        {"asset without url", [] { return with([](json& m) { m["assets"][0].erase("url"); }); }, "missing field `url`"},
        {"event null", [] { return with([](json& m) { m["event"] = nullptr; }); },
         "invalid type: null, expected struct BridgeEventMeta"},
        {"principal not text", [] { return with([](json& m) { m["event"]["couple_or_principals"] = {1}; }); },
         "invalid type: integer `1`, expected a string"},
        {"accepted as given",
         [] {
             return with([](json& m) {
                 // The readers check shape, not meaning: an empty event id, an unknown kind and an
                 // overlay that ends at 2 but starts at 9 are accepted. The null fills the
                 // overlay's sixth slot, which is optional.
                 m["event_id"] = "";
                 m["assets"][0]["kind"] = "hologram";
                 m["settings"] = {{"text_overlays", {{"o", "t", 9, 2, "p", nullptr, "s"}}}};
             });
         },
         ""},
        {"bed version and expiry", [] { return manifest(); }, "",
         [](const BridgeManifest&, const json& w) {
             // The two kinds of unset member side by side: version and expiry are written as null,
             // while local_path is omitted.
             EXPECT_TRUE(w["beds"][0]["version"].is_null());
             EXPECT_TRUE(w["beds"][0]["expires_at"].is_null());
             EXPECT_FALSE(w["beds"][0].contains("local_path"));
         }},
        {"array of three",
         [] {
             // Slots 0 to 2 are filled and slot 3, the beds, defaults to empty, so the first
             // missing slot is 4, issued_at. With six values, as in the next row, the settings
             // slot may be left off.
             return json{"e", manifest()["event"], json::array()};
         },
         "invalid length 4, expected struct BridgeManifest with 7 elements"},
        {"array of six", [] { return json{"e", manifest()["event"], json::array(), json::array(), "t0", "t1"}; }, "",
         [](const BridgeManifest& m, const json&) { EXPECT_FALSE(m.settings); }},
        {"not a record", [] { return json("manifest"); },
         "invalid type: string \"manifest\", expected struct BridgeManifest"},
    };
    for (const auto& c : cases) {
        // Names the row in each failure message, since the rows share the same assertions.
        SCOPED_TRACE(c.name);
        const json in = c.input();
        auto by_value = vj::from_value<BridgeManifest>(in);
        // The indented dump puts the input on several lines and sorts the members by key, so the
        // text reader cannot lean on record order.
        auto by_text = vj::from_json<BridgeManifest>(in.dump(2));
        if (!c.error.empty()) {
            ASSERT_FALSE(by_value.ok());
            EXPECT_EQ(by_value.error(), c.error);
            ASSERT_FALSE(by_text.ok());
            // The text reader gives the same message followed by a position. Finding the text at
            // index 0 tests for a prefix, leaving the exact line and column free.
            EXPECT_EQ(by_text.error().rfind(c.error + " at line ", 0), 0u) << by_text.error();
            continue;
        }
        ASSERT_TRUE(by_value.ok()) << by_value.error();
        ASSERT_TRUE(by_text.ok()) << by_text.error();
        EXPECT_EQ(by_value.value(), by_text.value());
        const std::string written = vj::to_compact(by_value.value());
        // What is written reads back as the same record, from text and from a parsed value.
        auto again = vj::from_value<BridgeManifest>(json::parse(written));
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again.value(), by_value.value());
        // One pass settles aliases and defaults, so writing the reread record must give identical
        // bytes.
        EXPECT_EQ(vj::to_compact(again.value()), written);
        // Rows without a check hold an empty function, and calling that would throw.
        if (c.check) c.check(by_value.value(), json::parse(written));
        if (!c.written_part.empty()) {
            // Searches the raw text because a parsed json object sorts its keys and would hide the
            // order of members.
            EXPECT_NE(written.find(c.written_part), std::string::npos) << written;
        }
    }
}

TEST(BridgeRecords, BodyTextAndArrayLimits) {
    const std::string body = json::parse(manifest().dump()).dump();
    EXPECT_TRUE(vj::from_json<BridgeManifest>(body + "\n\n \r\n\t").ok());
    auto trailing = vj::from_json<BridgeManifest>(body + "\nx");
    ASSERT_FALSE(trailing.ok());
    EXPECT_NE(trailing.error().find(" at line 2 column 1"), std::string::npos) << trailing.error();

    // Seven slots are filled, the settings slot with null, and one value is left over. For an
    // array that is too long the refusal gives its full length, 8, whereas a short one gives the
    // first missing slot.
    json long_array = {"e", manifest()["event"], json::array(), json::array(), "t0", "t1", nullptr, 1};
    auto v = vj::from_value<BridgeManifest>(long_array);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), "invalid length 8, expected fewer elements in array");
    EXPECT_FALSE(vj::from_json<BridgeManifest>(long_array.dump()).ok());
}

// Runs the pull request reader over objects and arrays, then pins the exact text of the two answer
// records. Faults inside the nested manifest surface with their own message and no path to it.
// Empty strings for the project members and the extra preset_id are accepted.
TEST(BridgeRecords, PullRequestAndAnswers) {
    const json m = manifest();
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"manifest", m}, {"project_dir", "/p"}}, "missing field `project_name`"},
        {json::object(), "missing field `manifest`"},
        {{{"manifest", with([](json& x) { x.erase("assets"); })}, {"project_dir", "/p"}, {"project_name", "n"}},
         "missing field `assets`"},
        {{m, "/p"}, "invalid length 2, expected struct BridgePullRequest with 3 elements"},
        {{m, "/p", "n", 1}, "invalid length 4, expected fewer elements in array"},
        {{{"manifest", 5}, {"project_dir", "/p"}, {"project_name", "n"}},
         "invalid type: integer `5`, expected struct BridgeManifest"},
        {nullptr, "invalid type: null, expected struct BridgePullRequest"},
        {{{"manifest", m}, {"project_dir", ""}, {"project_name", ""}, {"preset_id", "x"}}, ""},
        {{m, "/p", "n"}, ""},
    };
    for (const auto& [in, error] : cases) {
        SCOPED_TRACE(in.dump());
        // This reader takes a parsed value, so its refusals carry no position and can be compared
        // whole.
        auto r = read_bridge_pull_request_argument(in);
        if (error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), error);
        }
    }
    // Filled by position with distinct values, so a swapped member would show in the text.
    EXPECT_EQ(vj::to_compact(BridgePullResult{"/p/a.vorn", "id1", 3}),
              R"({"project_path":"/p/a.vorn","project_id":"id1","assets_downloaded":3})");
    // Nine values go in and eight members come out: of the two unset optionals at the end, error
    // is written as null and the other is left out.
    EXPECT_EQ(
        vj::to_compact(BridgeProgress{"e", "a", 1, 2, 3, 4, false, std::nullopt, std::nullopt}),
        R"({"event_id":"e","asset_id":"a","bytes_done":1,"bytes_total":2,"completed_assets":3,"total_assets":4,"done":false,"error":null})");
}

// Writes one demo manifest and reads it back through both readers, comparing each result with the
// same object, so the demo must hold nothing that writing would lose or change.
TEST(BridgeRecords, DemoRoundTrip) {
    const auto now = std::chrono::system_clock::now();
    BridgeManifest demo = demo_manifest("demo", now);
    const std::string text = vj::to_compact(demo);
    auto back = vj::from_json<BridgeManifest>(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), demo);
    auto value = vj::from_value<BridgeManifest>(json::parse(text));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), demo);
}
