/*
 * Builds JSON text by appending to one string, with commas and indentation derived from a stack of
 * open containers. Each value first passes through before_value, which writes the separator its
 * position needs; key does this for a member and sets a flag so that the member's value adds none.
 * Callers must pair begin and end calls and write one value after each key.
 */
#include "json/writer.hpp"

#include "json/number.hpp"
#include "platform/utf8.hpp"

namespace vorn::json {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    // Bytes from run up to i are pending and need no escaping, so they are copied in one append.
    // For a, newline, b, the newline at i = 1 flushes a and moves run to 2; b goes out after the
    // loop.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = b[i];
        if (c >= 0x80) {
            std::size_t bad = 0;
            std::size_t n = platform::utf8_sequence(s, i, bad);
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
            // Only control bytes below 0x20 get here, so the first two digits are zero: 0x1F takes
            // hex[1] and hex[15], giving 001f.
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

std::string lossy_utf8(std::string_view s) { return platform::lossy_utf8(s); }

void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void Writer::before_value() {
    // key() already counted and separated this member.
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
    // Read before the pop discards the level; an empty container closes on its opening line, even
    // when pretty.
    bool any = stack_.back().count > 0;
    stack_.pop_back();
    // The popped stack's size is the parent's depth, which aligns the bracket with the line that
    // opened it.
    if (pretty_ && any) newline_indent(stack_.size());
    out_ += c;
}

void Writer::u64(std::uint64_t v) {
    before_value();
    append_u64(out_, v);
}
void Writer::i64(std::int64_t v) {
    before_value();
    append_i64(out_, v);
}
void Writer::f64(double v) {
    before_value();
    append_f64(out_, v);
}
void Writer::f32(float v) {
    before_value();
    append_f32(out_, v);
}

}  // namespace vorn::json
