// The text reader: strict syntax, exact messages and positions, skipping and nesting.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/fields.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vorn;

// The first two members are required and the last two may be absent, so the cases below can
// provoke a missing field and still leave out note and tags.
struct Sample {
    std::string name;
    std::uint64_t n = 0;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    // Lets a test compare a whole record at once, so a member that was read wrongly can't go
    // unnoticed.
    bool operator==(const Sample&) const = default;
};
// The reader finds this table by argument-dependent lookup through Tag<Sample>, so it has to stay
// in the same namespace as Sample.
constexpr auto json_fields(json::Tag<Sample>) {
    using namespace json;
    // The order here is also the order of the positional form: ["a",1,null,[]] fills name, n, note
    // and tags. Moving an entry changes which element goes where and which missing member is named
    // first.
    return record("Sample", required("name", &Sample::name), required("n", &Sample::n),
                  defaulted("note", &Sample::note), defaulted("tags", &Sample::tags));
}

// A record that nests itself, to reach the nesting limit.
struct Node {
    // A vector may be declared of the still incomplete Node; an optional or a plain member of that
    // type could not.
    std::vector<Node> kids;
    bool operator==(const Node&) const = default;
};
constexpr auto json_fields(json::Tag<Node>) { return json::record("Node", json::defaulted("kids", &Node::kids)); }

// Gives the message of a refused text, or a marker that matches no expected message. A faulty
// input that is wrongly accepted then fails its comparison, and error() isn't asked of a
// successful result.
std::string read_error(std::string_view text) {
    auto r = json::from_json<Sample>(text);
    return r ? std::string("(accepted)") : r.error();
}

// Inputs are C strings, so a case can't contain a zero byte: the text would end there.
struct Case {
    const char* input;
    const char* message;
};

// The column is the number of bytes read on the line, the faulty one included. In {"name":"a"
// "n":1} the key takes bytes 2 to 7 and its value 9 to 11, so the quote that stands where a comma
// belongs is byte 13. At the end of input the column is that of the last byte, or 0 for an empty
// text.
TEST(TextReader, SyntaxFaultsNameTheOffendingByte) {
    // Many of these inputs also lack a required member, yet the syntax fault is the one reported,
    // since missing members are noticed at the closing brace. Bytes that are not UTF-8 are
    // reported at the closing quote: \xc0\xaf are bytes 10 and 11, and the message says 12. A raw
    // tab is reported at its own byte.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {R"({"name":"a","n":1} x)", "trailing characters at line 1 column 20"},
        {R"({"name":"a","n":1}{})", "trailing characters at line 1 column 19"},
        {R"({"name":"a" "n":1})", "expected `,` or `}` at line 1 column 13"},
        {R"({"name" "a"})", "expected `:` at line 1 column 9"},
        {R"({"name":"a",})", "trailing comma at line 1 column 13"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({,"name":"a"})", "key must be a string at line 1 column 2"},
        {R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
        {R"({"name":)", "EOF while parsing a value at line 1 column 8"},
        {R"({"name":"a",)", "EOF while parsing a value at line 1 column 12"},
        {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
        {R"({"name")", "EOF while parsing an object at line 1 column 7"},
        {R"({"tags":["a")", "EOF while parsing a list at line 1 column 12"},
        {R"({"tags":["a" "b"]})", "expected `,` or `]` at line 1 column 14"},
        {R"({"tags":["a",]})", "trailing comma at line 1 column 14"},
        {R"({"tags":[,"a"]})", "expected value at line 1 column 10"},
        {R"({"note":nul})", "expected ident at line 1 column 12"},
        {R"({"note":nu)", "EOF while parsing a value at line 1 column 10"},
        {R"({"name":tru})", "expected ident at line 1 column 12"},
        {R"({"name":"a\x"})", "invalid escape at line 1 column 12"},
        {R"({"name":"\u12G4"})", "invalid escape at line 1 column 14"},
        {R"({"name":"\u12)", "EOF while parsing a string at line 1 column 13"},
        {R"({"name":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 15"},
        {R"({"name":"\uD800"})", "unexpected end of hex escape at line 1 column 16"},
        {R"({"name":"\uD800\n"})", "unexpected end of hex escape at line 1 column 17"},
        {R"({"name":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {"{\"name\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"{\"name\":\"\xff\"}", "invalid unicode code point at line 1 column 11"},
        {"{\"name\":\"\xc0\xaf\"}", "invalid unicode code point at line 1 column 12"},
        {"{\"name\":\"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 13"},
        {R"({"n":01})", "invalid number at line 1 column 7"},
        {R"({"n":1.})", "invalid number at line 1 column 8"},
        {R"({"n":1.)", "EOF while parsing a value at line 1 column 7"},
        {R"({"n":1e})", "invalid number at line 1 column 8"},
        {R"({"n":1e+)", "EOF while parsing a value at line 1 column 8"},
        {R"({"n":-})", "invalid number at line 1 column 7"},
        {R"({"n":-)", "EOF while parsing a value at line 1 column 6"},
        {R"({"n":1e400})", "number out of range at line 1 column 10"},
        {R"({"n":NaN})", "expected value at line 1 column 6"},
        {R"({"n":.5})", "expected value at line 1 column 6"},
        {"{\"name\":\"a\",\n  \"n\": 1,\n  // note\n}", "key must be a string at line 3 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.message) << c.input;
}

// These texts are well formed up to the point of the fault, so the position tells how far the
// reader had gone when it judged the content. In {"name":5} the scalar is byte 9 and is read
// first, giving column 9; a [ in the same place is only looked at, giving column 8.
TEST(TextReader, ContentFaultsSitWhereTheRecordOrValueEnds) {
    // An integer of the right kind but outside the field's range is an "invalid value", while
    // another kind is an "invalid type". 18446744073709551616 is 2^64, one more than a u64 holds,
    // so it is taken as a floating point number and reported as the wrong kind. 1e3 counts as
    // floating point too, although it is whole.
    const Case cases[] = {
        // Missing members: just past the closing brace or bracket.
        {R"({"n":1})", "missing field `name` at line 1 column 7"},
        {"{\n  \"note\": null\n}", "missing field `name` at line 3 column 1"},
        {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements at line 1 column 5"},
        {R"([])", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2"},
        // Surplus positional elements.
        {R"(["a",1,null,[],5])", "trailing characters at line 1 column 16"},
        {R"(["a",1,null,[],])", "trailing comma at line 1 column 16"},
        // Duplicates: just past the second key, also when the first value was null.
        {R"({"note":null,"note":"x"})", "duplicate field `note` at line 1 column 19"},
        {R"({"name":"a","n":1,"name" :"b"})", "duplicate field `name` at line 1 column 25"},
        // Values of the wrong kind: just past a scalar, before a bracket.
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"name":[1]})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"name":{}})", "invalid type: map, expected a string at line 1 column 8"},
        {R"({"name":"a","n":"7"})", "invalid type: string \"7\", expected u64 at line 1 column 19"},
        {R"({"name":"a","n":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 19"},
        {R"({"name":"a","n":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 19"},
        {R"({"name":"a","n":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
        {R"({"name":"a","n":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 36"},
        {R"({"name":"a","n":true})", "invalid type: boolean `true`, expected u64 at line 1 column 20"},
        {R"({"name":"a","tags":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 22"},
        {R"({"name":"a","tags":null})", "invalid type: null, expected a sequence at line 1 column 23"},
        {R"({"name":"a","tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 21"},
        {"\"x\\ty\"", "invalid type: string \"x\\ty\", expected struct Sample at line 1 column 6"},
        {"7", "invalid type: integer `7`, expected struct Sample at line 1 column 1"},
        {"{\n  \"name\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.message) << c.input;
}

TEST(TextReader, AcceptsBothFormsSkipsUnknownKeysAndDecodesEscapes) {
    const Sample want{"a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80", 18446744073709551615u, std::nullopt, {"x"}};
    // Every input must give the same record: by key, with white space and raw UTF-8, by position,
    // among unknown keys, and with an escaped key.
    const char* inputs[] = {
        R"({"name":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","n":18446744073709551615,"tags":["x"]})",
        " \r\n\t{\"tags\" : [ \"x\" ] , \"n\" : 18446744073709551615 , \"name\" : "
        "\"a\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xF0\x9F\x98\x80\" } \n",
        R"(["a\"\\\/\b\f\n\r\t\u00E9\uD83D\uDE00",18446744073709551615,null,["x"]])",
        // Unknown keys, repeated, with values of every kind and depth; "Name" and "name " are not "name".
        R"({"Name":1,"name ":[{"a":[[],{}]}],"zz":{"k":[1,-2.5e-3,true,false,null,"s\u0041"]},"zz":0,)"
        R"("name":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","n":18446744073709551615,"tags":["x"]})",
        // A key may be escaped; it is matched once decoded.
        R"({"\u006eame":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","n":18446744073709551615,"tags":["x"]})",
    };
    for (const char* in : inputs) {
        auto r = json::from_json<Sample>(in);
        // A refusal ends the test here, because the next line needs a value.
        ASSERT_TRUE(r) << in << "\n" << r.error();
        EXPECT_EQ(r.value(), want) << in;
    }
}

TEST(TextReader, SkipsDeepUnknownValuesWithoutRecursion) {
    // Far beyond any stack a recursive skip could afford.
    const std::size_t depth = 2'000'000;
    // The deep value sits under a key Sample doesn't have, so it is skipped and not stored; the
    // nesting limit for values being read doesn't apply to it.
    std::string doc = R"({"deep":)";
    // Arrays and objects alternate, so the skip has to remember the kind of each open level and
    // can't just count them. A depth of 3 would give [{"k":[0]}].
    for (std::size_t i = 0; i < depth; ++i) doc += i % 2 ? "{\"k\":" : "[";
    doc += "0";
    // Closes in reverse order. The test comes before the decrement, so the unsigned index runs
    // from depth - 1 down to 0 and the loop ends without using a wrapped value.
    for (std::size_t i = depth; i-- > 0;) doc += i % 2 ? "}" : "]";
    // The required members follow the deep value, so the record is complete only if the skip stops
    // exactly at its end.
    doc += R"(,"name":"a","n":1})";
    auto r = json::from_json<Sample>(doc);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->name, "a");

    // An unclosed deep value fails cleanly.
    std::string open = R"({"deep":)" + std::string(depth, '[');
    // The text is a single line, so the column is its whole length: 8 bytes for {"deep": and one
    // for each bracket, 2000008 in all.
    EXPECT_EQ(json::from_json<Sample>(open).error(),
              "EOF while parsing a list at line 1 column " + std::to_string(open.size()));
}

TEST(TextReader, ValuesBeingReadNestAtMost127Deep) {
    // Builds a chain of that many Nodes, the innermost an empty object: nested(1) is {} and
    // nested(2) is {"kids":[{}]}.
    auto nested = [](int levels) {
        std::string s;
        for (int i = 1; i < levels; ++i) s += R"({"kids":[)";
        s += "{}";
        for (int i = 1; i < levels; ++i) s += "]}";
        return s;
    };
    // Each level of Node is an object and an array: 63 Nodes are 125 levels, 64 are 127.
    EXPECT_TRUE(json::from_json<Node>(nested(64)));
    // One Node more puts 64 openings of 9 bytes, {"kids":[, in a row. The 64th brace is level 127
    // and still allowed; the bracket after its key is level 128, at byte 64 * 9 = 576.
    auto too_deep = json::from_json<Node>(nested(65));
    ASSERT_FALSE(too_deep);
    // The 128th bracket is the array of the 64th node, the 576th byte.
    EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 576");
}

// The public conformance suite: a well-formed value must be skippable as an unknown member's
// value; a malformed one must fail; the implementation-defined ones must only not crash.
TEST(TextReader, ConformanceSuite) {
    // Built from the source directory, which the build has to define, so the test doesn't depend
    // on where it is run from.
    const std::filesystem::path dir = std::filesystem::path(VORN_SOURCE_DIR) / "tests" / "fixtures" / "json-suite";
    // Stops here if the folder is absent, since the directory iterator below would throw.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        const std::string content = vorn::test::slurp(entry.path());
        // The required members are supplied after the content, so the content alone decides the
        // outcome. The newline ends a number or word at the end of the file without adding to it.
        const std::string wrapped = "{\"unknown\":" + content + "\n,\"name\":\"a\",\"n\":1}";
        auto r = json::from_json<Sample>(wrapped);
        ++seen;
        // With start position 0, rfind can match only at the beginning of the name, which makes it
        // a prefix test.
        if (name.rfind("y_", 0) == 0) {
            EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
        } else if (name.rfind("n_", 0) == 0) {
            EXPECT_FALSE(r) << name << " was accepted";
        } else if (!r) {
            // Either outcome is allowed for the remaining files, but a refusal must still say
            // where it happened.
            EXPECT_NE(r.error().find(" at line "), std::string::npos) << name;
        }
    }
    // Without this, an emptied folder would let the loop check nothing and the test pass.
    EXPECT_GT(seen, 200);
}

TEST(TextReader, LineAndColumnCountBytes) {
    EXPECT_EQ(json::line_column("ab\ncd", 0).column, 0u);
    EXPECT_EQ(json::line_column("ab\ncd", 3).line, 2u);
    EXPECT_EQ(json::line_column("ab\ncd", 3).column, 0u);
    // A multi-byte character counts its bytes.
    EXPECT_EQ(json::from_json<Sample>("{\"\xC3\xA9\":1,\"name\":5}").error(),
              "invalid type: integer `5`, expected a string at line 1 column 16");
}

}  // namespace
