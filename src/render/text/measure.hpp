#pragma once
// How wide drawtext draws a text, so that text can be shrunk to fit the frame before it is drawn.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vorn::render {

// The face drawtext draws with when it is given no font file (or one it cannot read): fontconfig's
// match for "Sans", as drawtext asks for it. None when fontconfig finds nothing.
std::optional<std::filesystem::path> drawtext_default_font();

// drawtext's text_w for `text` at `size` pixels in the face of `font_file` (drawtext's default face
// when none is given or the file cannot be read): the widest line, measured as drawtext lays it out.
// None when no face can be loaded at all.
std::optional<std::uint32_t> drawtext_text_width(const std::optional<std::filesystem::path>& font_file,
                                                 std::string_view text, std::uint32_t size);

// The line of a face at a size, as drawtext sets it: whole pixels above the baseline (its ascent)
// and below it (its descent), the same for every text.
struct FontLine {
    std::uint32_t ascent = 0, descent = 0;
};

// The line of the face drawtext draws `font_file` in at `size` pixels (its default face as above);
// none when no face can be loaded at all.
std::optional<FontLine> drawtext_font_line(const std::optional<std::filesystem::path>& font_file, std::uint32_t size);

// How many lines drawtext breaks a text into (at the breaks drawtext_text_width counts).
std::uint32_t drawtext_line_count(std::string_view text);

// Whether FreeType (as drawtext uses it) can open the font file: a damaged file or one that is no
// font is drawn by drawtext in its default face instead, without a word.
bool font_file_opens(const std::filesystem::path& font_file);

// The largest size not above `start` (and not below `floor`) at which `width(size)` is at most
// `room(size)`; `floor` when even that is too wide. The same rule sizes the preview's text.
std::uint32_t fit_text_size(std::uint32_t start, std::uint32_t floor, const std::function<double(std::uint32_t)>& width,
                            const std::function<double(std::uint32_t)>& room);

}  // namespace vorn::render
