// How the plan writes numbers, graphs and concat lists: every digit of an argument list comes from here.
#include <charconv>
#include <cstdio>

#include "render/plan/parts.hpp"

namespace vorn::render {

using namespace detail;

std::string three_decimals(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
    return buf;
}

std::string shortest_decimal(float v) {
    if (v == 0) return "0";
    // The shortest digits that read back as the same float, then written out without exponent.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    std::string sign;
    if (sci[0] == '-') sign = "-", sci.erase(0, 1);
    auto e = sci.find('e');
    int exp = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int point = 1 + exp;  // digits before the decimal point
    std::string out;
    if (point <= 0)
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (static_cast<std::size_t>(point) >= digits.size())
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    else
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    return sign + out;
}

std::string detail::u(std::uint64_t v) { return std::to_string(v); }

// Single precision to a whole pixel count: the fraction dropped, negatives give 0.
std::uint32_t detail::whole(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t detail::sat_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

float detail::ms_to_s(std::uint64_t ms) { return static_cast<float>(ms) / 1000.0f; }

std::string detail::fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string detail::join_parts(const std::vector<std::string>& parts) {
    std::string g;
    for (std::size_t i = 0; i < parts.size(); ++i) g += (i ? ";" : "") + parts[i];
    return g;
}

// ffconcat quoting of a path.
std::string detail::concat_quote(const std::string& path) {
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace vorn::render
