// Payloads nested deeper than the bound are refused before any value is built or copied; up to
// the bound they reach the commands as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/dispatcher.hpp"
#include "app/request_id.hpp"
#include "json/value.hpp"
#include "support/nesting.hpp"
#include "support/temp_dir.hpp"

using namespace vorn;
using vorn::test::kDepthCases;
using vorn::test::nested_json;

namespace {

// Checks the nesting bound at three places: the dispatcher behind the bounded parser, the bracket
// scanner alone, and the vorn-invoke binary fed from a file. The shared depth cases, with arrays
// and with objects, drive the first and the last, and json::kMaxValueDepth decides which answer is
// expected. The expected texts spell the bound out as 512, so they have to change together with
// that constant.
const std::string kTooDeepRequest = "request nests too deeply: more than 512 levels of arrays and objects";

// Parses under the bound first and dispatches only a payload that parsed. The outcome is folded
// into one string whose prefix tells a depth refusal, a syntax fault, a command's own result and
// an unknown command apart.
std::string answer(const std::string& name, const std::string& payload_text) {
    nlohmann::json payload;
    std::size_t at = 0;
    auto fault = json::parse_bounded(payload_text, payload, json::kMaxValueDepth, &at);
    if (fault == json::ParseFault::too_deep) return "too deep: " + json::too_deep_message(payload_text, at);
    if (fault != json::ParseFault::none) return "syntax";
    auto r = app::invoke_dispatch(app::Request{name, std::move(payload)});
    return r ? (r->ok ? "ok:" : "err:") + r->text : "not found";
}

}  // namespace

TEST(Nesting, DispatcherTakesPayloadsUpToTheBound) {
    for (const auto& c : kDepthCases) {
        // The payload object is the first level, so its member holds one level less.
        const std::string deep = nested_json(c.depth - 1, c.objects);
        const std::string payload = R"({"name":"n","eventType":"w","eventDate":"2026-01-01","principals":)" + deep +
                                    "}";
        const std::string where = std::to_string(c.depth) + (c.objects ? " objects" : " arrays");
        if (c.depth <= json::kMaxValueDepth) {
            // This command answers the same whatever its args hold, so a deep payload shows only
            // whether it got through.
            EXPECT_EQ(answer("platform_app_version", payload), "ok:\"0.1.0\"") << where;
            EXPECT_EQ(answer("project_new", payload),
                      std::string("err:invalid args `principals` for command `project_new`: ") +
                          (c.objects ? "invalid type: map, expected a sequence"
                                     : "invalid type: sequence, expected a string"))
                << where;
        } else {
            // The first bracket past the bound: the payload's own brace plus 512 of the member's.
            const std::size_t prefix = payload.find(deep);
            // Columns count from 1 and prefix from 0, so the member's first bracket is at prefix +
            // 1. Objects take five characters a level, which puts the 512th brace at 5 * 511 + 1 =
            // 2556, the same as 5 * 512 - 4; arrays take one character a level.
            const std::size_t col = prefix + (c.objects ? 5 * 512 - 4 : 512);
            EXPECT_EQ(answer("platform_app_version", payload),
                      "too deep: nesting deeper than 512 levels of arrays and objects at line 1 column " +
                          std::to_string(col))
                << where;
        }
    }
}

TEST(Nesting, BracketsInsideStringsDoNotCount) {
    const std::string brackets(5000, '[');
    // The escaped quote between the two runs does not end the string, so all 10000 brackets are
    // still text.
    EXPECT_FALSE(json::nesting_exceeded_at("{\"a\":\"" + brackets + "\\\"" + brackets + "\"}"));
    // Here the backslash is itself escaped, so the quote after it closes the string and the
    // brackets count. The text is never closed, yet the depth is still reported.
    EXPECT_TRUE(json::nesting_exceeded_at("{\"a\":\"x\\\\\"," + brackets + "}"));
}

TEST(Nesting, VornInvokeRefusesTooDeepRequestsAndAnswersTheNext) {
    vorn::test::TempDir dir;
    std::map<int, std::string> want;
    {
        std::ofstream in(dir.path() / "in.jsonl", std::ios::binary);
        int id = 0;
        for (const auto& c : kDepthCases) {
            // {"id":N,"cmd":...,"args":{"x":deep}}: the line, args and "x" make the whole depth.
            const std::string deep = nested_json(c.depth - 2, c.objects);
            ++id;
            if (id % 2)
                in << R"({"id":)" << id << R"(,"cmd":"platform_app_version","args":{"x":)" << deep << "}}\n";
            else  // the id after the deep value is still found
                in << R"({"cmd":"platform_app_version","args":{"x":)" << deep << R"(},"id":)" << id << "}\n";
            want[id] = c.depth <= json::kMaxValueDepth ? "ok:\"0.1.0\"" : "err:" + kTooDeepRequest;
            ++id;
            in << R"({"id":)" << id << R"(,"cmd":"platform_app_version"})" << '\n';
            // A plain request follows each deep one, to show that a refusal leaves the reader at
            // the start of the next line.
            want[id] = "ok:\"0.1.0\"";
        }
    }
    std::string cmd = "HOME='" + dir.path().string() + "' XDG_DATA_HOME='" + (dir.path() / "data").string() + "' '" +
                      VORN_INVOKE_PATH + "' < '" + (dir.path() / "in.jsonl").string() + "' > '" +
                      (dir.path() / "out.jsonl").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::map<int, std::string> got;
    std::ifstream out(dir.path() / "out.jsonl");
    for (std::string line; std::getline(out, line);) {
        auto v = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(v.is_object() && v["id"].is_number()) << line.substr(0, 200);
        // The ok value is dumped again, so a string keeps its quotes as in want, while err is
        // taken as bare text.
        got[v["id"].get<int>()] = v.contains("ok") ? "ok:" + v["ok"].dump() : "err:" + v["err"].get<std::string>();
    }
    // Comparing whole maps catches a missing or an unexpected id as well as a wrong answer, in
    // whatever order the answers came.
    EXPECT_EQ(got, want);
}
