// Text clips drawn over the film: titles, lower thirds and captions, laid out by layout_text in
// the face drawtext draws them with, and written as drawbox and drawtext filters.
#include <cmath>
#include <functional>

#include "render/plan/parts.hpp"
#include "render/text/layout.hpp"
#include "render/text/measure.hpp"
#include "render/text/support.hpp"

namespace vorn::render {

using namespace detail;

namespace {

// When and in which face one text clip is drawn.
struct TextTiming {
    float start_s = 0, end_s = 0;
    std::string enable, fontfile;
    std::optional<std::filesystem::path> font;  // the face measured: the fontfile's, else drawtext's default
};

TextTiming text_timing(const project::FxClip& c, const PlanEnv& env) {
    const auto& pl = *c.payload;
    TextTiming t;
    std::uint64_t end_ms = c.start_ms + c.duration_ms < c.start_ms ? UINT64_MAX : c.start_ms + c.duration_ms;
    t.start_s = ms_to_s(c.start_ms), t.end_s = ms_to_s(end_ms);
    t.enable = ":enable='between(t\\," + three_decimals(t.start_s) + "\\," + three_decimals(t.end_s) + ")'";
    if (pl.font_slug) t.font = env.font_file ? env.font_file(*pl.font_slug) : find_font_file(*pl.font_slug);
    t.fontfile = t.font ? fontfile_option_for(*t.font) : std::string();
    // Measured in the face drawtext will use: the file named by the fontfile, else its default face.
    if (t.fontfile.empty()) t.font.reset();
    return t;
}

// drawtext's alpha for a text that fades in over `fade_ms` from its start and out to its end.
std::string fade_alpha(const TextTiming& t, std::uint32_t fade_ms) {
    std::string s = shortest_decimal(t.start_s), e = shortest_decimal(t.end_s), d = shortest_decimal(ms_to_s(fade_ms));
    return ":alpha='if(lt(t\\," + s + "+" + d + ")\\,(t-" + s + ")/" + d + "\\,if(gt(t\\," + e + "-" + d + ")\\,(" + e +
           "-t)/" + d + "\\,1))'";
}

std::string box_filter(const std::string& x, const TextBox& b, const TextTiming& t) {
    return "drawbox=x=" + x + ":y=" + u(b.y) + ":w=" + u(b.w) + ":h=" + u(b.h) + ":color=" + b.colour + ":t=fill" +
           t.enable;
}

// The x and y expressions of a line: numbers where the layout knows them, drawtext's own text
// size where the line is centred or set from the frame's far edge.
std::string x_of(const TextLine& l) {
    switch (l.x_from) {
        case XFrom::start: return u(static_cast<std::uint64_t>(l.x));
        case XFrom::end: return "w-text_w-" + u(static_cast<std::uint64_t>(l.x));
        case XFrom::centre: break;
    }
    return "(w-text_w)/2";
}

// drawtext sets its first line's baseline `ascent` (the text's own tallest ink) below y, and each
// further line `line_h` below the one before; the face's line is the same for every text.
std::string line_centre_y(const TextLine& l, const std::optional<std::filesystem::path>& font) {
    std::uint32_t lines = drawtext_line_count(l.text);
    std::string block = lines > 1 ? "-" + u(lines - 1) + "*line_h/2" : "";
    auto face = drawtext_font_line(font, l.size);
    if (!face) return u(static_cast<std::uint64_t>(l.y)) + "-text_h/2";
    double baseline = std::floor(l.y + (double(face->ascent) - double(face->descent)) / 2.0);
    return u(static_cast<std::uint64_t>(std::max(0.0, baseline))) + "-ascent" + block;
}

std::string y_of(const TextLine& l, const TextTiming& t) {
    switch (l.y_from) {
        case YFrom::bottom: return "h-text_h-" + u(static_cast<std::uint64_t>(l.y));
        case YFrom::centre: return "(h-text_h)/2";
        case YFrom::middle_bottom: return "(h/2)-text_h";
        case YFrom::line_centre: return line_centre_y(l, t.font);
        case YFrom::top: break;
    }
    return u(static_cast<std::uint64_t>(l.y));
}

std::vector<std::string> filters_of(const TextLayout& l, const TextTiming& t, std::uint32_t H) {
    std::vector<std::string> out;
    if (l.box) {
        // Inside drawbox `w` is the box's own width: a caption's box is centred on the frame's (iw).
        std::string x = l.kind == "caption" ? "(iw-" + u(l.box->w) + ")/2" : u(l.box->x);
        out.push_back(box_filter(x, *l.box, t));
    }
    for (std::size_t k = 0; k < l.lines.size(); ++k) {
        const auto& line = l.lines[k];
        // drawtext refuses an empty text; an empty line draws nothing, so it is left out.
        if (line.text.empty()) continue;
        // A title's subtitle hangs below the frame's middle line.
        std::string y = l.kind == "title" && k > 0 ? "(h/2)+" + u(static_cast<std::uint64_t>(line.y - H / 2.0))
                                                   : y_of(line, t);
        if (l.slide_px && l.slide_ms) {
            std::string s = shortest_decimal(t.start_s), d = shortest_decimal(ms_to_s(l.slide_ms));
            y = "if(lt(t\\," + s + "+" + d + ")\\,(" + y + ") + (1-(t-" + s + ")/" + d + ")*" + u(l.slide_px) + "\\,(" +
                y + "))";
        }
        std::string shadow;
        if (line.shadow && l.shadow)
            shadow = ":shadowcolor=" + l.shadow->colour + ":shadowx=" + u(l.shadow->x) + ":shadowy=" + u(l.shadow->y);
        out.push_back("drawtext=expansion=none" + t.fontfile + ":text=" + quote_filter_value(line.text) +
                      ":fontsize=" + u(line.size) + ":fontcolor=" + l.colour + ":x=" + x_of(line) + ":y=" + y + shadow +
                      t.enable + (l.fade_ms ? fade_alpha(t, l.fade_ms) : std::string()));
    }
    return out;
}

}  // namespace

GraphParts build_text_overlays(const std::vector<project::FxClip>& fx, const RenderPreset& preset, const PlanEnv& env,
                               const std::string& video_label) {
    GraphParts g;
    std::string label = video_label;
    for (std::size_t j = 0; j < fx.size(); ++j) {
        const auto& c = fx[j];
        if (!text_is_drawn(c)) continue;
        const TextTiming t = text_timing(c, env);
        auto width = [&t](const std::string& text, std::uint32_t size) {
            auto w = drawtext_text_width(t.font, text, size);
            return w ? static_cast<double>(*w) : 0.0;
        };
        auto layout = layout_text(c, preset.width, preset.height, width);
        auto filters = filters_of(*layout, t, preset.height);
        if (filters.empty()) filters.push_back("null");
        std::string joined;
        for (std::size_t k = 0; k < filters.size(); ++k) joined += (k ? "," : "") + filters[k];
        std::string out = "vfx" + u(j);
        g.parts.push_back("[" + label + "]" + joined + "[" + out + "]");
        label = out;
    }
    g.label = label;
    return g;
}

}  // namespace vorn::render
