// The four bridge commands through vorn-invoke: argument refusals, answers as written, the demo
// pull with its events, and the default folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

using nlohmann::json;
using vorn::test::Invoke;
namespace fs = std::filesystem;

// One driver serves the whole test and its event list adds up: the check for no events has to come
// before the pull, and the repeated pull needs the project made by the first.
TEST(BridgeCommands, ThroughTheHeadlessDriver) {
    vorn::test::TempDir dir;
    const fs::path docs = dir / "Docs";
    // No backend is started here. The steps that succeed use local folders and the demo manifest,
    // so they need no answer from this address.
    Invoke vi({{"HOME", dir.path().string()},
               {"XDG_DATA_HOME", (dir / "data").string()},
               {"XDG_DOCUMENTS_DIR", docs.string()},
               {"VORN_API_BASE", "http://127.0.0.1:9/api/v1"}});

    EXPECT_EQ(
        vi.err("bridge_fetch_manifest", {{"eventId", 5}}),
        "invalid args `eventId` for command `bridge_fetch_manifest`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(vi.err("bridge_fetch_manifest"),
              "invalid args `eventId` for command `bridge_fetch_manifest`: command bridge_fetch_manifest missing "
              "required key eventId");
    EXPECT_EQ(vi.err("bridge_scan_local_folder", {{"folder", (dir / "nope").string()}}),
              "There is no folder “" + (dir / "nope").string() +
                  "” — it may have been moved, renamed or unplugged; choose it again (Not a directory: " +
                  (dir / "nope").string() + ")");
    // Both files have media extensions; it is the node_modules folder and the leading dot that
    // keep them out of the scan.
    fs::create_directories(dir / "empty" / "node_modules");
    vorn::test::spit(dir / "empty" / "node_modules" / "a.mp4", "x");
    vorn::test::spit(dir / "empty" / ".hidden.jpg", "x");
    EXPECT_EQ(vi.err("bridge_scan_local_folder", {{"folder", (dir / "empty").string()}}),
              "No supported media files found in that folder.");

    // The default folder: the name as one component of Documents/Vorn Studio.
    const std::string base = (docs / "Vorn Studio").string();
    // Slashes become underscores, so a name cannot climb out of the base folder. ".." alone
    // becomes "_", and an empty name gives the base itself.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Bridge import — demo", base + "/Bridge import — demo"},
        {"", base},
        {"../../.config/autostart", base + "/.._.._.config_autostart"},
        {"/etc/cron.d", base + "/_etc_cron.d"},
        {"..", base + "/_"},
    };
    for (const auto& [name, want] : names)
        EXPECT_EQ(vi.ok("bridge_default_project_dir", {{"projectName", name}}), want);
    // Asking for the path creates nothing on disk.
    EXPECT_FALSE(fs::exists(base));

    auto manifest = vi.ok("bridge_fetch_manifest", {{"eventId", "demo"}});
    EXPECT_EQ(vi.raw().rfind(R"({"id":)", 0), 0u);
    // Member order is checked on the raw text, because nlohmann::json sorts object keys when it
    // parses.
    EXPECT_NE(vi.raw().find(R"("ok":{"event_id":"demo","event":{"event_type":"wedding","date":"2026-06-17",)"
                            R"("couple_or_principals":["Tomas","Ilse"],"name":"Bridge import — demo"},"assets":[)"),
              std::string::npos)
        << vi.raw();

    // A bad request starts nothing.
    const fs::path folder = docs / "Vorn Studio" / "Demo";
    EXPECT_EQ(vi.err("bridge_pull", {{"req", {{"manifest", manifest}, {"project_dir", folder.string()}}}}),
              "invalid args `req` for command `bridge_pull`: missing field `project_name`");
    // null is reported as a wrong type, not as a missing field.
    EXPECT_EQ(vi.err("bridge_pull", {{"req", nullptr}}),
              "invalid args `req` for command `bridge_pull`: invalid type: null, expected struct BridgePullRequest");
    // Arguments are checked before the project folder is made.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(vi.event_lines().empty());

    // The page hands the manifest back as it got it, here in the positional form.
    auto result = vi.ok("bridge_pull", {{"req", json{manifest, folder.string(), "Demo"}}});
    const std::string path = (folder / "Demo.vorn").string();
    EXPECT_EQ(result["project_path"], path);
    // Three assets and one music bed.
    EXPECT_EQ(result["assets_downloaded"], 4);
    EXPECT_NE(vi.raw().find(R"("ok":{"project_path":)"), std::string::npos);
    // Four items with six paced steps make 24 events, and the closing one makes 25.
    ASSERT_EQ(vi.event_lines().size(), 25u);
    // The first of six steps reports a sixth of the size, rounded down: 25400000 / 6 = 4233333.
    EXPECT_EQ(
        vi.event_lines()[0],
        R"({"event":"bridge:progress","payload":{"event_id":"demo","asset_id":"demo_clip_01","bytes_done":4233333,)"
        R"("bytes_total":25400000,"completed_assets":0,"total_assets":4,"done":false,"error":null}})");
    EXPECT_EQ(json::parse(vi.event_lines().back())["payload"]["done"], true);

    // The written file loads again under the id the pull reported.
    auto project = vi.ok("project_load", {{"path", path}});
    EXPECT_EQ(project["id"], result["project_id"]);
    // The project just pulled and loaded stands first in the list.
    EXPECT_EQ(vi.ok("recent_projects")[0]["path"], path);

    // Pulling again would replace the project: refused, the file untouched.
    EXPECT_EQ(vi.err("bridge_pull", {{"req", json{manifest, folder.string(), "Demo"}}}),
              "A project already exists at “" + path +
                  "”. Choose another folder or name; the existing project is "
                  "left as it is.");
}
