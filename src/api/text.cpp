#include "api/text.hpp"

#include <cstdint>

namespace vorn::api {

namespace {

// Decodes one character at s[i]; returns its length, 0 when the sequence is invalid.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string trim_unicode(std::string_view s) {
    std::size_t i = 0, begin = 0, end = 0;
    bool seen = false;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t n = decode_one(s, i, cp);
        bool white = n != 0 && is_white(cp);
        if (n == 0) n = 1;
        if (!white) {
            if (!seen) begin = i, seen = true;
            end = i + n;
        }
        i += n;
    }
    return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::string to_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t n = decode_one(s, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += 1;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string utf8_prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        char32_t cp = 0;
        std::size_t len = decode_one(s, i, cp);
        i += len ? len : 1;
        ++count;
    }
    return std::string(s.substr(0, i));
}

std::size_t utf8_length(std::string_view s) {
    std::size_t i = 0, count = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t len = decode_one(s, i, cp);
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
