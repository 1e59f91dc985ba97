/*
 * Reads strict JSON from one buffer by moving a cursor forward, without building a tree. A caller
 * skips whitespace to see the next byte and then calls the matching read. Containers go through
 * enter(), then next_key() and colon() or next_element() for each item, then the closing step and
 * leave(). The first fault is kept and later ones are dropped; the cursor stays where the failing
 * step left it, so callers must stop on a false or -1 answer. A second path, skip_value(), checks
 * the same grammar without storing values.
 */
#include "json/reader.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

#include "json/describe.hpp"
#include "platform/text_rules.hpp"
#include "platform/utf8.hpp"

namespace vorn::json {
namespace {

// Bytes that end the plain run of a string: quote, backslash and control characters.
struct StopTable {
    bool stop[256];
    // JSON forbids raw control characters in strings, so they end a run too. Bytes from 0x80 up
    // stay unmarked, which lets multi-byte UTF-8 pass inside a run.
    constexpr StopTable() : stop() {
        for (int c = 0; c < 0x20; ++c) stop[c] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StopTable kStop;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of a number's first significant digit, for telling an overflow from an
// underflow. `s` is a well-formed JSON number.
long long leading_exponent(std::string_view s) {
    std::size_t i = 0;
    if (s[i] == '-') ++i;
    long long e10 = 0;
    bool found = false;
    std::size_t int_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    std::size_t int_len = i - int_start;
    if (!(int_len == 1 && s[int_start] == '0')) {
        // The count reads the number as 0.d times a power of ten: 123 gives 3, and 0.001 gives -2
        // through the zeros counted below.
        e10 = static_cast<long long>(int_len);
        found = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        long long zeros = 0;
        while (i < s.size() && is_digit(s[i])) {
            if (!found) {
                if (s[i] == '0')
                    ++zeros;
                else {
                    found = true;
                    e10 = -zeros;
                }
            }
            ++i;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
        long long x = 0;
        while (i < s.size() && is_digit(s[i])) {
            // Stops growing at nine significant digits, so an absurdly long exponent cannot
            // overflow; the caller only looks at the sign of the result.
            if (x < 100000000) x = x * 10 + (s[i] - '0');
            ++i;
        }
        e10 += neg ? -x : x;
    }
    // A number whose digits are all zero has no significant digit and is put on the underflow
    // side.
    return found ? e10 : -1;
}

}  // namespace

LineColumn line_column(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            start = i + 1;
        }
    return {line, offset - start};
}

// ---- faults -----------------------------------------------------------------------------------

bool TextReader::fail(std::string message) {
    // A later fault, raised while callers unwind, must not replace the one that caused it.
    if (!failed_) {
        failed_ = true;
        positioned_ = true;
        error_offset_ = offset();
        message_ = std::move(message);
    }
    return false;
}

bool TextReader::fail_peek(std::string message) {
    if (!failed_) {
        failed_ = true;
        positioned_ = true;
        // The offending byte is still unread, so one is added to count it in; at the end of the
        // text there is no such byte.
        error_offset_ = p_ == end_ ? offset() : offset() + 1;
        message_ = std::move(message);
    }
    return false;
}

bool TextReader::fail_content(std::string message) {
    if (!failed_) {
        failed_ = true;
        // Until fix_position() runs, error_offset_ keeps its initial 0, so error_text() gives a
        // useful place only after that.
        positioned_ = false;
        message_ = std::move(message);
    }
    return false;
}

// Leaves a fault alone once it has a position, so nested containers can each call this and the
// innermost call decides.
void TextReader::fix_position() {
    if (failed_ && !positioned_) {
        positioned_ = true;
        error_offset_ = offset();
    }
}

std::string TextReader::error_text() const {
    auto lc = line_column(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), error_offset_);
    return message_ + " at line " + std::to_string(lc.line) + " column " + std::to_string(lc.column);
}

bool TextReader::invalid_value(std::string_view met, std::string_view expected) {
    return fail(json::invalid_value(met, expected));
}

// A scalar is read in full first, so the fault lies after it, and a malformed scalar records its
// own syntax fault in place of the type fault. Arrays and objects are named from their bracket
// alone, which stays unread.
bool TextReader::invalid_type(std::string_view expected) {
    std::string met;
    int c = peek();
    switch (c) {
        case -1: return fail_peek("EOF while parsing a value");
        case 'n':
            ++p_;
            if (!read_literal("ull")) return false;
            met = "null";
            break;
        case 't':
            ++p_;
            if (!read_literal("rue")) return false;
            met = describe_bool(true);
            break;
        case 'f':
            ++p_;
            if (!read_literal("alse")) return false;
            met = describe_bool(false);
            break;
        case '"': {
            std::string s;
            if (!read_string(s)) return false;
            met = describe_string(s);
            break;
        }
        case '[': met = "sequence"; break;
        case '{': met = "map"; break;
        default:
            if (c == '-' || is_digit(static_cast<char>(c))) {
                Number n;
                if (!read_number(n)) return false;
                // "-0" has magnitude 0 and is described as an unsigned zero. A magnitude of 2^63
                // does not fit a positive int64, so INT64_MIN is named directly and not reached by
                // negation.
                if (n.kind == Number::Float)
                    met = describe_float(n.value);
                else if (n.negative && n.magnitude != 0)
                    met = describe_i64(n.magnitude == (std::uint64_t{1} << 63)
                                           ? INT64_MIN
                                           : -static_cast<std::int64_t>(n.magnitude));
                else
                    met = describe_u64(n.magnitude);
                break;
            }
            return fail_peek("expected value");
    }
    return fail(json::invalid_type(met, expected));
}

// ---- scalars ----------------------------------------------------------------------------------

bool TextReader::read_literal(std::string_view rest) {
    for (char expected : rest) {
        if (p_ == end_) return fail("EOF while parsing a value");
        // The byte is consumed before it is compared, so the offset taken by fail() includes the
        // wrong one.
        if (*p_++ != expected) return fail("expected ident");
    }
    return true;
}

bool TextReader::hex4(std::uint16_t& v) {
    // With fewer than four bytes left, the cursor jumps to the end and the fault is placed there,
    // whatever the remaining bytes are.
    if (end_ - p_ < 4) {
        p_ = end_;
        return fail("EOF while parsing a string");
    }
    v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = platform::hex_digit_value(*p_++);
        if (h < 0) return fail("invalid escape");
        // Each digit shifts in four bits: 00e9 ends as 0xE9.
        v = static_cast<std::uint16_t>(v << 4 | h);
    }
    return true;
}

// Cursor just past the backslash. Appends the decoded character to `out` unless null.
bool TextReader::decode_escape(std::string* out) {
    if (p_ == end_) return fail("EOF while parsing a string");
    char c = *p_++;
    char simple;
    switch (c) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': {
            std::uint16_t n;
            if (!hex4(n)) return false;
            if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
            if (n < 0xD800 || n > 0xDBFF) {
                if (out) platform::utf8_append(*out, n);
                return true;
            }
            if (p_ == end_) return fail("EOF while parsing a string");
            if (*p_++ != '\\') return fail("unexpected end of hex escape");
            if (p_ == end_) return fail("EOF while parsing a string");
            if (*p_++ != 'u') return fail("unexpected end of hex escape");
            std::uint16_t n2;
            if (!hex4(n2)) return false;
            if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
            if (out) platform::utf8_append(*out, 0x10000 + ((static_cast<char32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)));
            return true;
        }
        default: return fail("invalid escape");
    }
    if (out) *out += simple;
    return true;
}

// The fault is placed at the cursor, so callers move past the closing quote before calling this.
bool TextReader::check_utf8(const char* b, const char* e) {
    if (platform::valid_utf8(std::string_view(b, static_cast<std::size_t>(e - b)))) return true;
    return fail("invalid unicode code point");
}

// Cursor past the opening quote; scans to the closing quote. With `out`, the decoded text is
// appended to it. The raw span is checked as UTF-8 once the string is complete.
static inline bool scan_plain(const char*& p, const char* end, unsigned char& high) {
    while (p != end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (kStop.stop[c]) return true;
        high |= c;
        ++p;
    }
    return false;
}

bool TextReader::read_string(std::string& out) {
    ++p_;
    out.clear();
    const char* raw = p_;
    unsigned char high = 0;
    for (;;) {
        const char* seg = p_;
        if (!scan_plain(p_, end_, high)) return fail("EOF while parsing a string");
        // Each turn copies a whole plain run at once, then deals with the byte that ended it.
        out.append(seg, static_cast<std::size_t>(p_ - seg));
        char c = *p_;
        if (c == '"') {
            const char* raw_end = p_;
            ++p_;
            // Pure ASCII needs no check. The raw span can stand for the decoded text because
            // escapes are ASCII themselves and surrogates on their own were refused while
            // decoding.
            return (high & 0x80) ? check_utf8(raw, raw_end) : true;
        }
        ++p_;
        if (c == '\\') {
            if (!decode_escape(&out)) return false;
            continue;
        }
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

bool TextReader::read_string_view(std::string_view& view, std::string& scratch) {
    const char* raw = p_ + 1;
    const char* q = raw;
    unsigned char high = 0;
    // The fast path scans with its own pointer and copies nothing. If an escape, a control
    // character or the end comes first, p_ is still on the opening quote, so read_string() can
    // start over and either decode the text or record the fault.
    if (scan_plain(q, end_, high) && *q == '"') {
        p_ = q + 1;
        if ((high & 0x80) && !check_utf8(raw, q)) return false;
        view = std::string_view(raw, static_cast<std::size_t>(q - raw));
        return true;
    }
    if (!read_string(scratch)) return false;
    // From here the view lives only as long as `scratch` is left unchanged.
    view = scratch;
    return true;
}

// Checks the grammar by hand while adding up the integer digits, and converts with from_chars only
// for floats. Of magnitude and value, only the one that belongs to `kind` is written, so `kind`
// must be looked at first.
bool TextReader::read_number(Number& out) {
    const char* start = p_;
    bool neg = false;
    if (*p_ == '-') {
        neg = true;
        ++p_;
    }
    if (p_ == end_) return fail("EOF while parsing a value");
    std::uint64_t mag = 0;
    bool overflow = false;
    char c = *p_++;
    if (c == '0') {
        // A zero must stand alone before the point or exponent: 01 is refused at the 1.
        if (p_ != end_ && is_digit(*p_)) return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
        mag = static_cast<std::uint64_t>(c - '0');
        while (p_ != end_ && is_digit(*p_)) {
            std::uint64_t d = static_cast<std::uint64_t>(*p_ - '0');
            // Tests before multiplying, so mag never wraps. At mag 1844674407370955161 a further 5
            // gives exactly UINT64_MAX and passes, while a 6 sets overflow. The remaining digits
            // are still consumed.
            if (!overflow && (mag > (UINT64_MAX - d) / 10)) overflow = true;
            if (!overflow) mag = mag * 10 + d;
            ++p_;
        }
    } else {
        return fail("invalid number");
    }
    // After an overflow mag is incomplete, so the number is converted again from its text as a
    // float.
    bool is_float = overflow;
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_) return fail_peek("EOF while parsing a value");
        if (!is_digit(*p_)) return fail_peek("invalid number");
        while (p_ != end_ && is_digit(*p_)) ++p_;
        is_float = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) return fail("EOF while parsing a value");
        // This digit is consumed by the test, hence fail() and not fail_peek(): both place the
        // fault on the offending byte.
        if (!is_digit(*p_++)) return fail("invalid number");
        while (p_ != end_ && is_digit(*p_)) ++p_;
        is_float = true;
    }
    out.negative = neg;
    if (!is_float) {
        // -2^63 itself still fits an int64 and stays an Int; anything below it becomes a float.
        if (neg && mag > (std::uint64_t{1} << 63)) {
            out.kind = Number::Float;
            out.value = -static_cast<double>(mag);
            return true;
        }
        out.kind = Number::Int;
        out.magnitude = mag;
        return true;
    }
    out.kind = Number::Float;
    double v = 0;
    auto res = std::from_chars(start, p_, v);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars reports too large and too small alike and leaves v unset. 1e400 gives 401
        // here and fails, while 1e-400 gives -399 and becomes a zero that keeps its sign.
        if (leading_exponent(std::string_view(start, static_cast<std::size_t>(p_ - start))) > 0)
            return fail("number out of range");
        v = neg ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || res.ptr != p_) {
        return fail("invalid number");
    }
    out.value = v;
    return true;
}

// ---- containers -------------------------------------------------------------------------------

bool TextReader::enter() {
    // Starting from 128, the 127th nested container leaves 1 and is accepted; the next reaches 0
    // and is refused. The count is restored on refusal, so leave() is owed only after a true
    // answer.
    if (--remaining_depth_ == 0) {
        ++remaining_depth_;
        return fail_peek("recursion limit exceeded");
    }
    ++p_;
    return true;
}

// After an answer of 1 the caller must take the colon and the value before asking again, since the
// next call expects a comma or the closing brace. The caller keeps `first` for each object, which
// is what allows nesting.
int TextReader::next_key(bool& first, std::string_view& key) {
    int c = skip_ws();
    if (c == '}') return 0;
    if (c < 0) {
        fail_peek("EOF while parsing an object");
        return -1;
    }
    if (first) {
        first = false;
    } else if (c == ',') {
        ++p_;
        c = skip_ws();
    } else {
        fail_peek("expected `,` or `}`");
        return -1;
    }
    // A comma has been passed if this is not the first member, so a closing brace here is a
    // trailing comma.
    if (c == '"') return read_string_view(key, key_scratch_) ? 1 : -1;
    if (c == '}')
        fail_peek("trailing comma");
    else if (c < 0)
        fail_peek("EOF while parsing a value");
    else
        fail_peek("key must be a string");
    return -1;
}

bool TextReader::colon() {
    int c = skip_ws();
    if (c == ':') {
        ++p_;
        return true;
    }
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("expected `:`");
}

// Does not check that the next byte can start a value: for "[,1]" it answers 1 with the cursor on
// the comma, and the read of the element reports the fault.
int TextReader::next_element(bool& first) {
    int c = skip_ws();
    if (c == ']') return 0;
    if (c < 0) {
        fail_peek("EOF while parsing a list");
        return -1;
    }
    if (first) {
        first = false;
    } else if (c == ',') {
        ++p_;
        c = skip_ws();
        // The bracket must be tested again after the comma, or the next call would take "[1,]" for
        // a finished list.
        if (c == ']') {
            fail_peek("trailing comma");
            return -1;
        }
        if (c < 0) {
            fail_peek("EOF while parsing a value");
            return -1;
        }
    } else {
        fail_peek("expected `,` or `]`");
        return -1;
    }
    return 1;
}

// Once next_key() has answered 0 the brace is next and this succeeds; the faults are for a caller
// that stops before the last member. The nesting count is not touched, so leave() remains a
// separate call.
bool TextReader::end_object() {
    int c = skip_ws();
    if (c == '}') {
        ++p_;
        return true;
    }
    if (c == ',') return fail_peek("trailing comma");
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("trailing characters");
}

bool TextReader::end_array() {
    int c = skip_ws();
    if (c == ']') {
        ++p_;
        return true;
    }
    if (c == ',') {
        // The comma is consumed to see what follows: a bracket makes it a trailing comma, anything
        // else means elements were left unread.
        ++p_;
        if (skip_ws() == ']') return fail_peek("trailing comma");
        return fail_peek("trailing characters");
    }
    if (c < 0) return fail_peek("EOF while parsing a list");
    return fail_peek("trailing characters");
}

// Taking the brace first puts the fault just after the object. A missing brace is no new fault
// here, since one is already recorded.
void TextReader::settle_object_fault() {
    if (skip_ws() == '}') ++p_;
    fix_position();
}

void TextReader::settle_array_fault() {
    int c = skip_ws();
    if (c == ']') {
        ++p_;
    } else if (c == ',') {
        // Passing the comma and the whitespace after it moves the offset to the start of the next
        // element.
        ++p_;
        skip_ws();
    }
    fix_position();
}

// ---- skipping ---------------------------------------------------------------------------------

bool TextReader::skip_number() {
    // Follows the same grammar and faults as read_number(), so the two must change together. No
    // value is computed, so 1e400 passes here although read_number() refuses it.
    if (*p_ == '-') ++p_;
    if (p_ == end_) return fail("EOF while parsing a value");
    char c = *p_++;
    if (c == '0') {
        if (p_ != end_ && is_digit(*p_)) return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
        while (p_ != end_ && is_digit(*p_)) ++p_;
    } else {
        return fail("invalid number");
    }
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_) return fail_peek("EOF while parsing a value");
        if (!is_digit(*p_)) return fail_peek("invalid number");
        while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) return fail("EOF while parsing a value");
        if (!is_digit(*p_++)) return fail("invalid number");
        while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    return true;
}

// The skipping twin of read_string(): it copies nothing and hands back the span between the
// quotes, still undecoded, with `escaped` telling whether that span differs from the text it
// stands for.
bool TextReader::scan_string(const char*& raw_begin, const char*& raw_end, bool& escaped) {
    ++p_;
    raw_begin = p_;
    escaped = false;
    unsigned char high = 0;
    for (;;) {
        if (!scan_plain(p_, end_, high)) return fail("EOF while parsing a string");
        char c = *p_;
        if (c == '"') {
            raw_end = p_;
            ++p_;
            return (high & 0x80) ? check_utf8(raw_begin, raw_end) : true;
        }
        ++p_;
        if (c == '\\') {
            escaped = true;
            // A null target still checks the escape in full, surrogate pairs included.
            if (!decode_escape(nullptr)) return false;
            continue;
        }
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// The outer loop reads the start of one value; the inner loop runs after each complete value. For
// [1,{"a":2}] the 1 is followed by a comma, which leads back to the outer loop; the brace is
// pushed and its key skipped; after the 2, the closing brace and bracket pop both entries and the
// empty stack ends the skip.
bool TextReader::skip_value() {
    // One byte per open container; the loop never recurses, so any depth is fine.
    std::string open;
    const char* rb;
    const char* re;
    bool esc;
    auto skip_key = [&](bool after_comma) {
        int c = skip_ws();
        if (c == '"') return scan_string(rb, re, esc) && colon();
        if (c < 0) return fail_peek(after_comma ? "EOF while parsing a value" : "EOF while parsing an object");
        return fail_peek("key must be a string");
    };
    for (;;) {
        int c = skip_ws();
        switch (c) {
            case -1: return fail_peek("EOF while parsing a value");
            case 'n':
                ++p_;
                if (!read_literal("ull")) return false;
                break;
            case 't':
                ++p_;
                if (!read_literal("rue")) return false;
                break;
            case 'f':
                ++p_;
                if (!read_literal("alse")) return false;
                break;
            case '"':
                if (!scan_string(rb, re, esc)) return false;
                break;
            case '[': {
                ++p_;
                int n = skip_ws();
                // An empty container is a complete value and is never pushed, so `break` goes on
                // to the closing loop, while `continue` goes to read the first element.
                if (n == ']') {
                    ++p_;
                    break;
                }
                if (n < 0) return fail_peek("EOF while parsing a list");
                open.push_back('[');
                continue;
            }
            case '{':
                ++p_;
                if (skip_ws() == '}') {
                    ++p_;
                    break;
                }
                open.push_back('{');
                // The key and colon are taken here, so the outer loop always starts at a value, in
                // lists and objects alike.
                if (!skip_key(false)) return false;
                continue;
            default:
                if (c == '-' || is_digit(static_cast<char>(c))) {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_peek("expected value");
        }
        // A value is complete: close what ends here, or move on to the next element or member.
        for (;;) {
            // No container is open, so the value just completed is the one asked for. The cursor
            // stays right after it.
            if (open.empty()) return true;
            const bool list = open.back() == '[';
            c = skip_ws();
            if (c == ',') {
                ++p_;
                c = skip_ws();
                if (c == (list ? ']' : '}')) return fail_peek("trailing comma");
                if (!list && !skip_key(true)) return false;
                // Leaves only the inner loop; the next element, or the value of the key just
                // skipped, is read by the outer one.
                break;
            }
            if (c == (list ? ']' : '}')) {
                ++p_;
                open.pop_back();
                continue;
            }
            if (c < 0) return fail_peek(list ? "EOF while parsing a list" : "EOF while parsing an object");
            return fail_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
        }
    }
}

bool TextReader::finish() {
    if (failed_) return false;
    // skip_ws() answers -1 only at the end of the text, so any other answer is a leftover byte.
    if (skip_ws() >= 0) return fail_peek("trailing characters");
    return true;
}

}  // namespace vorn::json
