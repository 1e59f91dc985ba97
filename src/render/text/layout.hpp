#pragma once
// Where and how large a text clip is drawn, in the render's own pixels: the box or bar behind it,
// each line with its fitted size and place, and the colours. The overlay filters are written from
// it, and the preview lays its text out by the same rule (tests/fixtures/text_layout.json).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "project/records.hpp"

namespace vorn::render {

// The width drawtext gives a text at a size, in pixels (its widest line).
using TextWidth = std::function<double(const std::string& text, std::uint32_t size)>;

enum class XFrom { start, centre, end };
enum class YFrom { top, bottom, centre, middle_bottom, line_centre };

struct TextLine {
    std::string text;  // as given, untrimmed; an empty line is not drawn
    std::uint32_t size = 0;
    // `start`: the text's left edge at x; `end`: its right edge x from the frame's right; `centre`: centred.
    XFrom x_from = XFrom::centre;
    double x = 0;
    // `top`: its top at y; `bottom`: its bottom y above the frame's bottom; `centre`: centred on y;
    // `middle_bottom`: its bottom on y; `line_centre`: its face's line (ascent to descent, whatever
    // the letters) centred on y.
    YFrom y_from = YFrom::top;
    double y = 0;
    bool shadow = false;
};

struct TextBox {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    std::string colour;  // an ffmpeg colour
};

// The shadow under a line that has one: its ffmpeg colour and how far right and down it falls.
struct TextShadow {
    std::string colour;
    std::uint32_t x = 0, y = 0;
};

struct TextLayout {
    std::string kind;  // "title", "lower_third" or "caption" (any other kind is drawn as a caption)
    std::optional<TextBox> box;
    std::vector<TextLine> lines;
    std::string colour;          // the text's ffmpeg colour
    std::uint32_t slide_px = 0;  // how far a sliding caption rises; 0 for every other clip
    std::uint32_t slide_ms = 0;  // how long it rises from the clip's start; 0 without a slide
    // How long the text fades in from the clip's start and out to its end (linearly; boxes and
    // bars stay); 0 without a fade.
    std::uint32_t fade_ms = 0;
    std::optional<TextShadow> shadow;  // the look of the lines' shadows; none when no line has one
};

// Whether a clip draws anything: a payload with a text or a subtitle that is not blank.
bool text_is_drawn(const project::FxClip& c);

// The layout of a drawn clip in a frame of W x H, each text shrunk to fit its room as `width`
// measures it; none when the clip draws nothing.
std::optional<TextLayout> layout_text(const project::FxClip& c, std::uint32_t W, std::uint32_t H,
                                      const TextWidth& width);

}  // namespace vorn::render
