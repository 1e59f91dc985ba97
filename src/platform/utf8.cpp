/*
 * Checks, decodes, encodes, trims and splits UTF-8 text. utf8_sequence holds the rules for what is
 * well formed; decoding, validation and lossy repair rest on it, and trimming and splitting rest
 * on the decoder. A length of 0 means ill-formed, and each caller picks its own answer to that:
 * reject, replace, stop or step on. No state is kept between calls, and the views handed back
 * point into the caller's text, which must outlive them.
 */
#include "platform/utf8.hpp"

namespace vorn::platform {

// `i` must be below s.size(), since s[i] is read unchecked. `bad` is written only when the result
// is 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t need;
    // Only the first continuation byte can have a narrower range. The raised `lo` after E0 and F0
    // shuts out overlong forms, the lowered `hi` after ED shuts out surrogates, and after F4 it
    // stops at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    std::size_t avail = s.size() - i;
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (k >= avail) break;
        auto x = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (x < lo || x > hi) : (x & 0xC0) != 0x80) break;
    }
    if (k == need + 1) return k;
    // k counts the bytes that fitted, lead included: E2 82 41 breaks at k = 2, so the caller skips
    // two bytes and reads 41 afresh.
    bad = k;
    return 0;
}

std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp) {
    std::size_t bad = 0;
    std::size_t n = utf8_sequence(s, i, bad);
    if (n == 0) return 0;
    auto b = static_cast<unsigned char>(s[i]);
    // Indexed by sequence length. For E2 82 AC the lead gives 2, the next byte makes it 0x82 and
    // the last 0x20AC.
    static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    cp = b & lead_bits[n];
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return n;
}

void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = utf8_sequence(s, i, bad);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i, bad);
        if (!n) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t b = 0;
    char32_t cp;
    while (b < s.size()) {
        std::size_t n = utf8_decode(s, b, cp);
        if (!n || !unicode_space(cp)) break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last character.
        std::size_t k = e - 1;
        while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        std::size_t n = utf8_decode(s, k, cp);
        // The character must end exactly at e. With 20 80 at the end, k steps back to the space,
        // but n is 1 and e - k is 2, so the stray byte stays and trimming stops.
        if (n != e - k || !unicode_space(cp)) break;
        e = k;
    }
    return s.substr(b, e - b);
}

std::vector<std::string_view> split_unicode_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = std::string_view::npos;
    char32_t cp;
    while (i < s.size()) {
        std::size_t n = utf8_decode(s, i, cp);
        bool space = n && unicode_space(cp);
        // An ill-formed byte counts as part of a token and is passed one byte at a time, so the
        // loop always moves on.
        if (!n) n = 1;
        if (space) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    // The last token has no white space after it to close it.
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

}  // namespace vorn::platform
