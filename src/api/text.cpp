/*
 * Cuts and counts UTF-8 by decoded character rather than by byte, and hands trimming and repair to
 * the platform helpers. Both loops step alike, so a prefix of utf8_length(s) characters is the
 * whole text.
 */
#include "api/text.hpp"

#include "platform/utf8.hpp"

namespace vorn::api {

std::string trim_unicode(std::string_view s) { return std::string(platform::trim_unicode(s)); }

std::string to_utf8_lossy(std::string_view s) { return platform::lossy_utf8(s); }

std::string utf8_prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        char32_t cp = 0;
        std::size_t len = platform::utf8_decode(s, i, cp);
        // A length of 0 still moves one byte, so the loop ends; "héllo" with n = 2 stops at byte
        // 3.
        i += len ? len : 1;
        ++count;
    }
    return std::string(s.substr(0, i));
}

std::size_t utf8_length(std::string_view s) {
    std::size_t i = 0, count = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t len = platform::utf8_decode(s, i, cp);
        i += len ? len : 1;
        ++count;
    }
    return count;
}

bool visible_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

}  // namespace vorn::api
