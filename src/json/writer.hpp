#pragma once
// Our own JSON writers, compact and pretty (two-space indent), members in the order written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorn::json {

// With the surrounding quotes. Bytes that are not UTF-8 are written as U+FFFD.
void append_escaped(std::string& out, std::string_view s);
// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

class Writer {
public:
    explicit Writer(bool pretty = false) : pretty_(pretty) { out_.reserve(128); }

    void begin_object() { open('{', true); }
    void end_object() { close('}'); }
    void begin_array() { open('[', false); }
    void end_array() { close(']'); }
    void key(std::string_view k);

    void null() {
        before_value();
        out_ += "null";
    }
    void boolean(bool b) {
        before_value();
        out_ += b ? "true" : "false";
    }
    void string(std::string_view s) {
        before_value();
        append_escaped(out_, s);
    }
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f64(double v);
    void f32(float v);
    // Already-written JSON text (compact); placed as one value.
    void raw(std::string_view json) {
        before_value();
        out_ += json;
    }

    bool pretty() const { return pretty_; }
    std::string take() { return std::move(out_); }
    const std::string& text() const { return out_; }

private:
    struct Level {
        bool object;
        std::size_t count;
    };
    void open(char c, bool object);
    void close(char c);
    void before_value();
    void newline_indent(std::size_t depth);

    bool pretty_;
    bool after_key_ = false;
    std::string out_;
    std::vector<Level> stack_;
};

// Generic value writing. Records provide `void write_json(Writer&, const T&)` found by ADL.
inline void write_value(Writer& w, const std::string& s) { w.string(s); }
inline void write_value(Writer& w, std::string_view s) { w.string(s); }
inline void write_value(Writer& w, const char* s) { w.string(s); }
inline void write_value(Writer& w, bool b) { w.boolean(b); }
inline void write_value(Writer& w, double v) { w.f64(v); }
inline void write_value(Writer& w, float v) { w.f32(v); }
inline void write_value(Writer& w, std::nullptr_t) { w.null(); }
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
void write_value(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>)
        w.i64(static_cast<std::int64_t>(v));
    else
        w.u64(static_cast<std::uint64_t>(v));
}
template <class T>
auto write_value(Writer& w, const T& v) -> decltype(write_json(w, v)) {
    write_json(w, v);
}
template <class T>
void write_value(Writer& w, const std::optional<T>& v) {
    if (v)
        write_value(w, *v);
    else
        w.null();
}
template <class T>
void write_value(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
}

template <class T>
std::string to_compact(const T& v) {
    Writer w(false);
    write_value(w, v);
    return w.take();
}
template <class T>
std::string to_pretty(const T& v) {
    Writer w(true);
    write_value(w, v);
    return w.take();
}

}  // namespace vorn::json
