/*
 * Checks a font slug, asks the render's font search for its file and returns that path absolute
 * and normalised. A bad slug is an error, while a font not found is an empty success.
 */
#include "shell/fonts.hpp"

#include <string>

#include "platform/utf8.hpp"
#include "render/text/support.hpp"

namespace vorn::shell {

bool plain_font_slug(std::string_view slug) {
    auto s = platform::trim_unicode(slug);
    // Length is measured after trimming, in bytes; any byte of a non-ASCII character fails the
    // test below.
    if (s.empty() || s.size() > 128) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<std::optional<std::filesystem::path>> font_file_for_slug(std::string_view slug) {
    if (!plain_font_slug(slug))
        return err("font_file_url needs a plain font slug (letters, digits, \"-\" and \"_\"), not \"" +
                   std::string(slug.substr(0, 160)) + "\"");
    auto found = render::find_font_file(platform::trim_unicode(slug));
    if (!found) return std::optional<std::filesystem::path>{};
    // The media server serves absolute paths only; VORN_FONTS_DIR may be relative.
    std::error_code ec;
    auto abs = std::filesystem::absolute(*found, ec);
    // A path that cannot be made absolute is reported like a font not found.
    if (ec) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{abs.lexically_normal()};
}

}  // namespace vorn::shell
