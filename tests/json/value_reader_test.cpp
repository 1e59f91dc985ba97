// Reading records from parsed values (command arguments) and the field-table writers.
#include <gtest/gtest.h>

#include "json/fields.hpp"

namespace {

using namespace vorn;
using nlohmann::json;

// The two floats differ on purpose in the tests: gain is required and must be finite, while trim
// may be absent, null or even infinite.
struct Inner {
    float gain = 0;
    std::optional<float> trim;
    bool operator==(const Inner&) const = default;
};
// Plain json in this file is the nlohmann type, which hides the namespace of the same name, so the
// tag has to be written in full.
constexpr auto json_fields(vorn::json::Tag<Inner>) {
    using namespace vorn::json;
    return record("Inner", required("gain", &Inner::gain), defaulted("trim", &Inner::trim));
}

// Covers a nested record, an optional one, a list and both widths of 32-bit integer. Its eight
// members are the "8 elements" of the messages, so adding one changes those texts too.
struct Outer {
    std::string id;
    std::uint32_t count = 0;
    std::int32_t turn = 0;
    Inner inner;
    std::optional<Inner> extra;
    std::vector<std::string> names;
    std::optional<std::string> hint;
    bool flag = false;
    bool operator==(const Outer&) const = default;
};
constexpr auto json_fields(vorn::json::Tag<Outer>) {
    using namespace vorn::json;
    // The omit settings affect writing alone: hint and flag keep their places in the positional
    // form. An empty extra has no such setting and is written as null.
    return record("Outer", required("id", &Outer::id), required("count", &Outer::count),
                  defaulted("turn", &Outer::turn), required("inner", &Outer::inner), defaulted("extra", &Outer::extra),
                  defaulted("names", &Outer::names), defaulted("hint", &Outer::hint).omit_none(),
                  defaulted("flag", &Outer::flag).omit_false());
}

// Works like a reader for one message: the marker stands for a value that was accepted and equals
// no expected text.
std::string value_error(const json& v) {
    auto r = vorn::json::from_value<Outer>(v);
    return r ? std::string("(accepted)") : r.error();
}

// Parsed objects keep their keys sorted, so faulty members are met in that order and not as
// written: count is reported before names. Missing members follow the table instead, which is why
// {} names id although count sorts first.
TEST(ValueReader, MessagesCarryNoPositionAndFollowKeyOrder) {
    // The length reported for a short array is the index of the first required member without an
    // element. For ["a",1], turn at index 2 may be absent and inner at index 3 may not, hence 3.
    // The integers sit one step outside their ranges: 4294967296 is 2^32, 2147483648 is 2^31.
    const std::pair<const char*, const char*> cases[] = {
        {R"(null)", "invalid type: null, expected struct Outer"},
        {R"("x")", "invalid type: string \"x\", expected struct Outer"},
        {R"(5)", "invalid type: integer `5`, expected struct Outer"},
        {R"(-5)", "invalid type: integer `-5`, expected struct Outer"},
        {R"(2.5)", "invalid type: floating point `2.5`, expected struct Outer"},
        {R"(true)", "invalid type: boolean `true`, expected struct Outer"},
        {R"({})", "missing field `id`"},
        {R"({"id":"a","inner":{"gain":1}})", "missing field `count`"},
        {R"({"id":"a","count":1,"inner":{}})", "missing field `gain`"},
        {R"({"id":"a","count":-1,"inner":{"gain":1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"id":"a","count":4294967296,"inner":{"gain":1}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"id":"a","count":1.0,"inner":{"gain":1}})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"id":"a","count":1,"turn":2147483648,"inner":{"gain":1}})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"id":"a","count":1,"turn":-2147483649,"inner":{"gain":1}})",
         "invalid value: integer `-2147483649`, expected i32"},
        {R"({"id":"a","count":1,"inner":{"gain":null}})", "invalid type: null, expected f32"},
        {R"({"id":"a","count":1,"inner":{"gain":"1"}})", "invalid type: string \"1\", expected f32"},
        {R"({"id":"a","count":1,"inner":"x"})", "invalid type: string \"x\", expected struct Inner"},
        {R"({"id":"a","count":1,"inner":{"gain":1},"extra":7})", "invalid type: integer `7`, expected struct Inner"},
        {R"({"id":"a","count":1,"inner":{"gain":1},"names":{}})", "invalid type: map, expected a sequence"},
        {R"({"id":"a","count":1,"inner":{"gain":1},"names":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"id":"a","count":1,"inner":{"gain":1},"flag":1})", "invalid type: integer `1`, expected a boolean"},
        // Of several faulty members, the one whose key sorts first.
        {R"({"names":5,"count":"x","id":"a","inner":{"gain":1}})", "invalid type: string \"x\", expected u32"},
        // A required f32 must stay finite.
        {R"({"id":"a","count":1,"inner":{"gain":1e39}})",
         "invalid value: floating point `1e+39`, expected a finite f32"},
        // Positional form.
        {R"([])", "invalid length 0, expected struct Outer with 8 elements"},
        {R"(["a",1])", "invalid length 3, expected struct Outer with 8 elements"},
        {R"(["a",1,0,[2],null,[],null,false,9])", "invalid length 9, expected fewer elements in array"},
        {R"(["a",1,0,[]])", "invalid length 0, expected struct Inner with 2 elements"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(value_error(json::parse(in)), want) << in;
}

TEST(ValueReader, ReadsBothFormsAndTheWritersFollowTheTable) {
    // Values follow the order of the members. The absent trim, the empty hint and the false flag
    // are there to show what the writer prints as null and what it drops.
    const Outer want{"a", 7, -3, {2.67f, std::nullopt}, Inner{1.0f, -6.0f}, {"x", "y"}, std::nullopt, false};
    for (
        const char* in : {
            R"({"zz":[1,{}],"id":"a","count":7,"turn":-3,"inner":{"gain":2.67,"other":1},"extra":{"gain":1,"trim":-6},"names":["x","y"],"hint":null})",
            R"(["a",7,-3,[2.67],[1,-6],["x","y"],null,false])",
        }) {
        // The first input carries unknown keys at both levels, which are ignored; the second gives
        // inner as [2.67], whose missing second element leaves trim empty.
        auto r = vorn::json::from_value<Outer>(json::parse(in));
        ASSERT_TRUE(r) << in << ": " << r.error();
        EXPECT_EQ(r.value(), want) << in;
        // Left-out members: hint (none) and flag (false).
        EXPECT_EQ(
            vorn::json::to_compact(r.value()),
            R"({"id":"a","count":7,"turn":-3,"inner":{"gain":2.67,"trim":null},"extra":{"gain":1.0,"trim":-6.0},"names":["x","y"]})");
    }
    // The copy turns both droppable members on, so they now appear, and empties the list, which
    // stays [] on one line even in the indented form.
    Outer shown = want;
    shown.hint = "h";
    shown.flag = true;
    shown.names.clear();
    EXPECT_EQ(vorn::json::to_pretty(shown),
              "{\n  \"id\": \"a\",\n  \"count\": 7,\n  \"turn\": -3,\n  \"inner\": {\n    \"gain\": 2.67,\n"
              "    \"trim\": null\n  },\n  \"extra\": {\n    \"gain\": 1.0,\n    \"trim\": -6.0\n  },\n"
              "  \"names\": [],\n  \"hint\": \"h\",\n  \"flag\": true\n}");
}

// 1e39 is beyond the greatest f32, about 3.4e38, and becomes infinity. The required gain would be
// refused for it, as tested above; the optional trim takes it.
TEST(ValueReader, OptionalF32KeepsAnInfinityThatWritesAsNull) {
    auto r = vorn::json::from_value<Inner>(json::parse(R"({"gain":3,"trim":1e39})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->gain, 3.0f);
    EXPECT_TRUE(std::isinf(*r->trim));
    EXPECT_EQ(vorn::json::to_compact(r.value()), R"({"gain":3.0,"trim":null})");
    // The infinity doesn't survive being written and read again: it went out as null, and null
    // reads as an empty optional.
    auto back = vorn::json::from_json<Inner>(vorn::json::to_compact(r.value()));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->trim);
}

// Of the bytes here, the tab, the quote, the backslash and 0x1f are escaped, while 0x7f, the slash
// and valid UTF-8 pass unchanged. Broken input gives one replacement for \x80, one for the cut-off
// pair \xE2\x82, and three for \xED\xA0\x80, because \xA0 can't follow \xED and each byte then
// stands alone.
TEST(Writer, EscapesControlsAndReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(vorn::json::to_compact(std::string("a\tb\"c\\d\x1f\x7f/\xC3\xA9")),
              "\"a\\tb\\\"c\\\\d\\u001f\x7f/\xC3\xA9\"");
    // A lone continuation byte, a truncated sequence and an encoded surrogate each become U+FFFD.
    EXPECT_EQ(vorn::json::to_compact(std::string("x\x80y\xE2\x82z\xED\xA0\x80")),
              "\"x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    // The same replacement on its own, without quotes or escapes around the result.
    EXPECT_EQ(vorn::json::lossy_utf8("ok \xC3\xA9 \xFF"), "ok \xC3\xA9 \xEF\xBF\xBD");
    // An empty list has no inner line break in either form.
    EXPECT_EQ(vorn::json::to_compact(std::vector<int>{}), "[]");
    EXPECT_EQ(vorn::json::to_pretty(std::vector<int>{}), "[]");
}

}  // namespace
