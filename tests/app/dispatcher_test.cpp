/*
 * Checks the path of a command from request to reply: the name is looked up, arguments are read
 * from the payload by their kind, the body runs, and its result or error becomes the reply text.
 * Some tests go through invoke_dispatch with the real commands, while others build a Command on
 * the spot and run it directly, mostly through a helper that folds outcome and text into one
 * string. The last test sends requests through an Executor, whose callbacks share a mutex and a
 * list of answers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/executor.hpp"

using namespace vorn::app;
using nlohmann::json;

namespace {

// The name has to agree with the one given to command(), since the expected errors quote it.
Request req(json payload, std::string name = "t") {
    Request r;
    r.name = std::move(name);
    r.payload = std::move(payload);
    return r;
}

// The raw-bytes form of a payload, which has no keys for an argument to be looked up by.
Request bytes_req() {
    Request r;
    r.name = "t";
    r.payload = Bytes{1, 2, 3};
    return r;
}

// A record for the record-argument kind: {"name": "..."} or ["..."].
struct Rec {
    std::string name;
};
// Null is refused first with its own text. Other values that hold no name, such as {}, [] or a
// bare number, end in the missing-field error, and a name that isn't text passes on the error from
// value_to_text.
vorn::Result<Rec> read_rec(const json& v) {
    if (v.is_null()) return vorn::err("invalid type: null, expected struct Rec");
    const json* n = nullptr;
    if (v.is_object() && v.contains("name"))
        n = &v["name"];
    else if (v.is_array() && !v.empty())
        n = &v[0];
    if (!n) return vorn::err("missing field `name`");
    auto t = value_to_text(*n);
    if (!t) return vorn::Err{t.error()};
    return Rec{t.value()};
}

// Error types as modules write them: one that tells a kind, one that tells none.
struct Told {
    std::string text;
    bool refused;
};
std::string error_text(const Told& e) { return e.text; }
// The views point at string literals, so they stay valid after the error is gone. An empty one
// stands for no kind.
std::string_view error_kind(const Told& e) { return e.refused ? "refused" : ""; }
struct Untold {
    std::string text;
};
// Untold has no error_kind, so a command with this error type has to build without one and leave
// the reply's kind empty.
std::string error_text(const Untold& e) { return e.text; }

// The prefix lets one comparison cover both the outcome and the text.
std::string run(const Command& c, const Request& r) {
    Reply rep = c.run(r);
    return (rep.ok ? "ok:" : "err:") + rep.text;
}

}  // namespace

TEST(Dispatcher, AppVersionAnswersWhateverThePayload) {
    for (auto payload : {json::object(), json::array(), json("x"), json{{"app", 1}}}) {
        auto r = invoke_dispatch(Request{"platform_app_version", payload});
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->ok);
        // The text of a successful reply is JSON, so a string result carries its own quotes.
        EXPECT_EQ(r->text, "\"0.1.0\"");
    }
    Request b;
    b.name = "platform_app_version";
    // Even a payload of raw bytes is accepted here, because the version is answered without
    // reading it.
    b.payload = Bytes{0};
    EXPECT_EQ(invoke_dispatch(b)->text, "\"0.1.0\"");
}

TEST(Dispatcher, NamesMatchExactly) {
    // A different case, a blank at either end, hyphens for underscores or a mere prefix each spoil
    // the match.
    for (const char* name : {"Platform_app_version", "platform_app_version ", " platform_app_version",
                             "platform-app-version", "platform_app", "nope", ""})
        EXPECT_FALSE(invoke_dispatch(Request{name})) << name;
    EXPECT_EQ(not_found_text("nope"), "Command nope not found");
    // The name is quoted untrimmed: its closing blank plus the one in the sentence make two before
    // "not found".
    EXPECT_EQ(not_found_text("Platform_App_Version "), "Command Platform_App_Version  not found");
}

TEST(Dispatcher, EachKindLooksUpAndConverts) {
    // One command per argument kind, each returning what it was given, so the reply shows the
    // value after conversion.
    Command text = command(
        "t", [](std::string s) { return s; }, Text{"name"});
    // Both optional kinds turn a missing key and an explicit null into the same empty value, which
    // is answered as null.
    Command opt = command(
        "t", [](std::optional<std::string> s) { return s; }, OptText{"displayName"});
    Command list = command(
        "t", [](std::vector<std::string> v) { return v; }, Texts{"paths"});
    // Keys are matched exactly, so event_id counts as a missing eventId and gives null, not an
    // error. Values run up to 18446744073709551615; -1 is reported as an invalid value, while a
    // string or a list is an invalid type.
    Command num = command(
        "t", [](std::optional<std::uint64_t> n) { return n; }, OptU64{"eventId"});
    Command rec = command(
        "t", [](Rec r) { return r.name; }, Record<Rec>{"req", read_rec});

    struct Case {
        // Points to one of the commands above, which many rows share.
        const Command* c;
        json payload;
        std::string want;
    } cases[] = {
        {&text, {{"name", "  a "}}, "ok:\"  a \""},
        {&text, json::object(), "err:invalid args `name` for command `t`: command t missing required key name"},
        {&text, json::array({"a"}), "err:invalid args `name` for command `t`: command t missing required key name"},
        {&text, json("name"), "err:invalid args `name` for command `t`: command t missing required key name"},
        {&text, {{"name", nullptr}}, "err:invalid args `name` for command `t`: invalid type: null, expected a string"},
        {&text, {{"name", 5}}, "err:invalid args `name` for command `t`: invalid type: integer `5`, expected a string"},
        {&text, {{"Name", "a"}}, "err:invalid args `name` for command `t`: command t missing required key name"},

        {&opt, json::object(), "ok:null"},
        {&opt, {{"displayName", nullptr}}, "ok:null"},
        {&opt, {{"displayName", "Ann"}}, "ok:\"Ann\""},
        {&opt,
         {{"displayName", 5}},
         "err:invalid args `displayName` for command `t`: invalid type: integer `5`, expected a string"},

        {&list, {{"paths", json::array()}}, "ok:[]"},
        {&list, {{"paths", {"a", "b"}}}, "ok:[\"a\",\"b\"]"},
        {&list,
         {{"paths", nullptr}},
         "err:invalid args `paths` for command `t`: invalid type: null, expected a sequence"},
        {&list,
         {{"paths", "a"}},
         "err:invalid args `paths` for command `t`: invalid type: string \"a\", expected a sequence"},
        {&list,
         {{"paths", {"a", true}}},
         "err:invalid args `paths` for command `t`: invalid type: boolean `true`, expected a string"},
        {&list, json::object(), "err:invalid args `paths` for command `t`: command t missing required key paths"},

        {&num, json::object(), "ok:null"},
        {&num, {{"eventId", nullptr}}, "ok:null"},
        {&num, {{"event_id", 4}}, "ok:null"},
        {&num, json::array({4}), "ok:null"},
        {&num, {{"eventId", 0}}, "ok:0"},
        {&num, json::parse(R"({"eventId":18446744073709551615})"), "ok:18446744073709551615"},
        {&num,
         {{"eventId", -1}},
         "err:invalid args `eventId` for command `t`: invalid value: integer `-1`, expected u64"},
        {&num,
         {{"eventId", "4"}},
         "err:invalid args `eventId` for command `t`: invalid type: string \"4\", expected u64"},
        {&num, {{"eventId", {1}}}, "err:invalid args `eventId` for command `t`: invalid type: sequence, expected u64"},
        {&num,
         {{"eventId", json::object()}},
         "err:invalid args `eventId` for command `t`: invalid type: map, expected u64"},

        {&rec, {{"req", {{"name", "x"}}}}, "ok:\"x\""},
        {&rec, {{"req", {"x"}}}, "ok:\"x\""},
        {&rec, {{"req", nullptr}}, "err:invalid args `req` for command `t`: invalid type: null, expected struct Rec"},
        {&rec, {{"req", json::object()}}, "err:invalid args `req` for command `t`: missing field `name`"},
        {&rec, json::object(), "err:invalid args `req` for command `t`: command t missing required key req"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(*c.c, req(c.payload)), c.want) << c.payload.dump();

    // Numbers with a fraction, an exponent or beyond 2^64-1 are floating point, also when whole.
    for (const char* n : {"2.0", "1e3", "18446744073709551616", "-0.5"}) {
        // The number is parsed from text because its spelling decides the type: 2.0 and 2 are the
        // same amount, yet only 2 is read as an integer.
        auto got = run(num, req(json::parse(std::string(R"({"eventId":)") + n + "}")));
        // Only the start and the end of the error are fixed, which leaves open how the number
        // itself is printed.
        EXPECT_EQ(got.rfind("err:invalid args `eventId` for command `t`: invalid type: floating point `", 0), 0u)
            << n << " → " << got;
        EXPECT_NE(got.find("`, expected u64"), std::string::npos) << got;
    }
}

TEST(Dispatcher, BytesPayloadFailsEveryKindThatReadsThePayload) {
    // The key appears twice in this error, once as the argument's name and once in the reason.
    auto msg = [](const char* key) {
        return std::string("err:invalid args `") + key + "` for command `t`: command t expected a value for key " +
               key + " but the IPC call used a bytes payload";
    };
    EXPECT_EQ(run(command(
                      "t", [](std::string s) { return s; }, Text{"name"}),
                  bytes_req()),
              msg("name"));
    // An optional argument is no exception: a key missing from an object gives null, but a bytes
    // payload gives an error.
    EXPECT_EQ(run(command(
                      "t", [](std::optional<std::string> s) { return s; }, OptText{"d"}),
                  bytes_req()),
              msg("d"));
    EXPECT_EQ(run(command(
                      "t", [](std::vector<std::string> v) { return v; }, Texts{"p"}),
                  bytes_req()),
              msg("p"));
    EXPECT_EQ(run(command(
                      "t", [](std::optional<std::uint64_t> n) { return n; }, OptU64{"e"}),
                  bytes_req()),
              msg("e"));
    EXPECT_EQ(run(command(
                      "t", [](Rec r) { return r.name; }, Record<Rec>{"req", read_rec}),
                  bytes_req()),
              msg("req"));
    // The application handle never reads the payload.
    EXPECT_EQ(run(command(
                      "t", [](vorn::AppHandle&) { return true; }, App{}),
                  bytes_req()),
              "ok:true");
}

TEST(Dispatcher, OnlyTheFirstFailingArgumentIsReportedAndTheBodyNeverRuns) {
    int runs = 0;
    // Arguments are read in the order of the descriptors after the body, and these must line up
    // with the body's parameters one for one. App supplies the handle and takes no key.
    Command c = command(
        "project_new",
        [&](vorn::AppHandle&, std::string, std::string, std::vector<std::string>) {
            ++runs;
            return vorn::Unit{};
        },
        App{}, Text{"name"}, Text{"eventType"}, Texts{"principals"});
    // All three keys are missing, and only name, the first of them, is reported.
    EXPECT_EQ(run(c, req(json::object(), "project_new")),
              "err:invalid args `name` for command `project_new`: command project_new missing required key name");
    EXPECT_EQ(run(c, req({{"name", 1}, {"eventType", 2}, {"principals", 3}}, "project_new")),
              "err:invalid args `name` for command `project_new`: invalid type: integer `1`, expected a string");
    // Here name and eventType can be read, so the report moves on to principals.
    EXPECT_EQ(run(c, req({{"name", "n"}, {"eventType", "w"}}, "project_new")),
              "err:invalid args `principals` for command `project_new`: command project_new missing required key "
              "principals");
    // One count for the three calls above: a body run in spite of an unreadable argument would
    // show here.
    EXPECT_EQ(runs, 0);
    // Keys that no argument asks for are ignored, even app, which looks like the handle's. The
    // Unit result is answered as null.
    EXPECT_EQ(run(c, req({{"app", 1}, {"name", "n"}, {"eventType", "w"}, {"principals", json::array()}, {"x", 0}},
                         "project_new")),
              "ok:null");
    EXPECT_EQ(runs, 1);
}

TEST(Dispatcher, BodyResultsAndErrorsAreAnsweredAsTheyAre) {
    // An error is passed on raw: its line break and quotes are neither escaped nor wrapped in JSON
    // quotes, unlike a successful string.
    Command fails = command("t", []() -> vorn::Result<int> { return vorn::err("Line one\nline \"two\""); });
    Command unit = command("t", []() -> vorn::Result<vorn::Unit> { return vorn::Unit{}; });
    EXPECT_EQ(run(fails, req(json::object())), "err:Line one\nline \"two\"");
    EXPECT_EQ(run(unit, req(json::object())), "ok:null");
}

TEST(Dispatcher, AnErrorsKindReachesTheReplyBesideItsText) {
    struct Case {
        Command c;
        std::string text, kind;
    } cases[] = {
        {command("t",
                 []() -> vorn::Result<int, Told> {
                     return vorn::Err{Told{"No \"way\"", true}};
                 }),
         "No \"way\"", "refused"},
        {command("t",
                 []() -> vorn::Result<int, Told> {
                     return vorn::Err{Told{"Not now", false}};
                 }),
         "Not now", ""},
        {command("t", []() -> vorn::Result<int, Untold> { return vorn::Err{Untold{"Plain"}}; }), "Plain", ""},
        {command("t", []() -> vorn::Result<int> { return vorn::err("Words only"); }), "Words only", ""},
        // An argument that cannot be read fails before the body: no kind.
        {command(
             "t",
             [](std::string) -> vorn::Result<int, Told> {
                 // Not reached, since the payload has no name. Were it run, the kind would be
                 // "refused", so the empty kind expected below shows that the failure came
                 // earlier.
                 return vorn::Err{Told{"x", true}};
             },
             Text{"name"}),
         "invalid args `name` for command `t`: command t missing required key name", ""},
    };
    for (const auto& c : cases) {
        Reply r = c.c.run(req(json::object()));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.kind, c.kind) << c.text;
    }
    // A success has no kind, even where the error type could tell one.
    EXPECT_EQ(command("t", []() -> vorn::Result<int, Told> { return 7; }).run(req(json::object())).kind, "");
}

TEST(Dispatcher, ExecutorAnswersEveryRequestExactlyOnce) {
    Executor ex;
    std::mutex mu;
    std::vector<std::string> answers;
    std::atomic<int> calls{0};
    for (const char* name : {"platform_app_version", "nope", "platform_app_version"}) {
        // The callback may run after this turn of the loop has ended, so it owns a copy of the
        // name. An empty reply means that no command has that name, and the text is then made from
        // the copy.
        ex.submit(Request{name, json::object()}, [&, name = std::string(name)](std::optional<Reply> r) {
            ++calls;
            // Callbacks can come from several worker threads at once, and a vector can't take
            // unguarded appends from more than one.
            std::lock_guard lk(mu);
            answers.push_back(r ? r->text : not_found_text(name));
        });
    }
    // The answers are read without the lock below, so the callbacks have to be finished first.
    ex.wait_idle();
    EXPECT_EQ(calls.load(), 3);
    // Workers may finish in any order. Once sorted, the quoted versions come first, because the
    // double quote is before C in ASCII.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"\"0.1.0\"", "\"0.1.0\"", "Command nope not found"}));
}
