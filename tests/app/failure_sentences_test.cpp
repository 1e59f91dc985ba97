// Failures as the user reads them, through the headless driver and the fake backend: each one a
// sentence naming the user's file, bed, folder or server and what happened to it; no item id, no
// working name, no web page or parser report; nothing half-made left behind.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "render/helpers.hpp"
#include "support/fake_backend.hpp"
#include "support/invoke.hpp"
#include "support/raw_server.hpp"
#include "support/temp_dir.hpp"

using nlohmann::json;
using vorn::test::FakeResponse;
using vorn::test::HttpRequest;
using vorn::test::Invoke;
namespace fs = std::filesystem;

namespace {

// What no sentence for the user may hold.
void expect_plain(const std::string& text, const std::vector<std::string>& also_absent = {}) {
    std::vector<std::string> absent = {
        "<html", "</", "Parse error", "First chars of body", "Endpoint not found", ".part", ".rendering-", "relink"};
    absent.insert(absent.end(), also_absent.begin(), also_absent.end());
    for (const auto& a : absent) EXPECT_EQ(text.find(a), std::string::npos) << "\"" << a << "\" in: " << text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t files_under(const fs::path& p) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) n += 1;
    return n;
}

// A small file system of its own; only where the test may mount one.
struct SmallDisk {
    fs::path at;
    bool ok = false;
    SmallDisk(const fs::path& p, const std::string& size) : at(p) {
        fs::create_directories(p);
        ok = ::geteuid() == 0 && ::mount("tmpfs", p.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (ok) ::umount2(at.c_str(), MNT_DETACH);
    }
};

class FailureSentences : public ::testing::Test {
protected:
    void SetUp() override {
        backend.add_user({"", "ana@example.com", "pw-123456", std::nullopt, true, false});
        backend.on("GET", "/audio-bed", [](const HttpRequest&) {
            return FakeResponse{200, R"({"beds":[{"id":"b7","name":"Golden Hour","duration_ms":90000}]})"};
        });
        photo = dir / "IMG_0001.jpg";
        rt::make_photo(photo, 64, 48);
    }

    Invoke& vi() {
        if (!driver)
            driver = std::make_unique<Invoke>(vorn::test::InvokeEnv{{"HOME", dir.path().string()},
                                                                    {"XDG_DATA_HOME", (dir / "data").string()},
                                                                    {"VORN_API_BASE", backend.base()},
                                                                    {"VORN_MUSIC_CACHE", music.string()},
                                                                    {"VORN_DOWNLOAD_STALL_SECONDS", "2"}});
        return *driver;
    }
    void sign_in() { vi().ok("user_sign_in", {{"email", "ana@example.com"}, {"password", "pw-123456"}}); }

    json manifest(json assets, json beds = json::array()) {
        return {{"event_id", "ev1"},
                {"event",
                 {{"event_type", "wedding"},
                  {"date", "2026-06-01"},
                  {"couple_or_principals", json::array()},
                  {"name", "Ana & Ben"}}},
                {"assets", std::move(assets)},
                {"beds", std::move(beds)},
                {"issued_at", "2026-06-01T00:00:00+00:00"},
                {"expires_at", "2036-06-01T00:00:00+00:00"}};
    }
    static json asset(const std::string& id, const std::string& name, const std::string& url, std::uint64_t size) {
        return {{"id", id},   {"kind", "photo"},      {"filename", name}, {"size_bytes", size}, {"duration_ms", 2500},
                {"url", url}, {"local_path", nullptr}};
    }
    std::string pull_error(const json& m, const fs::path& folder) {
        return vi().err("bridge_pull",
                        {{"req", {{"manifest", m}, {"project_dir", folder.string()}, {"project_name", "Ana"}}}});
    }

    // A project whose one photo is there, with music from the catalog bed b7.
    json film_with_bed() {
        json p = vi().ok(
            "project_new",
            {{"name", "Ana"}, {"eventType", "wedding"}, {"eventDate", "2026-06-01"}, {"principals", json::array()}});
        p["media_pool"] = json::array({{{"id", "1a2b3c4d-0000-4000-8000-000000000001"},
                                        {"path", photo.string()},
                                        {"kind", "photo"},
                                        {"duration_ms", 2500},
                                        {"imported_at", "2026-06-01T00:00:00+00:00"}}});
        p["timeline"]["video_track"] =
            json::array({{{"media_id", "1a2b3c4d-0000-4000-8000-000000000001"}, {"in_ms", 0}, {"out_ms", 2500}}});
        p["timeline"]["music_track"] = json::array({{{"bed_id", "b7"}, {"start_ms", 0}}});
        return p;
    }
    std::string render_error(const json& project, const fs::path& out) {
        return vi().err("render_start",
                        {{"req", {{"project", project}, {"preset_id", "youtube_1080p"}, {"out_path", out.string()}}}});
    }

    vorn::test::TempDir dir;
    vorn::test::FakeBackend backend;
    fs::path music = dir / "music";
    fs::path photo;
    std::unique_ptr<Invoke> driver;
};

}  // namespace

// The pull: the disk it needs, a scanned file gone, a file's own server silent or without it.
TEST_F(FailureSentences, ThePullNamesTheFileTheServerAndTheNeed) {
    const std::string host = "127.0.0.1:" + std::to_string(backend.port());

    // A file of the scanned folder deleted before the pull: named by its name, never by its id.
    const fs::path scanned = dir / "Ana & Ben";
    fs::create_directories(scanned);
    fs::copy_file(photo, scanned / "gone.jpg");
    json scan = vi().ok("bridge_scan_local_folder", {{"folder", scanned.string()}});
    ASSERT_EQ(scan["assets"].size(), 1u);
    const std::string id = scan["assets"][0]["id"];
    fs::remove(scanned / "gone.jpg");

    // A server that does not answer: that server named, not the backend that works.
    const std::string silent = "http://127.0.0.1:9/files/first-kiss.jpg";
    const std::string gone_url = backend.base() + "/assets/two.jpg";  // the route exists, the file does not
    // A file's server whose signed link has run out.
    vorn::test::RawServer expired_links([](vorn::test::Conn& c) {
        if (c.read_request())
            c.send(
                "HTTP/1.1 403 Forbidden\r\ncontent-type: application/xml\r\ncontent-length: 39\r\n\r\n"
                "<Error><Code>AccessDenied</Code></Error>");
    });
    // A file's server that takes the request and never sends a byte.
    vorn::test::RawServer mute([](vorn::test::Conn& c) {
        if (c.read_request()) c.stall(std::chrono::seconds(120));
    });

    struct Row {
        std::string what;
        json manifest;
        std::vector<std::string> says;
        std::vector<std::string> never;
    };
    const std::vector<Row> rows = {
        {"scanned file gone",
         scan,
         {"“gone.jpg” is gone since the scan (it was in “" + scanned.string() + "”)", "scan the folder again"},
         {id}},
        {"silent host",
         manifest({asset("a1", "first-kiss.jpg", silent, 10)}),
         {"“first-kiss.jpg”", "Couldn't reach 127.0.0.1:9 — that server doesn't answer"},
         {backend.base(), "backend not reachable"}},
        {"server that stops sending",
         manifest({asset("a4", "vows.mov", mute.url("/files/vows.mov"), 10)}),
         {"The download of “vows.mov” stopped: the server stopped sending, and nothing arrived for 2 seconds — run "
          "the import again to resume it."},
         {"a4", "I/O error", "timed out"}},
        {"a link that has run out",
         manifest({asset("a5", "rings.jpg", expired_links.url("/x/rings.jpg?sig=1"), 10)}),
         {"The link to “rings.jpg” has expired or was refused by the server at " + expired_links.url().substr(7) +
          " (error 403) — fetch the event again, then run the import again; what was downloaded stays."},
         {"a5", "collaborator", "AccessDenied"}},
        {"file no longer on the server",
         manifest({asset("a2", "two.jpg", gone_url, 10)}),
         {"“two.jpg” is no longer on the server", "(error 404)"},
         {"a2"}},
        {"more than the disk holds",
         manifest({asset("a3", "huge.mov", gone_url, 5'000'000'000'000'000ull)}),
         {"Not enough free disk space for this event: it needs 5.0 PB (5.0 PB for its files and 33.6 MB kept free)",
          "free some space and run the import again"},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = dir / "Projects" / row.what;
        const std::string e = pull_error(row.manifest, folder);
        for (const auto& s : row.says) EXPECT_TRUE(contains(e, s)) << "\"" << s << "\" not in: " << e;
        expect_plain(e, row.never);
        EXPECT_EQ(files_under(folder / "media"), 0u) << e;
        EXPECT_FALSE(fs::exists(folder / "Ana.vorn"));
    }

    // Files used in place and a disk nearly full: the need stated is the one checked.
    SmallDisk small(dir / "small", "256k");
    if (!small.ok) GTEST_SKIP() << "cannot mount a small file system here";
    const std::string e = pull_error(manifest(json::array()), small.at / "ev");
    EXPECT_TRUE(contains(e, "it needs 33.6 MB (0 bytes for its files and 33.6 MB kept free) but only ")) << e;
    EXPECT_FALSE(fs::exists(small.at / "ev"));
}

// A server in trouble: a short sentence naming it, in the sign-in box and in Test connection.
TEST_F(FailureSentences, AServerInTroubleIsOneSentence) {
    const std::string host = "127.0.0.1:" + std::to_string(backend.port());
    const std::string page = "<!DOCTYPE html>\n<html><head><title>503</title></head>\n<body>down</body></html>\n";
    struct Row {
        std::string what;
        FakeResponse answer;
        std::string says;
    };
    const std::vector<Row> rows = {
        {"503 with a web page",
         {503, page, {{"content-type", "text/html"}}},
         "Server error 503 at " + host + " — the server has a problem; try again in a while."},
        {"500 with broken JSON",
         {500, R"({"error": {"message": "no)"},
         "Server error 500 at " + host + " — the server has a problem; try again in a while."},
        {"200 with broken JSON",
         {200, R"({"access_token": "t", "user": )"},
         "The server at " + host + " answered with something other than the expected data"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        backend.on("POST", "/auth/login", [&](const HttpRequest&) { return row.answer; });
        backend.on("GET", "/health", [&](const HttpRequest&) { return row.answer; });
        const std::string signin = vi().err("user_sign_in", {{"email", "ana@example.com"}, {"password", "pw-123456"}});
        EXPECT_EQ(signin.rfind(row.says, 0), 0u) << signin;
        expect_plain(signin, {"\n"});
        if (row.answer.status >= 500) {
            const std::string test = vi().err("user_test_connection");
            EXPECT_EQ(test, row.says);
        }
    }
    EXPECT_EQ(vi().ok("user_current"), nullptr);  // nobody was signed in
}

// The music: a bed gone from the server, a bed the backend can't give, a full cache disk.
TEST_F(FailureSentences, TheMusicIsNamedAsTheCatalogNamesIt) {
    sign_in();
    ASSERT_EQ(vi().ok("audio_beds_refresh").size(), 1u);  // the catalog that names b7 "Golden Hour"
    const fs::path out = dir / "Films" / "ana.mp4";
    fs::create_directories(out.parent_path());

    backend.on("GET", "/audio-bed/b7",
               [](const HttpRequest&) { return FakeResponse::of(404, R"({"error":{"message":"nope"}})"); });
    EXPECT_EQ(render_error(film_with_bed(), out),
              "The music bed “Golden Hour” is no longer on the server — pick another bed (error 404)");
    backend.on("GET", "/audio-bed/b7", [](const HttpRequest&) {
        return FakeResponse{503, "<html>down</html>", {{"content-type", "text/html"}}};
    });
    const std::string down = render_error(film_with_bed(), out);
    EXPECT_EQ(down.rfind("The music bed “Golden Hour” can't be fetched: Server error 503 at 127.0.0.1:", 0), 0u)
        << down;
    expect_plain(down, {"`b7`"});

    // The bed's file gone from where the detail says it is.
    backend.on("GET", "/audio-bed/b7", [](const HttpRequest&) {
        return FakeResponse{200,
                            R"({"id":"b7","name":"Golden Hour","duration_ms":90000,"version":3,"size_bytes":400000,)"
                            R"("mime_type":"audio/mpeg","download_url":"/assets/b7.mp3","expires_at":"x"})"};
    });
    EXPECT_EQ(vi().err("audio_beds_ensure_cached", {{"bedId", "b7"}}),
              "The music bed “Golden Hour” is no longer on the server — pick another bed (error 404)");

    // The cache's disk fills up during the download: the bed and the folder named, no partial file kept.
    vorn::test::FakeAsset bed_file;
    bed_file.bytes = std::string(400000, 'x');
    backend.add_asset("b7.mp3", bed_file);
    SmallDisk small(music, "64k");
    if (!small.ok) GTEST_SKIP() << "cannot mount a small file system here";
    const std::string full = render_error(film_with_bed(), out);
    EXPECT_EQ(full, "The disk that holds the music folder “" + music.string() +
                        "” is full, so “Golden Hour” could not be saved — free some space and try again (I/O error: No "
                        "space left on device (os error 28))");
    EXPECT_EQ(files_under(music), 0u);
    EXPECT_TRUE(fs::is_empty(out.parent_path()));
}

// Where things are to be saved: a project or a video under a file.
TEST_F(FailureSentences, AFolderThatIsAFileIsSaidSo) {
    vorn::test::spit(dir / "notes.txt", "a file");
    const fs::path project = dir / "notes.txt" / "Ana.vorn";
    const std::string built = vi().err("auto_vorn_build_project", {{"req",
                                                                    {{"paths", json::array({photo.string()})},
                                                                     {"name", "Ana"},
                                                                     {"event_type", "wedding"},
                                                                     {"event_date", "2026-06-01"},
                                                                     {"principals", json::array()},
                                                                     {"project_path", project.string()}}}});
    EXPECT_EQ(built, "The project folder “" + (dir / "notes.txt").string() +
                         "” is a file, not a folder — choose another place for the project, or move that file away.");
    EXPECT_EQ(vorn::test::slurp(dir / "notes.txt"), "a file");

    json film = film_with_bed();
    film["timeline"]["music_track"] = json::array();
    const std::string saved = render_error(film, dir / "notes.txt" / "film.mp4");
    EXPECT_EQ(saved,
              "“" + (dir / "notes.txt").string() +
                  "” is a file, not a folder, so the video can't be saved in it — choose another place for the video.");
    EXPECT_EQ(vorn::test::slurp(dir / "notes.txt"), "a file");
}

// A damaged font file in the fonts folder: the render does not start with another face in its
// place, and says which file could not be read.
TEST_F(FailureSentences, ADamagedFontIsNamedBeforeTheRender) {
    const fs::path fonts = dir / "fonts";
    fs::create_directories(fonts);
    vorn::test::spit(fonts / "inter.ttf", std::string(3000, '\x5a'));
    vorn::test::Invoke v(vorn::test::InvokeEnv{
        {"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir / "data").string()}, {"VORN_FONTS_DIR", fonts.string()}});
    json p = film_with_bed();
    p["timeline"]["music_track"] = json::array();
    p["timeline"]["fx_track"] = json::array({{{"kind", "caption"},
                                              {"start_ms", 0},
                                              {"duration_ms", 2000},
                                              {"payload", {{"text", "Hello"}, {"font_slug", "inter"}}}}});
    const fs::path out = dir / "Films" / "ana.mp4";
    fs::create_directories(out.parent_path());
    const std::string e =
        v.err("render_start", {{"req", {{"project", p}, {"preset_id", "youtube_1080p"}, {"out_path", out.string()}}}});
    EXPECT_EQ(e, "The font file “inter.ttf” in “" + fonts.string() +
                     "” could not be read — it is damaged or not a font, so its text would come out in another face. "
                     "Put a good copy of the font there, or remove that file, or choose another font for the text, "
                     "and render again.");
    EXPECT_TRUE(fs::is_empty(out.parent_path()));
}

// What the backend answers, as the user reads it where they meet it: a firewall's or a portal's
// web page, a server's bare words, too many requests, a session that can no longer be renewed.
TEST_F(FailureSentences, TheBackendsAnswersInTheUsersWords) {
    const std::string host = "127.0.0.1:" + std::to_string(backend.port());
    const std::string page = "<!DOCTYPE html>\n<html><body>Access denied by policy</body></html>\n";
    struct Row {
        std::string what;
        FakeResponse answer;
        std::string says;
    };
    const std::vector<Row> rows = {
        {"403 web page",
         {403, page, {{"content-type", "text/html"}}},
         "The server at " + host +
             " refused the request with a web page in place of its data (error 403) — a firewall or proxy on this "
             "network may be in the way; check the network, or the server address."},
        {"401 web page",
         {401, page, {{"content-type", "text/html"}}},
         "The server at " + host +
             " did not accept the sign-in and answered with a web page in place of its data (error 401) — sign out "
             "and sign in again; if it goes on, check the server address and the network."},
        {"503 with the backend's words", FakeResponse::error(503, "database unavailable"),
         "Server error 503 at " + host + " — the server has a problem; try again in a while. (database unavailable)"},
        {"422 with bare words", FakeResponse::error(422, "database unavailable"),
         "The server at " + host + " refused the request: database unavailable (error 422)."},
        {"429 in plain text",
         {429, "Too Many Requests", {{"content-type", "text/plain"}}},
         "The server at " + host +
             " has had too many requests from this computer (error 429) — wait a minute and try again."},
        {"a login answer without its user", FakeResponse::of(200, "{}"),
         "The server at " + host +
             " accepted the sign-in but did not say whose account it is, so you are not signed in — check the "
             "server address, or try again later (Backend returned an unexpected login shape (no user).)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        backend.on("POST", "/auth/login", [&](const HttpRequest&) { return row.answer; });
        const std::string e = vi().err("user_sign_in", {{"email", "ana@example.com"}, {"password", "pw-123456"}});
        EXPECT_EQ(e, row.says);
        expect_plain(e, {"aren't a collaborator", "Backend error 429", "\n"});
    }

    // A session whose refresh is turned away: the one sentence at Enable 2FA and at an event fetch.
    backend.on("POST", "/auth/login", [](const HttpRequest&) {
        return FakeResponse::of(
            200,
            R"({"user":{"id":"7","email":"ana@example.com"},"tokens":{"access_token":"a1","refresh_token":"r1"}})");
    });
    sign_in();
    backend.on("POST", "/auth/2fa/enable",
               [](const HttpRequest&) { return FakeResponse::error(401, "token not valid here"); });
    backend.on("POST", "/events/ev1/bridge/package",
               [](const HttpRequest&) { return FakeResponse::error(401, "token not valid here"); });
    backend.on("POST", "/auth/refresh",
               [](const HttpRequest&) { return FakeResponse::error(401, "refresh token not recognised"); });
    const std::string expired = "Your sign-in has expired. Please sign out and sign in again to continue.";
    EXPECT_EQ(vi().err("user_two_factor_enable", {{"code", "123456"}}), expired);
    EXPECT_EQ(vi().err("bridge_fetch_manifest", {{"eventId", "ev1"}}), expired);

    // An address without its scheme is named, with what it lacks.
    vorn::test::Invoke bare(vorn::test::InvokeEnv{{"HOME", dir.path().string()},
                                                  {"XDG_DATA_HOME", (dir / "data2").string()},
                                                  {"VORN_API_BASE", "backend.example/api/v1"}});
    const std::string no_scheme = bare.err("user_sign_in", {{"email", "ana@example.com"}, {"password", "pw-123456"}});
    EXPECT_EQ(no_scheme.rfind("The server address “backend.example/api/v1” is not a whole web address — it needs "
                              "https:// in front",
                              0),
              0u)
        << no_scheme;
}

// Where the user's things are to go or come from: a media folder that can't be made, a folder
// to scan that is not there. The file and the folder named; no "unsupported file" for a photo.
TEST_F(FailureSentences, ThePlacesOfTheUsersThings) {
    const fs::path project = dir / "Wedding.vorn";
    vorn::test::spit(dir / "Wedding.media", "a file where the media folder goes");
    const json answer = vi().ok("media_import_paths", {{"projectPath", project.string()}, {"paths", {photo.string()}}});
    ASSERT_EQ(answer.size(), 1u);
    const std::string e = answer[0]["Err"];
    EXPECT_EQ(e, "IMG_0001.jpg can't be placed in the project: its media folder “" + (dir / "Wedding.media").string() +
                     "” is a file, not a folder — move that file away, or save the project in another folder, and "
                     "import again");
    expect_plain(e, {"unsupported file", "not a photo"});
    EXPECT_EQ(vorn::test::slurp(dir / "Wedding.media"), "a file where the media folder goes");

    // A project on a read-only disk: the entry carries the system's number, which the page words
    // as "the disk that holds … is read-only"; never "not a photo".
    const fs::path ro = dir / "ro";
    fs::create_directories(ro);
    if (::geteuid() == 0 && ::mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
        const json on_ro = vi().ok("media_import_paths",
                                   {{"projectPath", (ro / "Wedding.vorn").string()}, {"paths", {photo.string()}}});
        ::umount2(ro.c_str(), MNT_DETACH);
        ASSERT_EQ(on_ro.size(), 1u);
        EXPECT_EQ(on_ro[0]["kind"], "io") << on_ro[0];
        EXPECT_EQ(on_ro[0]["os_error"], 30) << on_ro[0];
        expect_plain(on_ro[0]["Err"].get<std::string>(), {"unsupported file"});
    }

    const std::string gone = (dir / "SD card" / "DCIM").string();
    EXPECT_EQ(vi().err("bridge_scan_local_folder", {{"folder", gone}}),
              "There is no folder “" + gone +
                  "” — it may have been moved, renamed or unplugged; choose it again (Not a directory: " + gone + ")");
}
