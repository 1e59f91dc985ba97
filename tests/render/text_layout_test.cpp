// Text layout: where the render draws each text clip, how large after shrinking to fit, and in
// which colours. The table is shared with the page's tests (tests/fixtures/text_layout.json), so
// the preview and the export cannot drift apart unseen. VORN_UPDATE_TEXT_LAYOUT=1 writes the
// expected layouts anew from the render after a change meant to alter them.
#include <cstdlib>
#include <fstream>

#include "json/fields.hpp"
#include "render/helpers.hpp"
#include "render/presets.hpp"
#include "render/text/layout.hpp"

namespace render = vorn::render;
namespace project = vorn::project;
using ojson = nlohmann::ordered_json;

namespace {

const std::string kFixture = std::string(VORN_SOURCE_DIR) + "/tests/fixtures/text_layout.json";

// The table's face: every character of a line 0.6 of the size wide; a text is as wide as its
// widest line (lines break as drawtext breaks them).
double table_width(const std::string& text, std::uint32_t size) {
    double widest = 0, n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            widest = std::max(widest, n * 0.6 * size);
            n = 0;
        } else if ((c & 0xC0) != 0x80) {
            n += 1;
        }
    }
    return std::max(widest, n * 0.6 * size);
}

// An ffmpeg colour as ffmpeg reads it, written "#rrggbbaa": the alpha fraction becomes a byte
// with its fraction cut.
std::string rgba_of(const std::string& c) {
    const std::string base = c.substr(0, c.find('@'));
    std::string rgb = base == "white" ? "ffffff" : base == "black" ? "000000" : "";
    if (rgb.empty()) {
        EXPECT_EQ(c.rfind("0x", 0), 0u) << c;
        rgb = c.substr(2, 6);
    }
    for (auto& ch : rgb) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    unsigned alpha = 255;
    if (auto at = c.find('@'); at != std::string::npos)
        alpha = static_cast<unsigned>(255 * std::strtod(c.c_str() + at + 1, nullptr));
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", alpha);
    return "#" + rgb + hex;
}

const char* x_word(render::XFrom x) {
    return x == render::XFrom::start ? "start" : x == render::XFrom::end ? "end" : "centre";
}
const char* y_word(render::YFrom y) {
    switch (y) {
        case render::YFrom::top: return "top";
        case render::YFrom::bottom: return "bottom";
        case render::YFrom::centre: return "centre";
        case render::YFrom::middle_bottom: return "middle_bottom";
        case render::YFrom::line_centre: return "line_centre";
    }
    return "";
}

// Whole numbers as such, so the table reads 86 and not 86.0.
ojson number(double v) {
    return v == static_cast<double>(static_cast<std::int64_t>(v)) ? ojson(static_cast<std::int64_t>(v)) : ojson(v);
}

ojson layout_json(const std::optional<render::TextLayout>& l) {
    if (!l) return nullptr;
    ojson out;
    out["kind"] = l->kind;
    if (l->box)
        out["box"] = {{"x", l->box->x},
                      {"y", l->box->y},
                      {"w", l->box->w},
                      {"h", l->box->h},
                      {"colour", rgba_of(l->box->colour)}};
    else
        out["box"] = nullptr;
    out["size"] = l->lines.front().size;
    out["lines"] = ojson::array();
    for (const auto& t : l->lines) {
        ojson line;
        line["text"] = t.text;
        line["size"] = t.size;
        line["x_from"] = x_word(t.x_from);
        line["x"] = t.x_from == render::XFrom::centre ? ojson(nullptr) : number(t.x);
        line["y_from"] = y_word(t.y_from);
        line["y"] = number(t.y);
        line["shadow"] = t.shadow;
        out["lines"].push_back(line);
    }
    out["colour"] = rgba_of(l->colour);
    out["slide_px"] = l->slide_px;
    out["slide_ms"] = l->slide_ms;
    out["fade_ms"] = l->fade_ms;
    if (l->shadow)
        out["shadow"] = {{"colour", rgba_of(l->shadow->colour)}, {"x", l->shadow->x}, {"y", l->shadow->y}};
    else
        out["shadow"] = nullptr;
    return out;
}

// One case a line, its layout on the next, so a change reads as the cases it moves.
std::string table_text(const ojson& doc) {
    std::string s = "{\n \"about\": " + doc.at("about").dump() + ",\n \"cases\": [\n";
    const auto& cases = doc.at("cases");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        s += "  {\"name\": " + c.at("name").dump() + ", \"preset\": " + c.at("preset").dump() +
             ", \"frame\": " + c.at("frame").dump() + ",\n   \"clip\": " + c.at("clip").dump() +
             ",\n   \"layout\": " + c.at("layout").dump() + "}" + (i + 1 < cases.size() ? "," : "") + "\n";
    }
    return s + " ]\n}\n";
}

}  // namespace

TEST(TextLayout, SharedTableMatchesTheRender) {
    std::ifstream in(kFixture);
    ASSERT_TRUE(in) << kFixture;
    ojson doc = ojson::parse(in);
    ASSERT_FALSE(doc.at("cases").empty());
    const bool update = std::getenv("VORN_UPDATE_TEXT_LAYOUT") != nullptr;
    for (auto& c : doc.at("cases")) {
        const std::string name = c.at("name");
        SCOPED_TRACE(name);
        auto preset = render::find_preset(c.at("preset").get<std::string>());
        ASSERT_TRUE(preset);
        // The page has no presets of its own: the table gives it the frame.
        if (update) c["frame"] = {{"W", preset->width}, {"H", preset->height}};
        EXPECT_EQ(c.at("frame"), (ojson{{"W", preset->width}, {"H", preset->height}}));
        auto clip = vorn::json::from_value<project::FxClip>(nlohmann::json::parse(c.at("clip").dump()));
        ASSERT_TRUE(clip.ok()) << clip.error();
        const ojson got = layout_json(render::layout_text(*clip, preset->width, preset->height, table_width));
        if (update) c["layout"] = got;
        EXPECT_EQ(got, c.at("layout")) << "ACTUAL " << got.dump();
    }
    if (update) std::ofstream(kFixture, std::ios::binary) << table_text(doc);
}
