#pragma once
// Services of the text overlays: quoting texts for drawtext, page colours to ffmpeg colours,
// and font files by slug.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::render {

// A complete drawtext option value (quotes included) that reaches the filter exactly as `text`:
// protected for the option parser and again for the filter-graph parser, so no character of the
// text can end the option, the filter or the chain. NUL characters are dropped.
std::string quote_filter_value(std::string_view text);

// "#rrggbb" -> "0xrrggbb"; "#rrggbbaa" -> "0xrrggbb@a.aaa"; anything else -> `fallback`.
std::string css_color_to_ffmpeg(std::string_view value, std::string_view fallback);

// Font search folders, in order: VORN_FONTS_DIR (as set), <program>/fonts,
// <data dir>/fonts, <cwd>/fonts, <cwd>/assets/fonts, then the system font folders.
struct FontFolder {
    std::filesystem::path path;
    bool recursive = false;  // system font trees keep their files in sub-folders
};
std::vector<FontFolder> font_folders();

// The font file of a slug ("<slug>.ttf", ".otf", ".TTF", ".OTF"), or none. Slugs that could
// name a file outside the font folders find nothing.
std::optional<std::filesystem::path> find_font_file(std::string_view slug);

// ":fontfile=<quoted path>" for a slug, or empty when no usable file is found.
std::string fontfile_option(std::string_view slug);
// The same for a font file found already; empty when its path is not valid UTF-8.
std::string fontfile_option_for(const std::filesystem::path& file);

}  // namespace vorn::render
