#include "json/writer.hpp"

#include "json/number.hpp"

namespace vorn::json {

namespace {

// Length of the valid UTF-8 sequence at s (1 to 4), or 0 with `bad` set to the length of its
// longest invalid prefix (at least 1).
std::size_t utf8_sequence(const unsigned char* s, std::size_t avail, std::size_t& bad) {
    unsigned char c = s[0];
    std::size_t need;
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
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= avail) break;
        unsigned char x = s[i];
        if (i == 1 ? (x < lo || x > hi) : (x & 0xC0) != 0x80) break;
    }
    if (i == need + 1) return i;
    bad = i;
    return 0;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = b[i];
        if (c >= 0x80) {
            std::size_t bad = 0;
            std::size_t n = utf8_sequence(b + i, s.size() - i, bad);
            if (n) {
                i += n;
                continue;
            }
            // Text that is not UTF-8 (a file name, say) is written lossily, so that every text we
            // write can be read back.
            out.append(s.data() + run, i - run);
            out += kReplacement;
            i += bad;
            run = i;
            continue;
        }
        const char* rep = nullptr;
        switch (c) {
            case '"': rep = "\\\""; break;
            case '\\': rep = "\\\\"; break;
            case 0x08: rep = "\\b"; break;
            case 0x09: rep = "\\t"; break;
            case 0x0A: rep = "\\n"; break;
            case 0x0C: rep = "\\f"; break;
            case 0x0D: rep = "\\r"; break;
            default: break;
        }
        if (!rep && c >= 0x20) {
            ++i;
            continue;
        }
        out.append(s.data() + run, i - run);
        run = i + 1;
        ++i;
        if (rep) {
            out += rep;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        if (b[i] < 0x80) {
            out += s[i++];
            continue;
        }
        std::size_t bad = 0;
        std::size_t n = utf8_sequence(b + i, s.size() - i, bad);
        if (n) {
            out.append(s.data() + i, n);
            i += n;
        } else {
            out += kReplacement;
            i += bad;
        }
    }
    return out;
}

void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& l = stack_.back();
    if (l.count++ > 0) out_ += ',';
    if (pretty_) newline_indent(stack_.size());
}

void Writer::key(std::string_view k) {
    Level& l = stack_.back();
    if (l.count++ > 0) out_ += ',';
    if (pretty_) newline_indent(stack_.size());
    append_escaped(out_, k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::open(char c, bool object) {
    before_value();
    out_ += c;
    stack_.push_back({object, 0});
}

void Writer::close(char c) {
    bool any = stack_.back().count > 0;
    stack_.pop_back();
    if (pretty_ && any) newline_indent(stack_.size());
    out_ += c;
}

void Writer::u64(std::uint64_t v) { before_value(); append_u64(out_, v); }
void Writer::i64(std::int64_t v) { before_value(); append_i64(out_, v); }
void Writer::f64(double v) { before_value(); append_f64(out_, v); }
void Writer::f32(float v) { before_value(); append_f32(out_, v); }

}  // namespace vorn::json
