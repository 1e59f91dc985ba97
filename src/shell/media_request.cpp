/*
 * Turns the text of a request into values the server can act on, keeping no state between calls. A
 * path passes the token check, then at most one decode, then a test that the result is absolute
 * and holds no NUL. A Range header passes the parser, whose three outcomes (no range, an
 * impossible one, a usable one) become 200, 416 or 206. The folder test compares text only, so
 * links and dots must be resolved before it.
 */
#include "shell/media_request.hpp"

#include <glib.h>

#include "platform/percent.hpp"

namespace vorn::shell {

namespace {

// Digits only: a sign or inner space fails. After a failure `out` may hold a partial value, so
// test the result first.
bool parse_u64(std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;  // 19 digits always fit
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

std::string_view trim_spaces(std::string_view h) {
    while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
    while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
    return h;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view h, std::uint64_t total) {
    h = trim_spaces(h);
    if (h.substr(0, 6) != "bytes=") return std::nullopt;
    h.remove_prefix(6);
    if (h.find(',') != std::string_view::npos) return std::nullopt;
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
    std::uint64_t x = 0, y = 0;
    const ByteRange unsatisfiable{1, 0};
    if (a.empty()) {  // the last y bytes
        if (!parse_u64(b, y)) return std::nullopt;
        // Also keeps `total - 1` below from wrapping on an empty file.
        if (y == 0 || total == 0) return unsatisfiable;
        // Asking for the last 500 bytes of a 200-byte file gives 0-199.
        if (y > total) y = total;
        return ByteRange{total - y, total - 1};
    }
    if (!parse_u64(a, x)) return std::nullopt;
    if (b.empty())
        y = total ? total - 1 : 0;
    else if (!parse_u64(b, y) || y < x)
        return std::nullopt;
    // Must precede the clamp: with `total` 0 every start ends here, so `total - 1` cannot wrap.
    if (x >= total) return unsatisfiable;
    if (y >= total) y = total - 1;
    return ByteRange{x, y};
}

RangeAnswer range_answer(std::string_view header, std::uint64_t total) {
    const RangeAnswer whole{200, 0, total, ""};
    if (header.empty()) return whole;
    auto r = parse_byte_range(header, total);
    if (!r) return whole;
    if (r->first > r->last) return RangeAnswer{416, 0, 0, "bytes */" + std::to_string(total)};
    // Both ends are inclusive, hence the + 1: 2-5 of 10 bytes is a length of 4.
    return RangeAnswer{206, r->first, r->last - r->first + 1,
                       "bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) + "/" +
                           std::to_string(total)};
}

std::string percent_encode_path(std::string_view path) { return platform::percent_encode(path, "/"); }

std::optional<std::string> percent_decode_once(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two characters must follow the '%': in "%4", i + 2 equals the size and the text is
        // refused.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = g_ascii_xdigit_value(s[i + 1]), lo = g_ascii_xdigit_value(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return std::nullopt;
        out += c;
        // Steps past both digits, so a decoded byte is never read again: "%2541" becomes "%41",
        // not "A".
        i += 2;
    }
    return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

bool media_token_matches(std::string_view p, std::string_view token) {
    // The + 2 covers the slashes on both sides of the token and keeps the index below in range.
    if (p.size() < token.size() + 2 || p[0] != '/') return false;
    // The token's length is public; its bytes are compared in constant time.
    return equal_constant_time(p.substr(1, token.size()), token) && p[token.size() + 1] == '/';
}

std::optional<std::string> media_request_file(std::string_view p, std::string_view token, bool encoded) {
    if (!media_token_matches(p, token)) return std::nullopt;
    // Keeps the slash after the token, which becomes the root of the absolute path.
    std::string_view rest = p.substr(token.size() + 1);
    auto file = encoded ? percent_decode_once(rest) : std::optional<std::string>(rest);
    if (!file || file->empty() || (*file)[0] != '/' || file->find('\0') != std::string::npos) return std::nullopt;
    return file;
}

bool media_host_allowed(const char* host, std::uint16_t port) {
    return host && port && std::string_view(host) == "127.0.0.1:" + std::to_string(port);
}

bool path_inside(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) return false;
    if (path.substr(0, folder.size()) != folder) return false;
    // The boundary check keeps "/a/bc" out of "/a/b". "/" needs its own case, as its slash is
    // already part of the matched prefix.
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

}  // namespace vorn::shell
