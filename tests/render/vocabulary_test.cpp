// The shared words: the page offers what tests/fixtures/vocabulary.json lists, and the render
// and the font catalog must know the same words, so a transition, a look or a font can't be
// added on one side only.
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fonts/catalog.hpp"
#include "project/defaults.hpp"
#include "render/plan/plan.hpp"
#include "render/vocabulary.hpp"

namespace render = vorn::render;
using nlohmann::json;

namespace {

json fixture() {
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/vocabulary.json");
    return json::parse(in);
}

}  // namespace

TEST(Vocabulary, TransitionsAreTimedAndNamedAsTheRenderDoes) {
    const json doc = fixture();
    std::set<std::string> listed_timed;
    for (const auto& t : doc.at("transitions")) {
        const std::string slug = t.at("slug");
        auto name = render::transition_filter_name(slug);
        EXPECT_EQ(name.has_value(), t.at("timed").get<bool>()) << slug;
        if (t.at("timed").get<bool>()) {
            listed_timed.insert(slug);
            EXPECT_EQ(name.value_or(""), t.at("filter").get<std::string>()) << slug;
        } else {
            EXPECT_TRUE(t.at("filter").is_null()) << slug;
        }
    }
    std::set<std::string> core;
    for (const auto& w : render::timed_transitions()) core.insert(std::string(w.slug));
    EXPECT_EQ(core, listed_timed) << "a transition the render times that the editor does not offer, or the reverse";
    EXPECT_EQ(render::transition_filter_name(std::nullopt), std::nullopt);
}

TEST(Vocabulary, LooksOfferedAreTheLooksRendered) {
    const json doc = fixture();
    std::set<std::string> listed_rendered;
    for (const auto& l : doc.at("looks")) {
        const std::string slug = l.at("slug");
        const bool rendered = l.at("rendered");
        EXPECT_EQ(render::look_filter(slug) != "null", rendered) << slug;
        if (rendered) listed_rendered.insert(slug);
    }
    std::set<std::string> core;
    for (const auto& w : render::looks()) core.insert(std::string(w.slug));
    EXPECT_EQ(core, listed_rendered);
}

TEST(Vocabulary, BuiltInFontsAreTheListedOnes) {
    // The build makes one font file per slug of this same list (cmake/core-fonts.cmake reads it).
    const json doc = fixture();
    const auto& cat = vorn::fonts::builtin_catalog();
    EXPECT_EQ(cat.default_slug, doc.at("fonts").at("default_slug").get<std::string>());
    json got = json::array();
    for (const auto& f : cat.fonts) {
        got.push_back({{"slug", f.slug}, {"name", f.name}, {"category", f.category}});
        EXPECT_EQ(f.weight, "regular") << f.slug;
    }
    EXPECT_EQ(got, doc.at("fonts").at("builtin"));
}

TEST(Vocabulary, MusicFadesDefaultAsListed) {
    const json doc = fixture();
    const auto fade_in = doc.at("music").at("fade_in_ms").get<std::uint64_t>();
    const auto fade_out = doc.at("music").at("fade_out_ms").get<std::uint64_t>();
    EXPECT_EQ(vorn::project::kMusicFadeInMs, fade_in);
    EXPECT_EQ(vorn::project::kMusicFadeOutMs, fade_out);
    // A bed that names no fades is faded by them (a 20 s film, fades well inside its halves).
    const auto g = render::build_music_graph(1, 20.0f, {}, vorn::project::MusicClip{}, "a");
    char want[96];
    std::snprintf(want, sizeof want, "afade=t=in:st=0:d=%.3f,afade=t=out:st=%.3f:d=%.3f", fade_in / 1000.0,
                  20.0 - fade_out / 1000.0, fade_out / 1000.0);
    EXPECT_NE(g.parts.at(0).find(want), std::string::npos) << g.parts.at(0);
}
