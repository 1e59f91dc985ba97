// render_presets, render_start and render_cancel through vorn-invoke, as the page calls them.
#include "render/helpers.hpp"

using namespace vorn;

namespace {

// Runs vorn-invoke once over a batch of requests: each string becomes one line of an input file,
// and each line printed on stdout is parsed as one JSON value. Answers and events come back mixed,
// in the order printed, so callers have to tell them apart. Everything is gathered after the
// process has ended, which means a started render is already over when this returns.
std::vector<nlohmann::json> invoke(const rt::TempDir& home, const std::vector<std::string>& lines) {
    auto input = home / "input.jsonl";
    {
        // The inner scope closes the stream, so the requests are flushed to disk before
        // vorn-invoke reads them.
        std::ofstream f(input);
        for (const auto& l : lines) f << l << "\n";
    }
    // Both variables point into the temporary folder to keep the run away from the user's own
    // data. They are named locals because they have to last until run_capture returns.
    rt::EnvVar h("HOME", home.path.string()), x("XDG_DATA_HOME", (home / "data").string());
    auto r = platform::run_capture(VORN_INVOKE_PATH, {}, input.string());
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r->status.success()) << r->err;
    std::vector<nlohmann::json> out;
    std::istringstream in(r->out);
    // parse throws on text that isn't JSON, so a stray log line on stdout fails the test.
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
}

}  // namespace

TEST(RenderInvoke, RenderThroughTheCommandLayer) {
    rt::TempDir home("invoke");
    rt::make_video(home / "clip.mp4", 2.0);
    auto p = rt::make_project();
    p.created_at = p.updated_at = "2026-01-01T00:00:00+00:00";
    p.media_pool = {rt::item("m", (home / "clip.mp4").string(), "video", 2000)};
    // Only 1000 ms of the 2000 ms source is used, which is where the total of 1000 and the film
    // length of 1.0 s below come from.
    p.timeline.video_track = {rt::clip("m", 0, 1000)};
    auto out = home / "film.mp4";
    nlohmann::json req = {{"project", nlohmann::json::parse(json::to_compact(p))},
                          {"preset_id", "youtube_1080p"},
                          {"out_path", out.string()}};
    auto lines = invoke(home, {R"({"id":1,"cmd":"render_presets","args":{}})",
                               R"({"id":2,"cmd":"render_start","args":{"req":null}})",
                               R"({"id":3,"cmd":"render_cancel","args":{"renderId":"nope"}})",
                               nlohmann::json{{"id", 4}, {"cmd", "render_start"}, {"args", {{"req", req}}}}.dump()});
    // Answers are looked up by request id and events kept in arrival order, so the test doesn't
    // depend on how the two are interleaved.
    std::map<int, nlohmann::json> answers;
    std::vector<nlohmann::json> events;
    for (const auto& l : lines) {
        if (l.contains("event"))
            events.push_back(l);
        else
            answers[l["id"].get<int>()] = l;
    }
    ASSERT_EQ(answers[1]["ok"].size(), 4u);
    EXPECT_EQ(answers[1]["ok"][0]["video_codec"], "libx264");
    EXPECT_EQ(answers[2]["err"],
              "invalid args `req` for command `render_start`: invalid type: null, expected struct RenderRequest");
    EXPECT_TRUE(answers[3]["ok"].is_null());
    // Stops here with the whole answer shown, since converting anything but a string on the next
    // line would throw.
    ASSERT_TRUE(answers[4]["ok"].is_string()) << answers[4];
    std::string id = answers[4]["ok"];
    EXPECT_EQ(id.size(), 36u);

    // vorn-invoke stays until the render is over: its last event is the one final report.
    ASSERT_FALSE(events.empty());
    // Each true "done" adds 1, so the sum counts the final reports.
    int finals = 0;
    for (const auto& e : events) {
        EXPECT_EQ(e["event"], "render:progress");
        EXPECT_EQ(e["payload"]["render_id"], id);
        finals += e["payload"]["done"].get<bool>();
    }
    EXPECT_EQ(finals, 1);
    // The whole payload is compared, so a missing or extra key fails too.
    EXPECT_EQ(events.back()["payload"],
              (nlohmann::json{
                  {"render_id", id}, {"out_time_ms", 1000}, {"total_ms", 1000}, {"done", true}, {"error", nullptr}}));
    auto pr = rt::probe(out);
    ASSERT_TRUE(pr.stream("video"));
    // The tolerance is about 0.067 s, so 0.94 s passes and 0.9 s doesn't.
    EXPECT_NEAR(pr.duration("video"), 1.0, 2.0 / 30);
}

TEST(RenderInvoke, AProjectWhoseMediaIsNamedByIdStillLoadsAndRenders) {
    // Media folders made before imported files kept their names: "<id>.<ext>", stored whole.
    rt::TempDir home("uuid-names");
    const std::string vid = "25ae1ef1-242f-48bb-9c1d-0123456789ab", pid = "7c0e4a51-9d3b-4f7e-8a21-fedcba987654";
    rt::fs::create_directories(home / "wedding.media");
    rt::make_video(home / ("wedding.media/" + vid + ".mp4"), 1.0);
    rt::make_photo(home / ("wedding.media/" + pid + ".jpg"));
    auto p = rt::make_project();
    p.created_at = p.updated_at = "2026-01-01T00:00:00+00:00";
    p.media_pool = {rt::item(vid, (home / ("wedding.media/" + vid + ".mp4")).string(), "video", 1000),
                    rt::item(pid, (home / ("wedding.media/" + pid + ".jpg")).string(), "photo", 2500)};
    // The video and the photo give 1000 ms each, hence the 2.0 s expected of the film.
    p.timeline.video_track = {rt::clip(vid, 0, 1000), rt::clip(pid, 0, 1000)};
    const auto file = (home / "wedding.vorn").string();
    // Save and load share one run and are answered in order, so saved[1] is the load's answer.
    auto saved = invoke(
        home, {nlohmann::json{{"id", 1},
                              {"cmd", "project_save"},
                              {"args", {{"path", file}, {"project", nlohmann::json::parse(json::to_compact(p))}}}}
                   .dump(),
               nlohmann::json{{"id", 2}, {"cmd", "project_load"}, {"args", {{"path", file}}}}.dump()});
    ASSERT_EQ(saved.size(), 2u);
    const auto& loaded = saved[1]["ok"];
    ASSERT_TRUE(loaded.is_object()) << saved[1];
    EXPECT_EQ(loaded["media_pool"][0]["path"], (home / ("wedding.media/" + vid + ".mp4")).string());

    auto out = home / "film.mp4";
    // The request carries the project as loaded, not p, so what gets rendered has been through the
    // file.
    nlohmann::json req = {{"project", loaded}, {"preset_id", "youtube_1080p"}, {"out_path", out.string()}};
    auto lines = invoke(home, {nlohmann::json{{"id", 3}, {"cmd", "render_start"}, {"args", {{"req", req}}}}.dump()});
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back()["payload"]["done"].get<bool>()) << lines.back();
    EXPECT_TRUE(lines.back()["payload"]["error"].is_null()) << lines.back();
    EXPECT_NEAR(rt::probe(out).duration("video"), 2.0, 2.0 / 30);
}

// ffmpeg ended from outside mid-render (the system's memory killer sends SIGKILL): the render's
// last report says so in the user's words, naming the film, with what to do.
TEST(RenderInvoke, AnFfmpegKilledMidRenderIsToldAsSuch) {
    rt::TempDir home("killed");
    rt::make_video(home / "clip.mp4", 2.0);
    // The real ffmpeg for every question, but the render's run is killed as it starts.
    const auto real = platform::locate_ffmpeg();
    const auto fake = home / "ffmpeg";
    {
        // The script must be closed before it is run: Linux refuses to execute a file still open
        // for writing.
        std::ofstream f(fake);
        // An argument equal to -progress marks the render's run: the shell then kills itself
        // through $$ and never reaches exec. For other calls, exec replaces the shell with the
        // real ffmpeg and passes the arguments on unchanged.
        f << "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -progress ] && kill -KILL $$; done\nexec '" << real
          << "' \"$@\"\n";
    }
    // A file made by ofstream has no execute permission, so it is added here.
    rt::fs::permissions(fake, rt::fs::perms::owner_all);
    rt::EnvVar ff("VORN_FFMPEG", fake.string());
    auto p = rt::make_project();
    p.media_pool = {rt::item("m", (home / "clip.mp4").string(), "video", 2000)};
    p.timeline.video_track = {rt::clip("m", 0, 1000)};
    const auto out = home / "film.mp4";
    nlohmann::json req = {{"project", nlohmann::json::parse(json::to_compact(p))},
                          {"preset_id", "youtube_1080p"},
                          {"out_path", out.string()}};
    auto lines = invoke(home, {nlohmann::json{{"id", 1}, {"cmd", "render_start"}, {"args", {{"req", req}}}}.dump()});
    ASSERT_FALSE(lines.empty());
    const auto& last = lines.back();
    ASSERT_EQ(last["event"], "render:progress") << last;
    ASSERT_TRUE(last["payload"]["done"].get<bool>());
    const std::string e = last["payload"]["error"];
    // rfind with position 0 can match only at the start, so this is a prefix test: further text
    // may follow the sentence.
    EXPECT_EQ(e.rfind("The render of “" + out.string() +
                          "” stopped because ffmpeg was ended from outside (signal 9, SIGKILL) — most often the "
                          "system does this when the computer runs out of memory. Close other programs, or choose a "
                          "smaller preset, and render again.",
                      0),
              0u)
        << e;
    // A render that was stopped must leave no file under the film's name.
    EXPECT_FALSE(rt::fs::exists(out));
}
