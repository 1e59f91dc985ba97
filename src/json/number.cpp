/*
 * Turns floats and integers into JSON number text at the end of a caller's string. Both float
 * widths share one template, which takes the shortest round-trip digits from std::to_chars and
 * lays them out again, so a float is handled at its own width and not widened first. Integers go
 * straight from std::to_chars to the output.
 */
#include "json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace vorn::json {
namespace {

// Reformats the shortest scientific digits ("d.ddde±x") into the number form:
// plain notation when the exponent lies in [lo, hi], else "de+x" style.
template <class F>
void append_float(std::string& out, F v, int lo, int hi) {
    // JSON has no spelling for NaN or infinity, and the digit handling below needs a finite value.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    if (v == 0) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    bool neg = false;
    if (s.front() == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    auto epos = s.find('e');
    std::string_view mant = s.substr(0, epos);
    int exp = std::atoi(std::string(s.substr(epos + 1)).c_str());
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    if (neg) out += '-';
    // With bounds -5 and 15, 0.00012 has digits 12 and exponent -4, so three zeros follow "0.";
    // 1234.5 has digits 12345 and exponent 3, so four digits precede the point.
    if (exp >= lo && exp <= hi) {
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exp - 1), '0');
            out += digits;
        } else {
            size_t intlen = static_cast<size_t>(exp) + 1;
            // 1200 has digits 12 and intlen 4: two zeros pad it, and ".0" keeps it looking like a
            // float.
            if (digits.size() <= intlen) {
                out += digits;
                out.append(intlen - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, intlen);
                out += '.';
                out.append(digits, intlen, std::string::npos);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        out += std::to_string(std::abs(exp));
    }
}

}  // namespace

void append_f64(std::string& out, double v) { append_float(out, v, -5, 15); }
void append_f32(std::string& out, float v) { append_float(out, v, -6, 12); }
void append_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
void append_i64(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
std::string format_f64(double v) {
    std::string s;
    append_f64(s, v);
    return s;
}
std::string format_f32(float v) {
    std::string s;
    append_f32(s, v);
    return s;
}

}  // namespace vorn::json
