#include "render/text/layout.hpp"

#include <algorithm>

#include "render/plan/parts.hpp"
#include "render/text/measure.hpp"
#include "render/text/support.hpp"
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

std::function<double(std::uint32_t)> fixed_room(double r) {
    return [r](std::uint32_t) { return r; };
}

// What every kind starts from: the frame, the measure and the size before fitting.
struct Start {
    const project::FxTextPayload& pl;
    std::uint32_t W, H;
    const TextWidth& width;
    std::uint32_t size;
    std::string subtitle;  // empty when none

    std::function<double(std::uint32_t)> width_of(const std::string& text) const {
        return [this, &text](std::uint32_t sz) { return text.empty() ? 0.0 : width(text, sz); };
    }
};

TextLayout title(const Start& s) {
    const auto& pl = s.pl;
    TextLayout l;
    l.kind = "title";
    l.box = TextBox{0, 0, s.W, s.H, pl.bg_color ? css_color_to_ffmpeg(*pl.bg_color, "0x0a0a0c") : "0x0a0a0c"};
    l.colour = pl.text_color ? css_color_to_ffmpeg(*pl.text_color, "white") : "white";
    // Each line fits nine tenths of the frame's width.
    double room = whole(static_cast<float>(s.W) * 0.9f);
    std::uint32_t size = fit_text_size(s.size, kSmallestText, s.width_of(pl.text), fixed_room(room));
    std::uint32_t sub_size = fit_text_size(subtitle_size(size), kSmallestText, s.width_of(s.subtitle),
                                           fixed_room(room));
    const double middle = s.H / 2.0;
    l.lines.push_back({pl.text, size, XFrom::centre, 0, YFrom::middle_bottom, middle, false});
    if (!blank(pl.subtitle))
        l.lines.push_back({*pl.subtitle, sub_size, XFrom::centre, 0, YFrom::top,
                           middle + whole(static_cast<float>(size) * 0.3f), false});
    return l;
}

TextLayout lower_third(const Start& s) {
    const auto& pl = s.pl;
    TextLayout l;
    l.kind = "lower_third";
    std::uint32_t bar_x = whole(static_cast<float>(s.W) * 0.06f), bar_y = whole(static_cast<float>(s.H) * 0.78f);
    std::uint32_t bar_w = whole(static_cast<float>(s.W) * 0.55f);
    // The name and the role keep half the name's size clear of the bar's ends; the bar's
    // height follows the name.
    auto bar_room = [bar_w](std::uint32_t sz) { return static_cast<double>(bar_w) - 2.0 * (sz / 2); };
    std::uint32_t size = fit_text_size(s.size, kSmallestText, s.width_of(pl.text), bar_room);
    std::uint32_t sub_size = fit_text_size(subtitle_size(size), kSmallestText, s.width_of(s.subtitle),
                                           fixed_room(bar_room(size)));
    std::uint32_t bar_h = whole(static_cast<float>(size) * 1.9f);
    l.box = TextBox{bar_x, bar_y, bar_w, bar_h,
                    pl.bg_color ? css_color_to_ffmpeg(*pl.bg_color, "0xe8b86b@0.92") : "0xe8b86b@0.92"};
    l.colour = pl.text_color ? css_color_to_ffmpeg(*pl.text_color, "0x1a0e0a") : "0x1a0e0a";
    std::uint32_t text_x = bar_x + size / 2, text_y = bar_y + size / 3;
    l.lines.push_back({pl.text, size, XFrom::start, double(text_x), YFrom::top, double(text_y), false});
    if (!blank(pl.subtitle))
        l.lines.push_back({*pl.subtitle, sub_size, XFrom::start, double(text_x), YFrom::top, double(text_y + size),
                           false});
    return l;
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

TextLayout caption(const Start& s) {
    const auto& pl = s.pl;
    const std::uint32_t W = s.W, H = s.H;
    TextLayout l;
    l.kind = "caption";
    l.colour = pl.text_color ? css_color_to_ffmpeg(*pl.text_color, "white") : "white";
    std::uint32_t margin = whole(static_cast<float>(H) * 0.08f);
    std::string pos = pl.position.value_or("bottom");
    TextLine line{pl.text, 0, XFrom::centre, 0, YFrom::bottom, double(margin), true};
    if (pos == "top")
        line.y_from = YFrom::top;
    else if (pos == "center")
        line.y_from = YFrom::centre, line.y = H / 2.0;
    else if (pos == "top_left")
        line.x_from = XFrom::start, line.y_from = YFrom::top;
    else if (pos == "top_right")
        line.x_from = XFrom::end, line.y_from = YFrom::top;
    else if (pos == "bottom_left")
        line.x_from = XFrom::start;
    else if (pos == "bottom_right")
        line.x_from = XFrom::end;
    if (line.x_from != XFrom::centre) line.x = margin;
    // A caption fits four fifths of the frame's width (inside its box), and a caption
    // set to one side also the width between the two margins.
    double room = whole(static_cast<float>(W) * 0.8f);
    if (line.x_from != XFrom::centre) room = std::min(room, static_cast<double>(sat_sub(W, 2 * margin)));
    line.size = fit_text_size(s.size, kSmallestText, s.width_of(pl.text), fixed_room(room));
    if (pl.animation && *pl.animation == "slide_up") {
        l.slide_px = whole(static_cast<float>(H) * 0.05f);
        l.slide_ms = 1000;
    }
    l.shadow = TextShadow{"black@0.6", 2, 2};
    if (auto colour = caption_box(pl)) {
        std::uint32_t box_w = whole(static_cast<float>(W) * 0.84f), box_h = whole(static_cast<float>(line.size) * 1.6f);
        std::uint32_t box_y = line.y_from == YFrom::top      ? sat_sub(margin, line.size / 4)
                              : line.y_from == YFrom::centre ? sat_sub(H / 2, box_h / 2)
                                                             : sat_sub(sat_sub(H, margin), box_h);
        // Always centred across the frame, also under a text set to one side.
        l.box = TextBox{sat_sub(W, box_w) / 2, box_y, box_w, box_h, *colour};
        // The text sits in the middle of its box by its face's line, as the preview sets it, so
        // that its letters keep clear of the box's edges and every text shares one baseline.
        line.y_from = YFrom::line_centre;
        line.y = box_y + box_h / 2.0;
    }
    l.lines.push_back(std::move(line));
    return l;
}

}  // namespace

bool text_is_drawn(const project::FxClip& c) {
    return c.payload && !(trim_unicode(c.payload->text).empty() && blank(c.payload->subtitle));
}

std::optional<TextLayout> layout_text(const project::FxClip& c, std::uint32_t W, std::uint32_t H,
                                      const TextWidth& width) {
    if (!text_is_drawn(c)) return std::nullopt;
    const auto& pl = *c.payload;
    Start s{pl, W, H, width, text_size(c, pl, std::min(W, H)), pl.subtitle.value_or("")};
    TextLayout l = c.kind == "title" ? title(s) : c.kind == "lower_third" ? lower_third(s) : caption(s);
    if (pl.animation && *pl.animation == "fade") l.fade_ms = 1000;
    return l;
}

}  // namespace vorn::render
