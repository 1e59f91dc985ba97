// The automatic builder end to end, as the page drives it: vorn-invoke with its own HOME, the
// loopback fake backend serving beds made here, real media from lavfi, real import, save, load
// and a real render checked with ffprobe.
#include <fstream>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <regex>

#include "render/helpers.hpp"
#include "support/fake_backend.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using vorn::test::FakeBackend;
using vorn::test::FakeResponse;
using vorn::test::HttpRequest;
using vorn::test::Invoke;

namespace {

// Drives the vorn-invoke program as a child process against a fake backend, so a build passes
// through sign-in, catalog, import, bed cache, save and render as in real use. Requests go out in
// two ways. run_lines sends a prepared list and keeps events and standard error for the checks; it
// needs export_env before it. Invoke takes env() itself and answers call by call, for tests whose
// next request depends on the last answer. Both work in the fixture's temporary root, so files
// left by one process are found by the next. Films are then measured for length and loudness.
constexpr const char* kEmail = "ana@example.com";
constexpr const char* kPassword = "pw-123456";

// Clips are laid in file-time order, and files made within moments of each other would fall in an
// order that hangs on the speed of the machine, so the tests set whole seconds themselves. A
// failed assertion leaves only this helper; the test goes on.
void set_mtime(const fs::path& p, time_t sec) {
    timespec ts[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A catalog of beds whose detail and audio the fake backend serves; versions can be bumped.
struct BedShop {
    // The handlers registered by serve hold a pointer to this shop, so it must stay in place and
    // live as long as the backend is asked for its beds.
    FakeBackend& backend;
    // Read afresh on each detail request: raising a number in the middle of a test makes the next
    // answer announce a new version.
    std::map<std::string, int> versions;

    // Registers the two answers a client needs in turn: the detail, whose download_url names the
    // second path, and the audio behind it. The detail gives size_bytes as 1 whatever the file's
    // real size, so these beds work only while the client does not hold a download to that number.
    void serve(const std::string& id, std::uint64_t ms, const fs::path& audio) {
        versions[id] = 1;
        std::string body = bytes_of(audio);
        backend.on("GET", "/audio-bed/" + id, [this, id, ms](const HttpRequest&) {
            return FakeResponse{200, R"({"id":")" + id + R"(","name":"Bed )" + id + R"(","duration_ms":)" +
                                         std::to_string(ms) + R"(,"version":)" + std::to_string(versions[id]) +
                                         R"(,"size_bytes":1,"mime_type":"audio/mp4","download_url":"/files/)" + id +
                                         R"(","expires_at":"2099-01-01T00:00:00Z"})"};
        });
        backend.on("GET", "/files/" + id, [body](const HttpRequest&) {
            return FakeResponse{200, body, {{"content-type", "audio/mp4"}}};
        });
    }
};

// One vorn-invoke run over a prepared list of requests; answers by id, events, standard error.
struct Run {
    // Keyed by the id of the request, so ids must differ within one run, or a later answer takes
    // the place of an earlier one.
    std::map<int, json> answers;
    std::vector<json> events;
    std::string err;
};
// One process works through the whole list, so a sign-in at the top holds for the calls below it.
// Output is looked at only after the process has ended. If it can't be started the Run comes back
// empty; if it ends with a failure that is reported, but its answers are still gathered.
Run run_lines(const fs::path& dir, const std::vector<json>& requests) {
    auto input = dir / "requests.jsonl";
    {
        // The block closes the stream, which writes out what is still buffered before the child
        // reads the file.
        std::ofstream f(input);
        for (const auto& r : requests) f << r.dump() << "\n";
    }
    auto r = vorn::platform::run_capture(VORN_INVOKE_PATH, {}, input.string());
    Run out;
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return out;
    EXPECT_TRUE(r->status.success()) << r->err;
    out.err = r->err;
    std::istringstream in(r->out);
    for (std::string line; std::getline(in, line);) {
        auto j = json::parse(line);
        // A line with an event field is an event; any other line is taken as an answer and must
        // carry a number as its id.
        if (j.contains("event"))
            out.events.push_back(j);
        else
            out.answers[j["id"].get<int>()] = j;
    }
    return out;
}

json call(int id, const std::string& cmd, json args = json::object()) {
    return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// The length a render gives these answered clips: 600 ms overlap at each crossfade.
std::int64_t clips_length_ms(const json& project) {
    // For clips of 2000, 2500, 2000 and 2500 ms the sum is 9000, less three joins of 600: 7200.
    std::int64_t total = 0;
    const auto& track = project["timeline"]["video_track"];
    for (std::size_t k = 0; k < track.size(); ++k) {
        std::int64_t len = track[k]["out_ms"].get<std::int64_t>() - track[k]["in_ms"].get<std::int64_t>();
        total += len;
        // An overlap can't be longer than either clip it joins, hence the smallest of the three
        // numbers. The out_ms of the clip before serves as its length, which holds for clips that
        // start at 0, as the built ones do.
        if (k > 0) total -= std::min<std::int64_t>({600, len, track[k - 1]["out_ms"].get<std::int64_t>()});
    }
    return total;
}

// Mean loudness of the sound between two times, in dB (-91 for digital silence).
double mean_volume(const fs::path& file, double from_s, double to_s) {
    // The range stands before the input, so only that stretch is read. volumedetect writes its
    // result to standard error, which is why err is searched below. A return of -999 means that
    // nothing could be measured.
    auto r = vorn::platform::run_capture(rt::ffmpeg(), {"-hide_banner", "-ss", std::to_string(from_s), "-t",
                                                        std::to_string(to_s - from_s), "-i", file.string(), "-vn",
                                                        "-af", "volumedetect", "-f", "null", "-"});
    if (!r.ok()) return -999;
    std::smatch m;
    static const std::regex re("mean_volume: (-?[0-9.]+|-inf) dB");
    if (!std::regex_search(r->err, m, re)) return -999;
    return m[1] == "-inf" ? -200 : std::stod(m[1]);
}

// The render's events: exactly one final report, without an error. Answers its total_ms.
std::uint64_t expect_one_clean_finish(const Run& run, const std::string& render_id) {
    int finals = 0;
    std::uint64_t total = 0;
    for (const auto& e : run.events) {
        if (e["event"] != "render:progress" || e["payload"]["render_id"] != render_id) continue;
        if (!e["payload"]["done"].get<bool>()) continue;
        ++finals;
        EXPECT_TRUE(e["payload"]["error"].is_null()) << e.dump();
        total = e["payload"]["total_ms"].get<std::uint64_t>();
    }
    EXPECT_EQ(finals, 1);
    return total;
}

void expect_film(const fs::path& out, std::uint64_t total_ms) {
    auto pr = rt::probe(out);
    ASSERT_TRUE(pr.stream("video")) << out;
    ASSERT_TRUE(pr.stream("audio")) << out;
    // The film is made of whole frames, so its length may be off by a little: two frames at 30 a
    // second, about 67 ms, are allowed.
    EXPECT_NEAR(pr.duration("video"), total_ms / 1000.0, 2.0 / 30);
}

class AutoVornInvoke : public ::testing::Test {
protected:
    void SetUp() override {
        backend.add_user({"", kEmail, kPassword, std::nullopt, true, false});
        in = root / "in";
        fs::create_directories(in);
    }
    // Home, data and music cache all lie under root, so a run does not touch the user's own, and a
    // later process finds what an earlier one stored.
    vorn::test::InvokeEnv env() const {
        return {{"HOME", root.path.string()},
                {"XDG_DATA_HOME", (root / "data").string()},
                {"VORN_API_BASE", backend.base()},
                {"VORN_MUSIC_CACHE", (root / "music").string()}};
    }
    // The child processes of run_lines inherit these.
    void export_env() {
        for (const auto& [k, v] : env()) vars.emplace_back(std::make_unique<rt::EnvVar>(k, v));
    }

    rt::TempDir root{"autovorn"};
    FakeBackend backend;
    fs::path in;
    std::vector<std::unique_ptr<rt::EnvVar>> vars;
};

}  // namespace

// Follows one project through its life: built, saved, loaded, rendered, and rendered again after
// its bed has moved to a new version. Each stage works on the result of the one before, so their
// order can't be changed.
TEST_F(AutoVornInvoke, StarterProjectRendersWithTheCoveringBed) {
    // Two photos, a clip with sound, a portrait clip without, a song, a text file and a path that
    // names nothing; modification times out of name order.
    rt::make_photo(in / "a.jpg");
    rt::make_photo(in / "b.jpg", 300, 400);
    rt::make_video(in / "c_sound.mp4", 2.0, true);
    rt::make_video(in / "d_portrait.mp4", 2.0, false, 180, 320);
    rt::make_audio(in / "e_song.m4a", 3.0);
    vorn::test::spit(in / "f_notes.txt", "notes");
    // By time the files run c_sound, b, e_song, d_portrait, a. With the song set aside the clips
    // are c_sound, b, d_portrait, a, and the widths checked below, 320, 300, 180 and 400, tell
    // them apart.
    const time_t t0 = 1700000000;
    set_mtime(in / "c_sound.mp4", t0 + 10);
    set_mtime(in / "b.jpg", t0 + 20);
    set_mtime(in / "e_song.m4a", t0 + 25);
    set_mtime(in / "d_portrait.mp4", t0 + 30);
    set_mtime(in / "a.jpg", t0 + 40);

    // Beds of 7.0 s, 7.4 s and 60 s: the film runs 9 s of clips less three 0.6 s overlaps.
    BedShop shop{backend, {}};
    // The film of 7.2 s falls between the first two: 7.0 s would stop early, 7.4 s is the shortest
    // that covers it, and 60 s covers it but is longer than needed.
    const std::pair<std::string, double> beds[] = {{"b70", 7.0}, {"b74", 7.4}, {"b600", 60.0}};
    std::string list = "[";
    for (const auto& [id, s] : beds) {
        rt::make_audio(root / (id + ".m4a"), s, 330);
        shop.serve(id, static_cast<std::uint64_t>(s * 1000), root / (id + ".m4a"));
        list += std::string(list.size() > 1 ? "," : "") + R"({"id":")" + id + R"(","name":"Bed","duration_ms":)" +
                std::to_string(static_cast<std::uint64_t>(s * 1000)) + "}";
    }
    list += "]";
    backend.on("GET", "/audio-bed", [list](const HttpRequest&) { return FakeResponse{200, list}; });
    export_env();

    const fs::path project_path = root / "Party.vorn";
    std::vector<std::string> paths;
    for (const char* n :
         {"a.jpg", "b.jpg", "c_sound.mp4", "d_portrait.mp4", "e_song.m4a", "f_notes.txt", "zz_missing.jpg"})
        paths.push_back((in / n).string());
    json req = {{"paths", paths},
                {"name", "Party"},
                {"event_type", "birthday"},
                {"event_date", "2026-12-16"},
                {"principals", json::array({"Mia"})},
                {"project_path", project_path.string()}};
    // The sign-in stands first in the same process because a build made while signed out does not
    // ask for the catalog and lays no music.
    auto built = run_lines(root.path, {call(1, "user_sign_in", {{"email", kEmail}, {"password", kPassword}}),
                                       call(2, "auto_vorn_build_project", {{"req", req}})});
    ASSERT_TRUE(built.answers[2].contains("ok")) << built.answers[2].dump() << built.err;
    json project = built.answers[2]["ok"];

    // One skipping line, for the text file; the missing path gives none.
    std::istringstream lines(built.err);
    std::vector<std::string> auto_lines;
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("[auto_vorn] ", 0) == 0) auto_lines.push_back(l);
    ASSERT_EQ(auto_lines.size(), 1u) << built.err;
    EXPECT_EQ(auto_lines[0],
              "[auto_vorn] skipping unreadable file: unsupported file: " + (in / "f_notes.txt").string());

    // Four clips in file-time order; the song stays in the pool without a clip, before the bed.
    const auto& track = project["timeline"]["video_track"];
    ASSERT_EQ(track.size(), 4u) << project.dump();
    const auto& pool = project["media_pool"];
    ASSERT_EQ(pool.size(), 6u);
    std::vector<std::string> kinds;
    for (const auto& m : pool) kinds.push_back(m["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"video", "photo", "video", "photo", "audio", "audio"}));
    // The pool begins with the pictures in clip order, so clip k belongs to item k.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(track[k]["media_id"], pool[k]["id"]);
    EXPECT_EQ(pool[0]["width"], 320);
    EXPECT_EQ(pool[1]["width"], 300);
    EXPECT_EQ(pool[2]["width"], 180);
    EXPECT_EQ(pool[3]["width"], 400);
    // A position of 0 means that the path begins with the folder: the song was copied beside the
    // project, while the bed is used from the music cache under its id and version.
    EXPECT_EQ(pool[4]["path"].get<std::string>().find((root / "Party.media").string()), 0u);
    EXPECT_EQ(pool[5]["path"], (root / "music" / "b74.1.m4a").string());
    EXPECT_EQ(pool[5]["duration_ms"], 7400);

    // Only the covering bed was fetched.
    EXPECT_EQ(backend.count("/files/b74"), 1u);
    EXPECT_EQ(backend.count("/files/b70") + backend.count("/files/b600"), 0u);
    const auto& music = project["timeline"]["music_track"];
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music[0]["bed_id"], "b74");
    EXPECT_EQ(music[0]["media_id"], pool[5]["id"]);
    EXPECT_FALSE(fs::exists(project_path));

    // Save, load and render as the page does.
    const fs::path film = root / "film.mp4";
    json loaded;
    {
        Invoke vi(env());
        vi.ok("project_save", {{"path", project_path.string()}, {"project", project}});
        loaded = vi.ok("project_load", {{"path", project_path.string()}});
    }
    ASSERT_EQ(loaded["timeline"], project["timeline"]);
    json render_req = {{"project", loaded}, {"preset_id", "youtube_1080p"}, {"out_path", film.string()}};
    auto rendered = run_lines(root.path, {call(1, "render_start", {{"req", render_req}})});
    ASSERT_TRUE(rendered.answers[1]["ok"].is_string()) << rendered.answers[1].dump();
    const std::uint64_t total = expect_one_clean_finish(rendered, rendered.answers[1]["ok"]);
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(clips_length_ms(loaded)), 3.0);
    // The total must lie between the two shorter beds, or the choice of the 7.4 s bed would prove
    // nothing.
    EXPECT_GT(total, 7000u);
    EXPECT_LE(total, 7400u);
    expect_film(film, total);
    EXPECT_EQ(backend.count("/audio-bed/b74"), 1u);  // the bed's file was there: nothing fetched again
    // The first photo shows alone from 2.0 s to 3.3 s: its sound is the bed.
    EXPECT_GT(mean_volume(film, 2.1, 3.2), -45.0);

    // A newer version of the bed replaces the cached file; the saved project still renders with music.
    shop.versions["b74"] = 2;
    const fs::path film2 = root / "film2.mp4";
    render_req["out_path"] = film2.string();
    // The bed is refreshed before the render in the same run, so the file named in the saved
    // project is already gone when the render starts. Music in the second film therefore shows
    // that the render does not depend on that old path.
    auto again = run_lines(root.path, {call(1, "user_current"), call(2, "audio_beds_ensure_cached", {{"bedId", "b74"}}),
                                       call(3, "render_start", {{"req", render_req}})});
    EXPECT_EQ(again.answers[2]["ok"], (root / "music" / "b74.2.m4a").string());
    EXPECT_FALSE(fs::exists(root / "music" / "b74.1.m4a"));
    ASSERT_TRUE(again.answers[3]["ok"].is_string()) << again.answers[3].dump();
    EXPECT_EQ(expect_one_clean_finish(again, again.answers[3]["ok"]), total);
    expect_film(film2, total);
    EXPECT_GT(mean_volume(film2, 2.1, 3.2), -45.0);
}

// Builds while signed out, so without music, then signs in and rebuilds the same project with its
// bed. Both versions are rendered, and the same stretch of each is measured, once for silence and
// once for sound.
TEST_F(AutoVornInvoke, SignedOutBuildThenRebuild) {
    rt::make_photo(in / "a.jpg");
    rt::make_video(in / "b.mp4", 2.0, true);
    // The clip is older than the photo and so comes first: 2000 + 2500 - 600 gives a film of 3900
    // ms, which the bed of 6000 ms covers.
    set_mtime(in / "a.jpg", 1700000200);
    set_mtime(in / "b.mp4", 1700000100);
    rt::make_audio(root / "bed.m4a", 6.0, 330);
    BedShop shop{backend, {}};
    shop.serve("bed", 6000, root / "bed.m4a");
    backend.on("GET", "/audio-bed", [](const HttpRequest&) {
        return FakeResponse{200, R"([{"id":"bed","name":"Bed","duration_ms":6000}])"};
    });
    export_env();

    const fs::path project_path = root / "Quiet.vorn";
    json req = {{"paths", json::array({(in / "a.jpg").string(), (in / "b.mp4").string()})},
                {"name", "Quiet"},
                {"event_type", "other"},
                {"event_date", "2026-12-16"},
                {"principals", json::array()},
                {"project_path", project_path.string()}};
    json project, rebuilt;
    {
        Invoke vi(env());
        // Refusals first: nothing is imported for them.
        json no_paths = req;
        no_paths["paths"] = json::array();
        // Two faults at once: the answer about the empty list shows that it is checked before the
        // save location.
        no_paths["project_path"] = " ";
        EXPECT_EQ(vi.err("auto_vorn_build_project", {{"req", no_paths}}), "Pick at least one photo or video to start.");
        json blank = req;
        blank["project_path"] = "  ";
        EXPECT_EQ(vi.err("auto_vorn_build_project", {{"req", blank}}),
                  "Save location wasn't provided. Pick where the project will live before kicking off Auto Vorn.");
        // Nothing readable (one file missing, one not media at all): no folder is left behind,
        // but a media folder that was there before stays.
        std::ofstream(root / "broken.mp4") << "not a video";
        json unreadable = req;
        unreadable["paths"] = json::array({(root / "nothing.jpg").string(), (root / "broken.mp4").string()});
        EXPECT_EQ(vi.err("auto_vorn_build_project", {{"req", unreadable}}),
                  "None of the files could be read. Make sure they're standard photo/video formats.");
        EXPECT_FALSE(fs::exists(root / "Quiet.media"));
        EXPECT_FALSE(fs::exists(root / "Quiet.thumbs"));
        json kept = unreadable;
        kept["project_path"] = (root / "Kept.vorn").string();
        fs::create_directories(root / "Kept.media");
        std::ofstream(root / "Kept.media" / "mine.txt") << "the user's";
        EXPECT_NE(vi.err("auto_vorn_build_project", {{"req", kept}}), "");
        EXPECT_TRUE(fs::exists(root / "Kept.media" / "mine.txt"));

        project = vi.ok("auto_vorn_build_project", {{"req", req}});
        EXPECT_TRUE(project["timeline"]["music_track"].empty());
        ASSERT_EQ(project["media_pool"].size(), 2u);
        EXPECT_EQ(project["media_pool"][0]["kind"], "video");
        // Signed out, the catalog is not even asked for.
        EXPECT_EQ(backend.count("/audio-bed"), 0u);
        vi.ok("project_save", {{"path", project_path.string()}, {"project", project}});

        // The user adds a caption and a voice-over, signs in and asks for a rebuild.
        json caption = {{"kind", "caption"}, {"start_ms", 0}, {"duration_ms", 1500}, {"payload", {{"text", "Hello"}}}};
        project["timeline"]["fx_track"].push_back(caption);
        // The item is the photo and brings no sound; the voice-over is there to be dropped by the
        // rebuild, and it ends at 1000 ms, before the stretch measured below.
        project["timeline"]["voiceover_track"].push_back(
            {{"media_id", project["media_pool"][1]["id"]}, {"start_ms", 0}, {"in_ms", 0}, {"out_ms", 1000}});
        ASSERT_TRUE(vi.call("user_sign_in", {{"email", kEmail}, {"password", kPassword}}).contains("ok"));
        json empty = project;
        empty["media_pool"] = json::array();
        EXPECT_EQ(vi.err("auto_vorn_rebuild_timeline", {{"project", empty}}),
                  "Drop some photos or videos into Project Media first, then click Auto Vorn.");
        rebuilt = vi.ok("auto_vorn_rebuild_timeline", {{"project", project}});
    }
    const auto& fx = rebuilt["timeline"]["fx_track"];
    // The project already had a title at the start and the caption; two clips, not three, mean
    // that the title was replaced and the caption kept.
    ASSERT_EQ(fx.size(), 2u) << rebuilt.dump();
    EXPECT_EQ(fx[0]["kind"], "title");
    EXPECT_EQ(fx[0]["payload"]["text"], "Quiet");
    EXPECT_EQ(fx[1]["payload"]["text"], "Hello");
    ASSERT_EQ(rebuilt["media_pool"].size(), 3u);
    EXPECT_EQ(rebuilt["media_pool"][2]["kind"], "audio");
    EXPECT_EQ(rebuilt["timeline"]["music_track"].size(), 1u);
    EXPECT_TRUE(rebuilt["timeline"]["voiceover_track"].empty());
    EXPECT_EQ(rebuilt["id"], project["id"]);

    // Both render: first without music, then with it.
    const std::pair<json*, const char*> renders[] = {{&project, "quiet.mp4"}, {&rebuilt, "rebuilt.mp4"}};
    for (const auto& [p, name] : renders) {
        json r = {{"project", *p}, {"preset_id", "youtube_1080p"}, {"out_path", (root / name).string()}};
        auto run = run_lines(root.path, {call(1, "render_start", {{"req", r}})});
        ASSERT_TRUE(run.answers[1]["ok"].is_string()) << run.answers[1].dump();
        auto total = expect_one_clean_finish(run, run.answers[1]["ok"]);
        EXPECT_NEAR(static_cast<double>(total), static_cast<double>(clips_length_ms(*p)), 3.0);
        expect_film(root / name, total);
    }
    // The photo shows alone from 2.0 s on: silent without the bed, the bed's sound with it.
    EXPECT_LT(mean_volume(root / "quiet.mp4", 2.1, 3.5), -60.0);
    EXPECT_GT(mean_volume(root / "rebuilt.mp4", 2.1, 3.5), -45.0);
}

// What users bring: a phone's HEIC among camera files, files that hold no picture, and a bed
// whose download is damaged. The HEIC takes its place by its own time and keeps its name; the
// broken files are named on the log and never laid; the film is built without the bed, and
// the page is told so.
TEST_F(AutoVornInvoke, BrokenFilesAndADamagedBedAreLeftOutAndSaid) {
    rt::make_photo(in / "photo_camera.jpg");
    rt::make_video(in / "clip.mp4", 2.0, true);
    // The source lies outside the in folder because the build is given that folder whole and would
    // import it as well.
    rt::make_photo(root / "heic_src.png");
    auto enc = vorn::platform::run_capture("heif-enc", {"-o", (in / "photo_phone.heic").string(),
                                                        (root / "heic_src.png").string()});
    ASSERT_TRUE(enc && enc->status.success());
    // The same bytes go under the ending of a picture and of a clip: what the file holds decides,
    // not its name.
    const std::string junk = "\xff\xd8" + std::string(500, 'j');
    vorn::test::spit(in / "broken.jpg", junk);
    vorn::test::spit(in / "junk.mp4", junk);
    vorn::test::spit(in / "empty.mp4", "");
    const time_t t14 = 1781704800;  // 14:00, then 14:05 and 14:10
    set_mtime(in / "photo_phone.heic", t14);
    set_mtime(in / "photo_camera.jpg", t14 + 300);
    set_mtime(in / "clip.mp4", t14 + 600);

    backend.on("GET", "/audio-bed/gh", [](const HttpRequest&) {
        return FakeResponse{
            200, R"({"id":"gh","name":"Golden Hour","duration_ms":60000,"version":1,"size_bytes":1,)"
                 R"("mime_type":"audio/mp4","download_url":"/files/gh","expires_at":"2099-01-01T00:00:00Z"})"};
    });
    // The status is 200, so the download counts as a success and the damage shows only in the
    // bytes themselves.
    backend.on("GET", "/files/gh", [](const HttpRequest&) {
        return FakeResponse{200, "<html>502 Bad Gateway</html>"};
    });
    backend.on("GET", "/audio-bed", [](const HttpRequest&) {
        return FakeResponse{200, R"([{"id":"gh","name":"Golden Hour","duration_ms":60000}])"};
    });
    export_env();

    json req = {{"paths", json::array({in.string()})},
                {"name", "Mixed"},
                {"event_type", "wedding"},
                {"event_date", "2026-06-17"},
                {"principals", json::array()},
                {"project_path", (root / "Mixed.vorn").string()}};
    json only_broken = req;
    only_broken["paths"] = json::array({(in / "broken.jpg").string(), (in / "junk.mp4").string(),
                                        (in / "empty.mp4").string()});
    only_broken["project_path"] = (root / "Broken.vorn").string();
    auto run = run_lines(root.path, {call(1, "user_sign_in", {{"email", kEmail}, {"password", kPassword}}),
                                     call(2, "auto_vorn_build_project", {{"req", req}}),
                                     call(3, "auto_vorn_build_project", {{"req", only_broken}})});
    ASSERT_TRUE(run.answers[2].contains("ok")) << run.answers[2].dump() << run.err;
    const json& project = run.answers[2]["ok"];

    // An item that carries a source_name is known by it, the others by the file name of their
    // path. Copied files get a dash and more after the name, so only the beginning is compared for
    // them.
    std::vector<std::string> names;
    for (const auto& m : project["media_pool"])
        names.push_back(m.contains("source_name") ? m["source_name"].get<std::string>()
                                                  : fs::path(m["path"].get<std::string>()).filename().string());
    ASSERT_EQ(names.size(), 3u) << project.dump();
    EXPECT_EQ(names[0], "photo_phone.heic");
    EXPECT_EQ(names[1].rfind("photo_camera-", 0), 0u);
    EXPECT_EQ(names[2].rfind("clip-", 0), 0u);
    EXPECT_EQ(project["timeline"]["video_track"].size(), 3u);
    EXPECT_TRUE(project["timeline"]["music_track"].empty());

    for (const char* line : {"[auto_vorn] skipping unreadable file: broken.jpg can't be read: no picture in it",
                             "[auto_vorn] skipping unreadable file: junk.mp4 can't be read: no picture in it",
                             "[auto_vorn] skipping unreadable file: The file is empty"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    std::vector<std::string> notices;
    for (const auto& e : run.events)
        if (e["event"] == "auto-vorn:notice") notices.push_back(e["payload"]["message"]);
    // One notice from two builds: the one that ended without a film says nothing about its music.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("The film was built without music: The music bed \u201cGolden Hour\u201d is damaged and "
                               "can't be played \u2014 ",
                               0),
              0u)
        << notices[0];
    // The damaged download must not stay in the cache: the folder was either not made or is empty.
    EXPECT_TRUE(!fs::exists(root / "music") || fs::is_empty(root / "music"));

    // Nothing but broken files: nothing is built, and nothing is left beside that project.
    EXPECT_EQ(run.answers[3].value("err", ""),
              "None of the files could be read. Make sure they're standard photo/video formats.");
    EXPECT_FALSE(fs::exists(root / "Broken.media"));
}
