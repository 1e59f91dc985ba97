// The project and recent-list commands end to end, through vorn-invoke with its own HOME.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using vorn::test::Invoke;
using vorn::test::slurp;
using vorn::test::TempDir;

// Sends commands by name with JSON arguments to vorn-invoke, running on a temporary home, and
// checks the replies and the files they leave. ok gives a command's result, err the text of its
// error, and raw the reply as text, for what parsing would hide. The first test sends arguments
// that do not fit; the second takes one project through new, save, load and the recent list, so
// its steps depend on their order. Argument keys are camelCase, while the fields inside a project
// are snake_case.
const json kNew = {
    {"name", "Garden"}, {"eventType", "wedding"}, {"eventDate", "2025-06-14"}, {"principals", {"Ana", "Ben"}}};

TEST(ProjectCommands, ArgumentsAreRefusedBeforeAnyBodyRuns) {
    TempDir home;
    Invoke vi(home.path());
    // The first argument that does not fit is the one reported: with all four wrong, the error
    // names `name`. A missing key and a null value are told apart, and an array as payload counts
    // as having no keys. In these braces a list of pairs becomes an object, while {"x", 5} becomes
    // an array whose second element is wrong.
    const std::pair<json, const char*> new_cases[] = {
        {json::object(),
         "invalid args `name` for command `project_new`: command project_new missing required key name"},
        {{{"name", "a"}, {"eventType", "w"}, {"eventDate", "d"}},
         "invalid args `principals` for command `project_new`: command project_new missing required key principals"},
        {{{"name", nullptr}, {"eventType", "w"}, {"eventDate", "d"}, {"principals", json::array()}},
         "invalid args `name` for command `project_new`: invalid type: null, expected a string"},
        {{{"name", 1}, {"eventType", 2}, {"eventDate", 3}, {"principals", 4}},
         "invalid args `name` for command `project_new`: invalid type: integer `1`, expected a string"},
        {{{"name", "a"}, {"eventType", "w"}, {"eventDate", "d"}, {"principals", {"x", 5}}},
         "invalid args `principals` for command `project_new`: invalid type: integer `5`, expected a string"},
        {json::array(), "invalid args `name` for command `project_new`: command project_new missing required key name"},
    };
    for (const auto& [args, want] : new_cases) EXPECT_EQ(vi.err("project_new", args), want) << args.dump();

    // Starting from a complete project leaves each save case with one thing wrong, so the error
    // can come from nothing else.
    json project = vi.ok("project_new", kNew);
    json nameless = project;
    nameless.erase("name");
    const std::pair<json, const char*> save_cases[] = {
        {{{"project", project}},
         "invalid args `path` for command `project_save`: command project_save missing required key path"},
        {{{"path", (home / "p.vorn").string()}},
         "invalid args `project` for command `project_save`: command project_save missing required key project"},
        {{{"path", (home / "p.vorn").string()}, {"project", "x"}},
         "invalid args `project` for command `project_save`: invalid type: string \"x\", expected struct Project"},
        {{{"path", (home / "p.vorn").string()}, {"project", nullptr}},
         "invalid args `project` for command `project_save`: invalid type: null, expected struct Project"},
        {{{"path", (home / "p.vorn").string()}, {"project", nameless}},
         "invalid args `project` for command `project_save`: missing field `name`"},
    };
    for (const auto& [args, want] : save_cases) EXPECT_EQ(vi.err("project_save", args), want);
    // Most of the refused saves carried this path; had one of them got as far as writing, the file
    // would be here.
    EXPECT_FALSE(std::filesystem::exists(home / "p.vorn"));
    EXPECT_EQ(
        vi.err("recent_projects_remove", json::object()),
        "invalid args `id` for command `recent_projects_remove`: command recent_projects_remove missing required key id");
    // Commands that read nothing from the payload run whatever it is.
    EXPECT_EQ(vi.ok("recent_projects", json::array()), json::array());
    EXPECT_EQ(vi.ok("recent_projects_clear", "x"), nullptr);
}

TEST(ProjectCommands, NewSaveLoadAndTheRecentList) {
    TempDir home;
    Invoke vi(home.path());
    json project = vi.ok("project_new", kNew);
    EXPECT_EQ(project["schema_version"], 1);
    EXPECT_EQ(project["created_at"], project["updated_at"]);
    // Parsed numbers compare equal as -23 and -23.0, so the decimal point can be checked in the
    // raw text alone. It must be read before the next command brings another reply.
    EXPECT_NE(vi.raw().find(R"("music_duck":{"bed_target_lufs":-23.0,"duck_ratio":2.67},"hwaccel":"auto")"),
              std::string::npos);
    // Nothing is written by project_new.
    EXPECT_EQ(vi.ok("recent_projects", json::object()), json::array());

    // The folder Events does not exist yet; the save has to make it.
    const std::string path = (home / "Events/Garden Wedding.vorn").string();
    // The volume is given as an integer and both fades are left out, to see how the save fills
    // them in: 0 becomes 0.0 and the missing fades become null.
    project["timeline"]["music_track"] = json::parse(R"([{"bed_id":"b1","start_ms":0,"volume_db":0}])");
    json saved = vi.ok("project_save", {{"path", path}, {"project", project}});
    EXPECT_EQ(saved["created_at"], project["created_at"]);
    EXPECT_NE(
        vi.raw().find(
            R"("music_track":[{"bed_id":"b1","start_ms":0,"volume_db":0.0,"fade_in_ms":null,"fade_out_ms":null}])"),
        std::string::npos);
    // The first 24 characters are the brace and line break (2), the indent (2), the quoted key
    // (16), the colon and space (2), the 1 and the comma. They show the indented form, with
    // schema_version as the first key.
    EXPECT_EQ(slurp(path).substr(0, 24), "{\n  \"schema_version\": 1,");
    EXPECT_FALSE(std::filesystem::exists(home / "Events/Garden Wedding.vorn.tmp"));

    json loaded = vi.ok("project_load", {{"path", path}});
    EXPECT_EQ(loaded, saved);
    json recent = vi.ok("recent_projects", json::object());
    // One entry after both a save and a load: the same project is not listed twice.
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]["id"], project["id"]);
    EXPECT_EQ(recent[0]["path"], path);
    EXPECT_EQ(recent[0]["event_date"], "2025-06-14");

    EXPECT_EQ(vi.err("project_load", {{"path", (home / "missing.vorn").string()}}),
              "“missing” is no longer in “" + home.path().string() +
                  "” — it may have been moved, renamed or deleted (io: No such file or directory (os error 2))");
    // err gives the sentence alone; the kind stands beside it in the raw reply.
    EXPECT_EQ(json::parse(vi.raw())["kind"], "file_missing");
    // The command answers with the list as it is after the removal.
    EXPECT_EQ(vi.ok("recent_projects_remove", {{"id", project["id"]}}), json::array());
    EXPECT_EQ(vi.ok("recent_projects_clear", json::object()), nullptr);
    // Clearing writes an empty list and does not delete the file.
    EXPECT_EQ(slurp(home / "data/com.vornstudio.desktop/recent_projects.json"), "[]");
}

}  // namespace
