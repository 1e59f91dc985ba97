/*
 * Strips Unicode whitespace from both ends of a UTF-8 string and percent-encodes strings byte by
 * byte. Trimming decodes one character at a time, first from the front and then backwards from the
 * end, and returns a view into the caller's buffer, so the result is valid only while that buffer
 * is. Encoding needs no decoding, because it looks at raw bytes.
 */
#include "audio_beds/text.hpp"

#include <cstdint>

namespace vorn::audio_beds {

namespace {

bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the character starting at `i`; `len` gets its byte length (1 for a stray byte).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A wrong lead byte, or a sequence cut off by the end of the string, counts as one byte, so
    // callers still move forward. U+FFFD is not whitespace, so trimming stops there.
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb >> 6) != 0x2) {
            len = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    len = n;
    return c;
}

// Start of the character that ends at `end` (exclusive).
std::size_t start_before(std::string_view s, std::size_t end) {
    // Needs `end` above 0, which the e > b test in trim_unicode ensures.
    std::size_t i = end - 1;
    std::size_t back = 0;
    while (i > 0 && back < 3 && (static_cast<unsigned char>(s[i]) >> 6) == 0x2) --i, ++back;
    return i;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t len;
        if (!is_white(decode_at(s, b, len))) break;
        b += len;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t start = start_before(s, e);
        std::size_t len;
        char32_t c = decode_at(s, start, len);
        // The character must end exactly at e. For the bytes 20 80 the space found at 0 has length
        // 1, not 2, so the trimming stops.
        if (start + len != e || !is_white(c)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string percent_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace vorn::audio_beds
