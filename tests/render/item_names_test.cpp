// The name the user knows an item by, in the render's sentences. The table is shared with the
// page's tests (tests/fixtures/item_names.json), so the export dialog and the render name the
// same files alike.
#include <fstream>

#include "media/import.hpp"
#include "render/helpers.hpp"
#include "render/render.hpp"

namespace render = vorn::render;
namespace project = vorn::project;
using nlohmann::json;

namespace {

json fixture() {
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/item_names.json");
    return json::parse(in);
}

project::MediaPoolItem item_of(const json& j) {
    auto m = rt::item(j.at("id"), j.at("path"), "photo", 0);
    if (j.contains("source_name")) m.source_name = j.at("source_name").get<std::string>();
    return m;
}

}  // namespace

// The import's writer and the render's reader of a file's name, as the page reads it too.
TEST(ItemNames, AnImportedFileIsWrittenAndReadBackAsListed) {
    const json doc = fixture();
    ASSERT_FALSE(doc.at("imported").empty());
    for (const auto& c : doc.at("imported")) {
        const std::string stored = c.at("stored"), id = c.at("id");
        EXPECT_EQ(vorn::media::imported_file_name(c.at("source").get<std::string>(), id), stored) << c.at("name");
        EXPECT_EQ(render::user_file_name(rt::item(id, "/p/w.media/" + stored, "photo", 0)),
                  c.at("shown").get<std::string>())
            << c.at("name");
    }
}

TEST(ItemNames, SharedTableMatchesTheRender) {
    const json doc = fixture();
    ASSERT_FALSE(doc.at("files").empty());
    for (const auto& c : doc.at("files"))
        EXPECT_EQ(render::user_file_name(item_of(c.at("item"))), c.at("shown").get<std::string>()) << c.at("name");
    ASSERT_FALSE(doc.at("music").empty());
    for (const auto& c : doc.at("music")) {
        auto p = rt::make_project();
        p.media_pool = {item_of(c.at("item"))};
        project::MusicClip clip;
        if (c.at("clip").contains("bed_id")) clip.bed_id = c.at("clip").at("bed_id").get<std::string>();
        if (c.at("clip").contains("media_id")) clip.media_id = c.at("clip").at("media_id").get<std::string>();
        const json catalog = c.at("catalog");
        render::BedNamer names = [&catalog](const std::string& id) -> std::optional<std::string> {
            for (const auto& b : catalog)
                if (b.at("id") == id) return b.at("name").get<std::string>();
            return std::nullopt;
        };
        EXPECT_EQ(render::music_name(p, clip, p.media_pool[0].path, names), c.at("shown").get<std::string>())
            << c.at("name");
    }
}
