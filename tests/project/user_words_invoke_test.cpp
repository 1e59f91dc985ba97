// What the user reads when one of their files is missing, broken or in the way, through the
// command driver: a sentence naming the file or folder comes first, the system's text follows,
// and nothing was started or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge_env.hpp"
#include "json/writer.hpp"
#include "support/fake_backend.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorn::test::Invoke;
using vorn::test::slurp;
using vorn::test::spit;
using vorn::test::TempDir;

// Everything below a folder, as relative paths.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UserWords, FailuresNameTheFileFirstAndTouchNothing) {
    TempDir home;
    vorn::test::FakeBackend backend;
    Invoke vi({{"HOME", home.path().string()},
               {"XDG_DATA_HOME", (home / "data").string()},
               {"VORN_API_BASE", backend.base()}});
    json project = vi.ok(
        "project_new",
        {{"name", "Ana & Ben"}, {"eventType", "wedding"}, {"eventDate", "2026-06-01"}, {"principals", {"Ana", "Ben"}}});
    const fs::path events = home / "Events";
    fs::create_directories(events);

    // A project cut short on disk, as after a crash of another program or a broken copy.
    const std::string whole = json{{"schema_version", 1}, {"id", "x"}, {"name", "Corrupt Reel"}}.dump();
    spit(events / "Corrupt Reel.vorn", whole.substr(0, 27));
    // The project's own file name taken by a folder (what made the quit save fail).
    fs::create_directories(events / "Ana & Ben.vorn" / "old");
    // A pull whose "media" name is a file.
    fs::create_directories(home / "Pulls" / "Ana & Ben");
    spit(home / "Pulls" / "Ana & Ben" / "media", "not a folder");
    // A download whose connection drops part-way.
    const std::string clip = vorn::test::pattern(200000, 3);
    auto cut = vorn::test::empty_manifest();
    cut.assets = {vorn::test::remote_asset(
        "a1", "dance.mp4", backend.add_asset("dance", {clip, true, true, false, 70000}), clip.size(), "video")};
    auto in_the_way = vorn::test::empty_manifest();
    in_the_way.assets = {vorn::test::remote_asset(
        "a1", "one.jpg", backend.add_asset("one", {"jpeg", true, true, false, std::nullopt}), 4)};
    auto pull = [](const vorn::bridge::BridgeManifest& m, const fs::path& dir) {
        return json{{"req",
                     {{"manifest", json::parse(vorn::json::to_compact(m))},
                      {"project_dir", dir.string()},
                      {"project_name", "Ana & Ben"}}}};
    };

    struct Case {
        const char* what;
        const char* cmd;
        json args;
        std::string opens;              // the sentence the text begins with
        std::string then;               // the technical text it ends with, in parentheses
        std::function<void()> nothing;  // what must not have happened
        const char* kind;               // the answer's kind; null: none
    };
    const std::string long_name(300, 'n');
    const Case cases[] = {
        {"a damaged project",
         "project_load",
         {{"path", (events / "Corrupt Reel.vorn").string()}},
         "“Corrupt Reel” is damaged or incomplete",
         "(json: EOF while parsing a string at line 1 column 27)",
         [&] { EXPECT_EQ(slurp(events / "Corrupt Reel.vorn"), whole.substr(0, 27)); },
         "project_file"},
        {"a name the disk cannot hold",
         "project_save",
         {{"path", (events / (long_name + ".vorn")).string()}, {"project", project}},
         "This name is too long for the disk — shorten it: “Ana & Ben” could not be saved in “" + events.string() + "”",
         "(io: File name too long (os error 36))",
         [] {},
         "project_file"},
        {"a save where a folder stands",
         "project_save",
         {{"path", (events / "Ana & Ben.vorn").string()}, {"project", project}},
         "“Ana & Ben” could not be saved: “Ana & Ben.vorn” in “" + events.string() +
             "” is a folder — move that folder away and it is saved again",
         "(io: Is a directory (os error 21))",
         [&] { EXPECT_TRUE(fs::is_directory(events / "Ana & Ben.vorn" / "old")); },
         "project_file"},
        {"a pull whose media name is a file", "bridge_pull", pull(in_the_way, home / "Pulls" / "Ana & Ben"),
         "“media” in “Ana & Ben” is a file, not a folder — move it away and run the import again",
         "(io: Not a directory (os error 20))",
         [&] {
             EXPECT_EQ(tree(home / "Pulls" / "Ana & Ben"), std::vector<std::string>{"media"});
             EXPECT_TRUE(backend.asset_requests().empty());
         },
         nullptr},
        {"a cut download", "bridge_pull", pull(cut, home / "Pulls" / "Cut"),
         "The download of “dance.mp4” broke off — run the import again to resume it", "(I/O error: ",
         [&] {
             for (const auto& name : tree(home / "Pulls" / "Cut"))
                 EXPECT_EQ(name.find(".vorn"), std::string::npos) << name;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = vi.err(c.cmd, c.args);
        const json answer = json::parse(vi.raw());
        if (c.kind)
            EXPECT_EQ(answer.value("kind", ""), c.kind) << vi.raw();
        else
            EXPECT_FALSE(answer.contains("kind")) << vi.raw();
        EXPECT_EQ(text.rfind(c.opens, 0), 0u) << text;
        EXPECT_NE(text.find(c.then, c.opens.size()), std::string::npos) << text;
        for (const char* dev : {"io:", "json:", "os error", "I/O error"}) EXPECT_NE(text.find(dev), 0u) << text;
        c.nothing();
        // Nothing but the damaged file and the folder in the way is in the events folder: no
        // temporary, no half-written project.
        EXPECT_EQ(tree(events),
                  (std::vector<std::string>{"Ana & Ben.vorn", "Ana & Ben.vorn/old", "Corrupt Reel.vorn"}));
    }
    // No failure above reached the recent list.
    EXPECT_EQ(vi.ok("recent_projects"), json::array());
}

}  // namespace
