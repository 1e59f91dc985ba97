// Bed lists, bed details and font catalogs as the backend answers them, and as the page gets them.
#include <gtest/gtest.h>

#include "audio_beds/records.hpp"
#include "fonts/catalog.hpp"

using namespace vorn;
using audio_beds::AudioBed;
using audio_beds::AudioBedDetail;
using audio_beds::read_bed_list;

namespace {

// Feeds JSON bodies to the readers of bed lists, bed details and font catalogs, and compares the
// records, the error texts and the compact JSON written back. The shared bed text holds just the
// members a bed cannot lack, and the helper after it adds more for single cases. A bed list of the
// wrong shape fails with one fixed text, while details and catalogs name the member or value at
// fault.
const char* kBed = R"({"id":"b1","name":"Vows","duration_ms":90000})";
const std::string kUntagged = audio_beds::kUntaggedRespError;

// The extra members go last. One that the bed already has then stands there twice and does not
// replace the first: `"id":"again"` makes a body with two ids.
std::string bed_with(const std::string& extra) {
    return R"({"id":"b1","name":"Vows","duration_ms":90000,)" + extra + "}";
}

}  // namespace

TEST(BedList, BothShapesGiveTheSameList) {
    // The members stand in another order than in the record, with an unknown `x` holding nested
    // values. The version and the event id are the largest 32-bit and 64-bit unsigned numbers, so
    // a reader going through a signed or floating type would change them.
    const std::string full =
        R"({"duration_bucket":2,"event_id":18446744073709551615,"source":"event","version":4294967295,)"
        R"("preview_url":"https://cdn/p.mp3","duration_ms":90000,"mood":"romantic","name":"Vows","id":"b1","x":[{}]})";
    AudioBed want{"b1", "Vows", "romantic", 90000, "https://cdn/p.mp3", 4294967295u, "event", 18446744073709551615ull,
                  2};
    // The bare array and the object with `beds` between unknown members must give equal records.
    for (const std::string& body : {"[" + full + "]", R"({"total":1,"beds":[)" + full + R"(],"next":null})"}) {
        auto got = read_bed_list(body);
        ASSERT_TRUE(got) << got.error();
        ASSERT_EQ(got->size(), 1u);
        EXPECT_EQ((*got)[0], want);
    }
    for (const char* empty : {"[]", " {\"beds\":[]} "}) {
        auto got = read_bed_list(empty);
        ASSERT_TRUE(got) << empty;
        EXPECT_TRUE(got->empty());
    }
}

TEST(BedList, DefaultsAndThePositionalForm) {
    // The second bed is an array, whose values are taken by position: id, name, mood, duration. It
    // may stop there, since the members after the duration have defaults, and both forms may be
    // mixed in one list.
    auto got = read_bed_list(std::string("[") + kBed + R"(,["b2","Dance",null,120000]])");
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 2u);
    for (const auto& b : *got) {
        EXPECT_EQ(b.source, "curated");
        // These must hold no value at all; a version read as 0 would count as present and fail
        // here.
        EXPECT_FALSE(b.mood || b.version || b.event_id || b.duration_bucket || b.preview_url);
    }
    EXPECT_EQ((*got)[1].id, "b2");
    EXPECT_EQ((*got)[1].duration_ms, 120000u);
}

TEST(BedList, AnyOtherShapeOrOneBadBedFailsWholeWithTheFixedText) {
    // A member may be absent and get its default, but `"source":null` is an error, because null is
    // a value of the wrong type there. The last array bed has ten values for nine members.
    // `[{"id":1}] trailing` gives the fixed text although more text follows: the bad shape is
    // reported before the rest of the body is looked at.
    const std::string cases[] = {
        "{}",
        R"({"beds":null})",
        R"({"beds":{}})",
        R"({"beds":[],"beds":[]})",
        R"("beds")",
        "42",
        "null",
        R"([{"id":1}] trailing)",
        R"([[[]]])",
        R"([["b2","Dance"]])",
        std::string("[") + kBed + R"(,{"id":"b2","name":"No length"}])",
        "[" + bed_with(R"("source":null)") + "]",
        "[" + bed_with(R"("event_id":-1)") + "]",
        "[" + bed_with(R"("event_id":2.5)") + "]",
        "[" + bed_with(R"("event_id":"42")") + "]",
        "[" + bed_with(R"("duration_ms":5.0)") + "]",
        "[" + bed_with(R"("duration_ms":5e3)") + "]",
        "[" + bed_with(R"("version":4294967296)") + "]",
        "[" + bed_with(R"("id":"again")") + "]",
        "[[" + std::string(R"("b1","Vows",null,1,null,null,"curated",null,null,"extra")") + "]]",
        std::string(R"({"beds":[)") + kBed + "]" + R"(,"beds":[]})",
    };
    for (const auto& body : cases) {
        auto got = read_bed_list(body);
        ASSERT_FALSE(got) << body;
        EXPECT_EQ(got.error(), kUntagged) << body;
    }
}

TEST(BedList, BodiesThatAreNotJsonKeepTheSyntaxMessage) {
    // Here the JSON itself is broken, so the message gives the position. "[] x" belongs here
    // because its list is good and only the text after it is wrong.
    for (const char* body : {"", "[", R"([{"id":"b1",])", "<html></html>", "[] x"}) {
        auto got = read_bed_list(body);
        ASSERT_FALSE(got) << body;
        EXPECT_NE(got.error(), kUntagged) << body;
        EXPECT_NE(got.error().find(" at line "), std::string::npos) << got.error();
    }
}

TEST(BedList, WrittenBackWithEveryMemberInOrder) {
    auto got = read_bed_list(std::string("[") + kBed + "," + bed_with(R"("mood":null,"version":7)") + "]");
    ASSERT_TRUE(got);
    // An absent mood and a null one are written alike, as null, and the default source is written
    // out, so the page finds each member in every bed.
    const char* one = R"({"id":"b1","name":"Vows","mood":null,"duration_ms":90000,"preview_url":null,)"
                      R"("version":null,"source":"curated","event_id":null,"duration_bucket":null})";
    const char* two = R"({"id":"b1","name":"Vows","mood":null,"duration_ms":90000,"preview_url":null,)"
                      R"("version":7,"source":"curated","event_id":null,"duration_bucket":null})";
    EXPECT_EQ(json::to_compact(*got), std::string("[") + one + "," + two + "]");
    EXPECT_EQ(json::to_compact(std::vector<AudioBed>{}), "[]");
}

TEST(BedDetail, ReadsBothFormsAndWritesInItsOwnOrder) {
    // `preview_url` is a member of a listed bed but not of a detail, so it is skipped here as
    // unknown.
    const char* obj = R"({"expires_at":"2026-12-31T00:00:00+00:00","download_url":"/files/b7.mp3",)"
                      R"("mime_type":"audio/mpeg","size_bytes":1234,"version":3,"duration_ms":60000,)"
                      R"("name":"First Dance","id":"b7","preview_url":"ignored"})";
    auto d = audio_beds::read_bed_detail(obj);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(json::to_compact(*d),
              R"({"id":"b7","name":"First Dance","mood":null,"duration_ms":60000,"duration_bucket":null,)"
              R"("version":3,"source":"curated","event_id":null,"size_bytes":1234,"mime_type":"audio/mpeg",)"
              R"("download_url":"/files/b7.mp3","expires_at":"2026-12-31T00:00:00+00:00"})");
    // What is written, nulls included, must read back to an equal record.
    auto back = audio_beds::read_bed_detail(json::to_compact(*d));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *d);
    // The positional form needs all twelve values, because the last one, `expires_at`, has no
    // default.
    auto arr = audio_beds::read_bed_detail(
        R"(["b7","First Dance",null,60000,null,3,"curated",null,1234,"audio/mpeg","/files/b7.mp3","x"])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->expires_at, "x");
}

TEST(BedDetail, FailuresCarryTheReadersMessage) {
    // Reading stops at the first problem met: the second body lacks most members, yet the
    // duplicate id is what gets reported, and the third fails on its version before the missing
    // members count. The array has eleven values, one short of the twelve.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":"b7","name":"n","duration_ms":1,"size_bytes":1,"mime_type":"m","download_url":"u","expires_at":"e"})",
         "missing field `version`"},
        {R"({"id":"b7","id":"b8"})", "duplicate field `id`"},
        {R"({"id":"b7","name":"n","duration_ms":1,"version":4294967296})", "u32"},
        {R"(["b7","n",null,1,null,3,"curated",null,1,"m","u"])", "invalid length 11"},
    };
    for (auto [body, part] : cases) {
        auto d = audio_beds::read_bed_detail(body);
        ASSERT_FALSE(d) << body;
        EXPECT_NE(d.error().find(part), std::string::npos) << d.error();
    }
}

TEST(FontCatalogRecord, ReadsSkipsUnknownAndLeavesOutAbsentSample) {
    // A null sample is left out when written, unlike a bed's mood, which is written as null.
    auto c = fonts::read_font_catalog(
        R"({"default_slug":"inter","extra":1,"fonts":[{"slug":"inter","name":"Inter","category":"sans",)"
        R"("weight":"regular","sample":null},{"slug":"cinzel","name":"Cinzel","category":"display",)"
        R"("weight":"bold","sample":"Aa"}]})");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(json::to_compact(*c),
              R"({"fonts":[{"slug":"inter","name":"Inter","category":"sans","weight":"regular"},)"
              R"({"slug":"cinzel","name":"Cinzel","category":"display","weight":"bold","sample":"Aa"}],)"
              R"("default_slug":"inter"})");
    // In the last body the font also lacks its name, category and weight, but the repeated slug is
    // met first.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"fonts":[]})", "missing field `default_slug`"},
        {R"({"default_slug":"a"})", "missing field `fonts`"},
        {R"({"fonts":[{"slug":"a","name":"A","category":"serif"}],"default_slug":"a"})", "missing field `weight`"},
        {R"({"fonts":[{"slug":"a","slug":"b"}],"default_slug":"a"})", "duplicate field `slug`"},
    };
    for (auto [body, part] : bad) {
        auto got = fonts::read_font_catalog(body);
        ASSERT_FALSE(got) << body;
        EXPECT_NE(got.error().find(part), std::string::npos) << got.error();
    }
}

TEST(FontCatalogRecord, BuiltInListOfTen) {
    const auto& c = fonts::builtin_catalog();
    // The order of the built-in list is fixed as well as its content: the default is its first
    // entry, and the slugs are compared below as one joined text.
    ASSERT_EQ(c.fonts.size(), 10u);
    EXPECT_EQ(c.default_slug, "playfair-display");
    EXPECT_EQ(json::to_compact(c.fonts[7]),
              R"({"slug":"cinzel","name":"Cinzel","category":"display","weight":"regular"})");
    std::string slugs;
    for (const auto& f : c.fonts) slugs += f.slug + " ";
    EXPECT_EQ(slugs,
              "playfair-display inter great-vibes cormorant-garamond dancing-script parisienne montserrat cinzel "
              "allura libre-baskerville ");
}
