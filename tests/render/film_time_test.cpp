// Film time: where the render puts each clip of the video track. The table is shared with the
// page's tests (tests/fixtures/film_time.json), so the editor and the export cannot drift apart.
#include <fstream>

#include "render/helpers.hpp"
#include "render/plan/plan.hpp"
#include "render/plan/timing.hpp"

namespace render = vorn::render;
namespace project = vorn::project;
using nlohmann::json;

namespace {

// Checks the render's film timing against a table of cases kept in JSON. Each case becomes a
// project whose clip starts, clip ends and total length must equal the table's. The ffmpeg plan
// built from the same project must then report that length, or fail when it is zero. A missing or
// malformed table makes the parse throw, which fails the test.
json fixture() {
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/film_time.json");
    return json::parse(in);
}

project::Project project_of(const json& pool, const json& c) {
    auto p = rt::make_project();
    p.settings.still_duration_ms = c.at("still_duration_ms").get<std::uint64_t>();
    for (const auto& m : pool) {
        std::string id = m.at("id");
        p.media_pool.push_back(rt::item(id, "/m/" + id, m.at("kind"), 600000));
    }
    const int repeat = c.value("repeat", 1);
    // Repeats the whole list in order: clips A, B with a repeat of 3 give A B A B A B.
    for (int r = 0; r < repeat; ++r) {
        for (const auto& v : c.at("clips")) {
            auto clip = rt::clip(v.at("media_id"), v.at("in_ms"), v.at("out_ms"));
            if (v.contains("transition_in")) clip.transition_in = v.at("transition_in").get<std::string>();
            if (v.contains("still_duration_ms"))
                clip.still_duration_ms = v.at("still_duration_ms").get<std::uint64_t>();
            p.timeline.video_track.push_back(clip);
        }
    }
    return p;
}

json nullable(const std::vector<render::FilmClip>& film, bool ends) {
    json out = json::array();
    // A clip outside the film becomes null instead of being dropped, so entry i still belongs to
    // clip i.
    for (const auto& f : film) out.push_back(f.in_film ? json(ends ? f.end_ms : f.start_ms) : json(nullptr));
    return out;
}

}  // namespace

TEST(FilmTime, SharedTableMatchesTheRender) {
    const json doc = fixture();
    // With no cases the loop would not run and the test would pass unchecked.
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        const std::string name = c.at("name");
        const auto p = project_of(doc.at("pool"), c);
        const auto film = render::film_clips(p);
        const std::uint64_t total = render::video_track_total_ms(p);
        json got = {{"total_ms", total}, {"starts", nullable(film, false)}, {"ends", nullable(film, true)}};
        EXPECT_EQ(got["total_ms"], c.at("total_ms")) << name << "\nACTUAL " << got.dump();
        EXPECT_EQ(got["starts"], c.at("starts")) << name;
        EXPECT_EQ(got["ends"], c.at("ends")) << name;
        // The last clip in the film ends where the film does, and the plan reports the same length.
        std::uint64_t last_end = 0;
        // Later clips overwrite earlier ones; with none in the film this stays 0, so the total
        // must be 0 too.
        for (const auto& f : film)
            if (f.in_film) last_end = f.end_ms;
        EXPECT_EQ(last_end, total) << name;
        render::PlanEnv env{[](std::string_view) { return std::string(); }};
        auto plan = render::build_ffmpeg_args(p, *render::find_preset("youtube_1080p"), "/out/x.mp4", {}, env);
        if (total > 0) {
            // Must stop here on failure, as the next check reads through the plan.
            ASSERT_TRUE(plan.ok()) << name;
            EXPECT_EQ(plan->total_ms, total) << name;
        } else {
            EXPECT_FALSE(plan.ok()) << name;
        }
    }
}
