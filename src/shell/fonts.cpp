#include "shell/fonts.hpp"

#include <string>

#include "render/text_support.hpp"

namespace vorn::shell {

namespace {

std::string_view trim_blanks(std::string_view s) {
    const char* blanks = " \t\n\r\f\v";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

}  // namespace

bool plain_font_slug(std::string_view slug) {
    auto s = trim_blanks(slug);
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
    auto found = render::find_font_file(trim_blanks(slug));
    if (!found) return std::optional<std::filesystem::path>{};
    // The media server serves absolute paths only; VORN_FONTS_DIR may be relative.
    std::error_code ec;
    auto abs = std::filesystem::absolute(*found, ec);
    if (ec) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{abs.lexically_normal()};
}

}  // namespace vorn::shell
