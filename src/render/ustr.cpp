/*
 * Splits text into tokens at runs of Unicode white space; the tokens are views into the caller's
 * text, which must outlive them.
 */
#include "render/ustr.hpp"

namespace vorn::render {

std::vector<std::string_view> split_unicode_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = std::string_view::npos;
    char32_t cp;
    while (i < s.size()) {
        std::size_t n = platform::utf8_decode(s, i, cp);
        bool space = n && platform::unicode_space(cp);
        // When nothing decodes here, one byte is taken as part of a token, so the loop still
        // advances.
        if (!n) n = 1;
        if (space) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

}  // namespace vorn::render
