// The files a render reads and the sentences for those that are gone. The table is shared with
// the page's tests (tests/fixtures/render_files.json): the export dialog lists the same files in
// the same words, so it never offers an Export that the core would refuse, nor the reverse.
#include <fstream>

#include "render/helpers.hpp"
#include "render/render.hpp"

namespace render = vorn::render;
namespace project = vorn::project;
using nlohmann::json;

namespace {

json fixture() {
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/render_files.json");
    return json::parse(in);
}

project::Project project_of(const json& c, const rt::fs::path& folder) {
    auto p = rt::make_project();
    for (const auto& m : c.at("pool")) {
        auto item = rt::item(m.at("id"), (folder / m.at("file").get<std::string>()).string(), m.at("kind"), 2000);
        if (m.contains("source_name")) item.source_name = m.at("source_name").get<std::string>();
        p.media_pool.push_back(item);
    }
    for (const auto& id : c.at("video_track")) p.timeline.video_track.push_back(rt::clip(id, 0, 1000));
    if (!c.at("music").is_null()) {
        project::MusicClip mc;
        if (c["music"].contains("media_id")) mc.media_id = c["music"]["media_id"].get<std::string>();
        if (c["music"].contains("bed_id")) mc.bed_id = c["music"]["bed_id"].get<std::string>();
        p.timeline.music_track.push_back(mc);
    }
    return p;
}

}  // namespace

TEST(RenderFiles, SharedTableMatchesTheChecksBeforeARender) {
    const json doc = fixture();
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        const std::string name = c.at("name");
        SCOPED_TRACE(name);
        rt::TempDir folder("files");
        rt::TempDir out("out");
        for (const auto& m : c.at("pool")) {
            const std::string file = m.at("file");
            bool gone = false;
            for (const auto& g : c.at("missing")) gone = gone || g == file;
            if (!gone) std::ofstream(folder / file) << "not empty";
        }
        const auto project = project_of(c, folder.path);

        json got = json::array();
        for (const auto& f : render::needed_files(project))
            got.push_back({{"file", rt::fs::path(f.path).filename().string()}, {"name", f.name}, {"music", f.music}});
        EXPECT_EQ(got, c.at("needed")) << "ACTUAL " << got.dump();

        // The render itself refuses with exactly these lines, before anything runs.
        const auto& sentences = c.at("sentences");
        if (sentences.empty()) continue;
        std::string want;
        for (const auto& s : sentences) want += (want.empty() ? "" : "\n") + s.get<std::string>();
        rt::Recorder rec;
        auto r = render::render_start(rec, {project, "youtube_1080p", (out / "film.mp4").string()});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), want);
        EXPECT_TRUE(rt::fs::is_empty(out.path));
    }
}
