/*
 * Converts scalars for the codecs along two paths: the read_ functions pull a token from a
 * TextReader, while the value_ functions take an already parsed nlohmann value. Both apply the
 * same integer limits and the same narrowing to single precision. A read_ function looks at the
 * first character after whitespace before consuming anything, so a value of the wrong kind is
 * refused by what was expected. Faults go into the reader on the first path and into err on the
 * second, which is left alone on success.
 */
#include "json/fields.hpp"

#include <cfloat>
#include <cmath>

namespace vorn::json {
namespace {

// Joins sign and magnitude. The magnitude 2^63 has its own branch because it has no positive int64
// counterpart to negate; INT64_MIN is returned directly. The callers here pass only negative
// numbers.
std::int64_t signed_of(const Number& n) {
    if (!n.negative) return static_cast<std::int64_t>(n.magnitude);
    if (n.magnitude == (std::uint64_t{1} << 63)) return INT64_MIN;
    return -static_cast<std::int64_t>(n.magnitude);
}

// Narrows to the nearest single-precision value, an infinity beyond the range (a plain cast of an
// out-of-range double is undefined).
float narrow_f32(double d) {
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;  // FLT_MAX plus half of its last step
    const double mag = std::fabs(d);
    // The limit itself counts as infinity, since a tie rounds to even. 3.5e38 becomes infinity,
    // while 3.4028235e38 lies just above FLT_MAX but below the limit and is clamped to FLT_MAX by
    // the next test. A NaN fails both comparisons and reaches the cast, which keeps it.
    if (mag >= kRoundsToInfinity) return std::signbit(d) ? -INFINITY : INFINITY;
    if (mag > FLT_MAX) return std::signbit(d) ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(d);
}

bool start_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// A negative c means the input ended, which gets its own message instead of a type mismatch.
bool refuse(TextReader& r, int c, std::string_view expected) {
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type(expected);
}

}  // namespace

// Takes the double as met, before narrowing, so the message shows the number given and not an
// infinity.
std::string not_finite_f32(double met) { return invalid_value(describe_float(met), "a finite f32"); }

bool read_text(TextReader& r, std::string& out) {
    int c = r.skip_ws();
    if (c == '"') return r.read_string(out);
    return refuse(r, c, "a string");
}

bool read_bool(TextReader& r, bool& out) {
    int c = r.skip_ws();
    if (c == 't') {
        // The first letter is consumed here, so only the rest of the word is left to match. The
        // result is stored before that match, so out is meaningful only when true is returned.
        r.bump();
        out = true;
        return r.read_literal("rue");
    }
    if (c == 'f') {
        r.bump();
        out = false;
        return r.read_literal("alse");
    }
    return refuse(r, c, "a boolean");
}

bool read_unsigned(TextReader& r, std::uint64_t& out, std::uint64_t max, std::string_view expected) {
    int c = r.skip_ws();
    if (!start_number(c)) return refuse(r, c, expected);
    Number n;
    if (!r.read_number(n)) return false;
    // A float is a type mismatch even if its value would fit; integers outside the range are value
    // errors instead.
    if (n.kind == Number::Float) return r.fail(invalid_type(describe_float(n.value), expected));
    // Minus zero passes and is stored as 0, whereas -5 is refused as "integer `-5`".
    if (n.negative && n.magnitude != 0) return r.invalid_value(describe_i64(signed_of(n)), expected);
    // The codecs pass the target type's maximum, so their later cast loses nothing: for u32,
    // 4294967295 passes and 4294967296 is refused.
    if (n.magnitude > max) return r.invalid_value(describe_u64(n.magnitude), expected);
    out = n.magnitude;
    return true;
}

bool read_signed(TextReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
    int c = r.skip_ws();
    if (!start_number(c)) return refuse(r, c, expected);
    Number n;
    if (!r.read_number(n)) return false;
    if (n.kind == Number::Float) return r.fail(invalid_type(describe_float(n.value), expected));
    if (n.negative) {
        std::int64_t v = signed_of(n);
        // A negative number needs only the lower bound, and a non-negative one only the upper
        // bound further down; this relies on min <= 0 <= max.
        if (v < min) return r.invalid_value(describe_i64(v), expected);
        out = v;
        return true;
    }
    // Compared as unsigned, so a magnitude above INT64_MAX is refused before the cast could turn
    // it negative.
    if (n.magnitude > static_cast<std::uint64_t>(max)) return r.invalid_value(describe_u64(n.magnitude), expected);
    out = static_cast<std::int64_t>(n.magnitude);
    return true;
}

bool read_f64(TextReader& r, double& out) {
    int c = r.skip_ws();
    if (!start_number(c)) return refuse(r, c, "f64");
    Number n;
    if (!r.read_number(n)) return false;
    // Integers are widened to double, so magnitudes above 2^53 may be rounded to the nearest
    // double.
    if (n.kind == Number::Float)
        out = n.value;
    else
        out = n.negative ? -static_cast<double>(n.magnitude) : static_cast<double>(n.magnitude);
    return true;
}

bool read_f32(TextReader& r, float& out, bool finite_only) {
    int c = r.skip_ws();
    if (!start_number(c)) return refuse(r, c, "f32");
    Number n;
    if (!r.read_number(n)) return false;
    // No finiteness check is needed here: a 64-bit magnitude is at most about 1.8e19, far below
    // FLT_MAX.
    if (n.kind == Number::Int) {
        // Integers go straight to the nearest single-precision value.
        out = n.negative ? -static_cast<float>(n.magnitude) : static_cast<float>(n.magnitude);
        return true;
    }
    out = narrow_f32(n.value);
    if (finite_only && !std::isfinite(out)) return r.fail(not_finite_f32(n.value));
    return true;
}

bool value_text(const nlohmann::json& v, std::string& out, std::string& err) {
    if (v.is_string()) {
        out = v.get_ref<const std::string&>();
        return true;
    }
    err = invalid_type(describe(v), "a string");
    return false;
}

bool value_bool(const nlohmann::json& v, bool& out, std::string& err) {
    if (v.is_boolean()) {
        out = v.get<bool>();
        return true;
    }
    err = invalid_type(describe(v), "a boolean");
    return false;
}

bool value_unsigned(const nlohmann::json& v, std::uint64_t& out, std::uint64_t max, std::string_view expected,
                    std::string& err) {
    // Must come before the is_number_integer test, which is also true for unsigned values; reading
    // those as int64 would turn large ones negative.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > max) {
            err = invalid_value(describe_u64(u), expected);
            return false;
        }
        out = u;
        return true;
    }
    // A signed tag can still hold a non-negative number, for instance in a value built from a C++
    // int, so the sign is tested before the unsigned comparison.
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0) {
            err = invalid_value(describe_i64(i), expected);
            return false;
        }
        if (static_cast<std::uint64_t>(i) > max) {
            err = invalid_value(describe_u64(static_cast<std::uint64_t>(i)), expected);
            return false;
        }
        out = static_cast<std::uint64_t>(i);
        return true;
    }
    err = invalid_type(describe(v), expected);
    return false;
}

bool value_signed(const nlohmann::json& v, std::int64_t& out, std::int64_t min, std::int64_t max,
                  std::string_view expected, std::string& err) {
    // Unsigned storage is handled first: 18446744073709551615 fetched as int64 would become -1 and
    // pass the range check below.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max)) {
            err = invalid_value(describe_u64(u), expected);
            return false;
        }
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < min || i > max) {
            err = invalid_value(describe_i64(i), expected);
            return false;
        }
        out = i;
        return true;
    }
    err = invalid_type(describe(v), expected);
    return false;
}

bool value_f64(const nlohmann::json& v, double& out, std::string& err) {
    if (v.is_number_unsigned())
        out = static_cast<double>(v.get<std::uint64_t>());
    else if (v.is_number_integer())
        out = static_cast<double>(v.get<std::int64_t>());
    else if (v.is_number_float())
        out = v.get<double>();
    else {
        err = invalid_type(describe(v), "f64");
        return false;
    }
    return true;
}

bool value_f32(const nlohmann::json& v, float& out, bool finite_only, std::string& err) {
    if (v.is_number_unsigned()) {
        out = static_cast<float>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        out = static_cast<float>(v.get<std::int64_t>());
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        out = narrow_f32(d);
        // Only this branch can overflow single precision. With finite_only unset, as for an
        // optional f32, the infinity is kept and the call succeeds.
        if (finite_only && !std::isfinite(out)) {
            err = not_finite_f32(d);
            return false;
        }
    } else {
        err = invalid_type(describe(v), "f32");
        return false;
    }
    return true;
}

}  // namespace vorn::json
