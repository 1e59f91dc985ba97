// Text clips drawn over the film: titles, lower thirds and captions, each shrunk to fit the
// frame in the face drawtext draws it with.
#include <algorithm>
#include <functional>

#include "render/plan_parts.hpp"
#include "render/text_measure.hpp"
#include "render/text_support.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

using namespace detail;

namespace {

bool blank(const std::optional<std::string>& s) { return !s || trim_unicode(*s).empty(); }

// H is the frame's shorter side, so that a portrait frame sizes its text by its width.
std::uint32_t text_size(const project::FxClip& c, const project::FxTextPayload& pl, std::uint32_t H) {
    float scale = static_cast<float>(H) / 1080.0f;
    float base = c.kind == "title" ? 96.0f : 48.0f;
    if (!pl.font_size) return whole(std::max(base * scale, 8.0f));
    if (const auto* n = pl.font_size->size()) return whole(std::max(static_cast<float>(*n) * scale, 8.0f));
    const std::string& name = *pl.font_size->name();
    float frac = name == "small" ? 0.032f : name == "large" ? 0.072f : name == "xlarge" ? 0.11f : 0.048f;
    return whole(std::max(static_cast<float>(H) * frac, 10.0f));
}

// Shrinking stops at the smallest size the overlays draw.
constexpr std::uint32_t kSmallestText = 8;

std::uint32_t subtitle_size(std::uint32_t SZ) { return whole(std::max(static_cast<float>(SZ) * 0.45f, 8.0f)); }

}  // namespace

namespace {

std::function<double(std::uint32_t)> fixed_room(double r) {
    return [r](std::uint32_t) { return r; };
}

// One text clip being drawn: where and when, in what face, and the filters drawing it so far.
struct TextDraw {
    TextDraw(const project::FxTextPayload& payload, std::uint32_t w, std::uint32_t h)
        : pl(payload), frame_w(w), frame_h(h) {}
    const project::FxTextPayload& pl;
    std::uint32_t frame_w = 0, frame_h = 0;
    float start_s = 0, end_s = 0;
    std::string enable, alpha, fontfile, color;
    std::optional<std::filesystem::path> font;  // the face measured: the fontfile's, else drawtext's default
    std::uint32_t size = 0;
    std::string subtitle;  // empty when none
    std::vector<std::string> filters;

    // drawtext's width of `text` at a size; `text` must outlive the answer.
    std::function<double(std::uint32_t)> width_of(const std::string& text) const {
        return [this, &text](std::uint32_t sz) {
            auto w = drawtext_text_width(font, text, sz);
            return w ? static_cast<double>(*w) : 0.0;
        };
    }
    // drawtext refuses an empty text; an empty line draws nothing, so it is left out.
    void drawtext(const std::string& text, std::uint32_t sz, const std::string& colour, const std::string& x,
                  const std::string& y, const std::string& extra) {
        if (text.empty()) return;
        filters.push_back("drawtext=expansion=none" + fontfile + ":text=" + quote_filter_value(text) + ":fontsize=" +
                          u(sz) + ":fontcolor=" + colour + ":x=" + x + ":y=" + y + extra + enable + alpha);
    }
    bool has_subtitle() const { return !blank(pl.subtitle); }
};

TextDraw start_text(const project::FxClip& c, const RenderPreset& preset, const PlanEnv& env) {
    const auto& pl = *c.payload;
    TextDraw t(pl, preset.width, preset.height);
    std::uint64_t end_ms = c.start_ms + c.duration_ms < c.start_ms ? UINT64_MAX : c.start_ms + c.duration_ms;
    t.start_s = ms_to_s(c.start_ms), t.end_s = ms_to_s(end_ms);
    t.enable = ":enable='between(t\\," + three_decimals(t.start_s) + "\\," + three_decimals(t.end_s) + ")'";
    t.color = pl.text_color ? css_color_to_ffmpeg(*pl.text_color, "white") : "white";
    t.size = text_size(c, pl, std::min(t.frame_w, t.frame_h));
    if (pl.font_slug) t.font = env.font_file ? env.font_file(*pl.font_slug) : find_font_file(*pl.font_slug);
    t.fontfile = t.font ? fontfile_option_for(*t.font) : std::string();
    // Measured in the face drawtext will use: the file named by the fontfile, else its default face.
    if (t.fontfile.empty()) t.font.reset();
    if (pl.subtitle) t.subtitle = *pl.subtitle;
    if (pl.animation && *pl.animation == "fade") {
        std::string s = shortest_decimal(t.start_s), e = shortest_decimal(t.end_s);
        t.alpha = ":alpha='if(lt(t\\," + s + "+1)\\,(t-" + s + ")/1\\,if(gt(t\\," + e + "-1)\\,(" + e + "-t)/1\\,1))'";
    }
    return t;
}

void draw_title(TextDraw& t) {
    const auto& pl = t.pl;
    std::string bg = pl.bg_color ? css_color_to_ffmpeg(*pl.bg_color, "0x0a0a0c") : "0x0a0a0c";
    t.filters.push_back("drawbox=x=0:y=0:w=" + u(t.frame_w) + ":h=" + u(t.frame_h) + ":color=" + bg + ":t=fill" +
                        t.enable);
    // Each line fits nine tenths of the frame's width.
    double room = whole(static_cast<float>(t.frame_w) * 0.9f);
    t.size = fit_text_size(t.size, kSmallestText, t.width_of(pl.text), fixed_room(room));
    std::uint32_t sub_size = fit_text_size(subtitle_size(t.size), kSmallestText, t.width_of(t.subtitle),
                                           fixed_room(room));
    t.drawtext(pl.text, t.size, t.color, "(w-text_w)/2", "(h/2)-text_h", "");
    if (t.has_subtitle())
        t.drawtext(*pl.subtitle, sub_size, t.color, "(w-text_w)/2",
                   "(h/2)+" + u(whole(static_cast<float>(t.size) * 0.3f)), "");
}

void draw_lower_third(TextDraw& t) {
    const auto& pl = t.pl;
    std::string bg = pl.bg_color ? css_color_to_ffmpeg(*pl.bg_color, "0xe8b86b@0.92") : "0xe8b86b@0.92";
    std::uint32_t bar_x = whole(static_cast<float>(t.frame_w) * 0.06f),
                  bar_y = whole(static_cast<float>(t.frame_h) * 0.78f);
    std::uint32_t bar_w = whole(static_cast<float>(t.frame_w) * 0.55f);
    // The name and the role keep half the name's size clear of the bar's ends; the bar's
    // height follows the name.
    auto bar_room = [bar_w](std::uint32_t sz) { return static_cast<double>(bar_w) - 2.0 * (sz / 2); };
    t.size = fit_text_size(t.size, kSmallestText, t.width_of(pl.text), bar_room);
    std::uint32_t sub_size = fit_text_size(subtitle_size(t.size), kSmallestText, t.width_of(t.subtitle),
                                           fixed_room(bar_room(t.size)));
    std::uint32_t bar_h = whole(static_cast<float>(t.size) * 1.9f);
    t.filters.push_back("drawbox=x=" + u(bar_x) + ":y=" + u(bar_y) + ":w=" + u(bar_w) + ":h=" + u(bar_h) +
                        ":color=" + bg + ":t=fill" + t.enable);
    std::string colour = pl.text_color ? css_color_to_ffmpeg(*pl.text_color, "0x1a0e0a") : "0x1a0e0a";
    std::uint32_t text_x = bar_x + t.size / 2, text_y = bar_y + t.size / 3;
    t.drawtext(pl.text, t.size, colour, u(text_x), u(text_y), "");
    if (t.has_subtitle()) t.drawtext(*pl.subtitle, sub_size, colour, u(text_x), u(text_y + t.size), "");
}

// A caption's box colour, if it has one.
std::optional<std::string> caption_box(const project::FxTextPayload& pl) {
    std::string bg = pl.background.value_or("");
    if (bg == "none") return std::nullopt;
    if (bg == "strong") return "0x000000@0.85";
    if (bg == "subtle") return "0x000000@0.45";
    if (pl.bg_color) return css_color_to_ffmpeg(*pl.bg_color, "0x000000@0.55");
    return std::nullopt;
}

void draw_caption(TextDraw& t) {
    const auto& pl = t.pl;
    const std::uint32_t W = t.frame_w, H = t.frame_h;
    std::uint32_t margin = whole(static_cast<float>(H) * 0.08f);
    const std::string M = u(margin);
    std::string pos = pl.position.value_or("bottom");
    std::string x = "(w-text_w)/2", y = "h-text_h-" + M;
    bool top = false, center = false;
    bool side = pos == "top_left" || pos == "top_right" || pos == "bottom_left" || pos == "bottom_right";
    // A caption fits four fifths of the frame's width (inside its box), and a caption
    // set to one side also the width between the two margins.
    double room = whole(static_cast<float>(W) * 0.8f);
    if (side) room = std::min(room, static_cast<double>(sat_sub(W, 2 * margin)));
    t.size = fit_text_size(t.size, kSmallestText, t.width_of(pl.text), fixed_room(room));
    if (pos == "top")
        x = "(w-text_w)/2", y = M, top = true;
    else if (pos == "center")
        x = "(w-text_w)/2", y = "(h-text_h)/2", center = true;
    else if (pos == "top_left")
        x = M, y = M, top = true;
    else if (pos == "top_right")
        x = "w-text_w-" + M, y = M, top = true;
    else if (pos == "bottom_left")
        x = M, y = "h-text_h-" + M;
    else if (pos == "bottom_right")
        x = "w-text_w-" + M, y = "h-text_h-" + M;
    if (pl.animation && *pl.animation == "slide_up") {
        std::string s = shortest_decimal(t.start_s);
        y = "if(lt(t\\," + s + "+1)\\,(" + y + ") + (1-(t-" + s + ")/1)*" + u(whole(static_cast<float>(H) * 0.05f)) +
            "\\,(" + y + "))";
    }
    if (auto box = caption_box(pl)) {
        std::uint32_t box_w = whole(static_cast<float>(W) * 0.84f), box_h = whole(static_cast<float>(t.size) * 1.6f);
        std::uint32_t box_y = top      ? sat_sub(margin, t.size / 4)
                              : center ? sat_sub(H / 2, box_h / 2)
                                       : sat_sub(sat_sub(H, margin), box_h);
        // Inside drawbox `w` is the box's own width: centre on the frame's (iw).
        t.filters.push_back("drawbox=x=(iw-" + u(box_w) + ")/2:y=" + u(box_y) + ":w=" + u(box_w) + ":h=" + u(box_h) +
                            ":color=" + *box + ":t=fill" + t.enable);
    }
    t.drawtext(pl.text, t.size, t.color, x, y, ":shadowcolor=black@0.6:shadowx=2:shadowy=2");
}

}  // namespace

GraphParts build_text_overlays(const std::vector<project::FxClip>& fx, const RenderPreset& preset, const PlanEnv& env,
                               const std::string& video_label) {
    GraphParts g;
    std::string label = video_label;
    for (std::size_t j = 0; j < fx.size(); ++j) {
        const auto& c = fx[j];
        if (!c.payload) continue;
        if (trim_unicode(c.payload->text).empty() && blank(c.payload->subtitle)) continue;
        auto t = start_text(c, preset, env);
        if (c.kind == "title")
            draw_title(t);
        else if (c.kind == "lower_third")
            draw_lower_third(t);
        else
            draw_caption(t);
        if (t.filters.empty()) t.filters.push_back("null");
        std::string joined;
        for (std::size_t k = 0; k < t.filters.size(); ++k) joined += (k ? "," : "") + t.filters[k];
        std::string out = "vfx" + u(j);
        g.parts.push_back("[" + label + "]" + joined + "[" + out + "]");
        label = out;
    }
    g.label = label;
    return g;
}

}  // namespace vorn::render
