#pragma once
// The text reader: strict JSON over one complete buffer, read straight into typed values.
// It keeps only a cursor; line and column are worked out from the offset when a fault is met.
// Every fault message ends with " at line {} column {}" (error_text()).
//
// Calling pattern of a typed read (what the field tables in json/fields.hpp do):
//   int c = r.skip_ws();                      // next byte, not consumed; -1 at the end
//   if (c == '"') return r.read_string(out);  // the value itself
//   return r.invalid_type("a string");        // describes the value met and fails
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::json {

// A JSON number as met in text. Integers beyond the 64-bit range are floats.
struct Number {
    enum Kind : std::uint8_t { Int, Float } kind = Int;
    bool negative = false;        // Int: sign ("-0" is a negative zero)
    std::uint64_t magnitude = 0;  // Int: absolute value (negative ones at most 2^63)
    double value = 0;             // Float: the nearest double
};

class TextReader {
public:
    explicit TextReader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // --- cursor -------------------------------------------------------------------------------
    // Skips space, tab, line feed and carriage return; answers the next byte (not consumed) or -1.
    int skip_ws() {
        while (p_ != end_) {
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
                ++p_;
            else
                return c;
        }
        return -1;
    }
    int peek() const { return p_ == end_ ? -1 : static_cast<unsigned char>(*p_); }
    void bump() { ++p_; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    // --- faults (all answer false so a read can `return r.fail...`) -----------------------------
    // At the bytes consumed so far.
    bool fail(std::string message);
    // Including the next byte (syntax faults at the offending byte).
    bool fail_peek(std::string message);
    // A content fault with no position yet; the enclosing record gives it one once it has
    // finished with its closing bracket (missing, duplicate and length faults, untagged values).
    bool fail_content(std::string message);
    // Describes the value at the cursor (consuming it when it is a scalar) and fails with
    // "invalid type: {}, expected {}"; a byte that starts no value fails with "expected value".
    bool invalid_type(std::string_view expected);
    // "invalid value: {}, expected {}" at the bytes consumed so far.
    bool invalid_value(std::string_view met, std::string_view expected);

    bool failed() const { return failed_; }
    bool has_position() const { return positioned_; }
    void fix_position();
    const std::string& message() const { return message_; }
    std::size_t error_offset() const { return error_offset_; }
    // message + " at line {} column {}".
    std::string error_text() const;

    // --- scalars (cursor at the first byte of the value, as skip_ws() left it) ----------------
    // Cursor at '"'. Decodes escapes, checks UTF-8; `out` is replaced.
    bool read_string(std::string& out);
    // Cursor at '"'. The decoded text, a view into the buffer when it holds no escape,
    // else into `scratch`.
    bool read_string_view(std::string_view& out, std::string& scratch);
    // Cursor at '-' or a digit.
    bool read_number(Number& out);
    // Cursor at 'n', 't' or 'f': checks the rest of the literal.
    bool read_literal(std::string_view rest);  // e.g. "ull" after 'n'
    // Cursor at 'n': consumes null. Answers false on a misspelt literal.
    bool read_null() {
        ++p_;
        return read_literal("ull");
    }

    // --- containers -------------------------------------------------------------------------
    // Cursor at '{' or '['. Counts one nesting level (at most 127 for values being read)
    // and consumes the bracket.
    bool enter();
    void leave() { ++remaining_depth_; }
    // Object members: answers 1 with `key` decoded (cursor just past the key; the view lives
    // until the next key is read), 0 at the closing brace (not consumed), -1 on a fault.
    // `first` is true before the first member.
    int next_key(bool& first, std::string_view& key);
    // The ':' after a key.
    bool colon();
    // Array elements: 1 when an element follows (cursor at it), 0 at the closing bracket
    // (not consumed), -1 on a fault.
    int next_element(bool& first);
    // After the members / elements: consumes the closing bracket or fails.
    bool end_object();
    bool end_array();
    // After a content fault inside an object or array: consumes what the closing step would,
    // then gives the fault its position.
    void settle_object_fault();
    void settle_array_fault();

    // Skips one well-formed value of any depth, iteratively (no nesting limit, no recursion).
    bool skip_value();
    // After the document: only whitespace may follow.
    bool finish();

private:
    bool scan_string(const char*& raw_begin, const char*& raw_end, bool& escaped);
    bool decode_escape(std::string* out);
    bool hex4(std::uint16_t& v);
    bool check_utf8(const char* b, const char* e);
    bool skip_number();

    const char* begin_;
    const char* p_;
    const char* end_;
    int remaining_depth_ = 128;
    bool failed_ = false;
    bool positioned_ = false;
    std::size_t error_offset_ = 0;
    std::string message_;
    std::string key_scratch_;
};

// Line (from 1) and column (bytes of that line up to and including the offset's last byte).
struct LineColumn {
    std::size_t line;
    std::size_t column;
};
LineColumn line_column(std::string_view text, std::size_t offset);

}  // namespace vorn::json
