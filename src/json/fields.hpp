#pragma once
// Field tables: a record declares its members once, beside the record, and gets from that one
// declaration its text reader (with positions), its value reader (parsed nlohmann values, no
// positions), and its compact and pretty writers.
//
//   struct Session { std::string access_token; std::optional<std::string> refresh_token; bool fresh = false; };
//   constexpr auto json_fields(vorn::json::Tag<Session>) {      // same namespace as Session (ADL)
//       using namespace vorn::json;
//       return record("Session",                                  // expected-text "struct Session"
//                     required("access_token", &Session::access_token),
//                     defaulted("refresh_token", &Session::refresh_token).omit_none(),
//                     defaulted("fresh", &Session::fresh).omit_false());
//   }
//   json::from_json<Session>(text)   -> Result<Session>   (message ends " at line {} column {}")
//   json::from_value<Session>(value) -> Result<Session>   (message without position)
//   json::to_compact(s), json::to_pretty(s)
//
// Rules: members are written in table order; `required` members must be present (object form:
// "missing field `k`"; positional form: "invalid length i, expected struct Session with N
// elements"); a `defaulted` member that is absent keeps the value a default-constructed record
// gives it (its default member initializer). Optional members read `null` as none; others refuse
// it. Unknown keys are skipped. Both the object form and the positional (array) form are read.
// `.also("name")` reads a member under a second name too (a member given under both is a
// duplicate of its own name); `.kept_in_array()` makes a defaulted member one that the
// positional form may not end before (it may still hold null).
// A member type needs a Codec: text, bool, u32/u64/i32/i64, f32/f64, std::optional, std::vector
// and records are built in; specialise Codec<T> for anything else (see FontSize in
// project/records.hpp) and give it a `write_json(Writer&, const T&)` found by ADL.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/result.hpp"

namespace vorn::json {

template <class T>
struct Tag {};

// When a member is left out of the written object (neither key nor separator).
enum class Omit : std::uint8_t {
    never,
    when_none,   // an optional without value
    when_false,  // a bool (or optional bool) that is false / none
    when_empty,  // an empty text or list, or an optional without value
};

template <class C, class M>
struct Field {
    std::string_view key;
    M C::*member;
    bool required;
    Omit omit = Omit::never;
    std::string_view alias{};  // a second name the readers accept (never written)
    bool in_array = false;     // a defaulted member the positional form may not end before
    bool named_only = false;   // a later addition: read by name, never by position

    constexpr Field left_out(Omit o) const {
        Field f = *this;
        f.omit = o;
        return f;
    }
    // Also read under `name`; the member given under both is a duplicate of its own name.
    constexpr Field also(std::string_view name) const {
        Field f = *this;
        f.alias = name;
        return f;
    }
    // The positional form must hold an element (perhaps null) for this member.
    constexpr Field kept_in_array() const {
        Field f = *this;
        f.in_array = true;
        return f;
    }
    // A member added after the positional form was fixed: only the object form carries it, so
    // older arrays keep their length rules. Such members come last in a table.
    constexpr Field by_name_only() const {
        Field f = *this;
        f.named_only = true;
        return f;
    }
    constexpr Field omit_none() const { return left_out(Omit::when_none); }
    constexpr Field omit_false() const { return left_out(Omit::when_false); }
    constexpr Field omit_empty() const { return left_out(Omit::when_empty); }
};

template <class C, class M>
constexpr Field<C, M> required(std::string_view key, M C::*member) {
    return Field<C, M>{key, member, true};
}
template <class C, class M>
constexpr Field<C, M> defaulted(std::string_view key, M C::*member) {
    return Field<C, M>{key, member, false};
}

template <class... F>
struct Table {
    std::string_view name;
    std::tuple<F...> fields;
    static constexpr std::size_t size = sizeof...(F);
};
template <class... F>
constexpr Table<F...> record(std::string_view name, F... fields) {
    return Table<F...>{name, std::tuple<F...>{fields...}};
}

template <class T>
concept HasFields = requires {
    json_fields(Tag<T>{});
};

template <class T>
inline constexpr auto table_v = json_fields(Tag<T>{});

// ------------------------------------------------------------------------------------------------
// Member conversions. Each Codec<T> has:
//   static std::string expected();                       // "a string", "u64", "struct X", ...
//   static bool read(TextReader&, T&);                   // fault left in the reader
//   static bool read_value(const nlohmann::json&, T&, std::string& err);
template <class T>
struct Codec;

// Scalar conversions shared by the codecs (fields.cpp).
bool read_text(TextReader& r, std::string& out);
bool read_bool(TextReader& r, bool& out);
bool read_unsigned(TextReader& r, std::uint64_t& out, std::uint64_t max, std::string_view expected);
bool read_signed(TextReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);
bool read_f64(TextReader& r, double& out);
// `finite_only`: a value that narrows to an infinity is refused (members that must hold one).
bool read_f32(TextReader& r, float& out, bool finite_only);

bool value_text(const nlohmann::json& v, std::string& out, std::string& err);
bool value_bool(const nlohmann::json& v, bool& out, std::string& err);
bool value_unsigned(const nlohmann::json& v, std::uint64_t& out, std::uint64_t max, std::string_view expected,
                    std::string& err);
bool value_signed(const nlohmann::json& v, std::int64_t& out, std::int64_t min, std::int64_t max,
                  std::string_view expected, std::string& err);
bool value_f64(const nlohmann::json& v, double& out, std::string& err);
bool value_f32(const nlohmann::json& v, float& out, bool finite_only, std::string& err);

std::string not_finite_f32(double met);  // the refusal text of a non-finite required f32

template <>
struct Codec<std::string> {
    static std::string expected() { return "a string"; }
    static bool read(TextReader& r, std::string& out) { return read_text(r, out); }
    static bool read_value(const nlohmann::json& v, std::string& out, std::string& err) {
        return value_text(v, out, err);
    }
};
template <>
struct Codec<bool> {
    static std::string expected() { return "a boolean"; }
    static bool read(TextReader& r, bool& out) { return read_bool(r, out); }
    static bool read_value(const nlohmann::json& v, bool& out, std::string& err) { return value_bool(v, out, err); }
};

template <class U, const char* Name>
struct UnsignedCodec {
    static std::string expected() { return Name; }
    static bool read(TextReader& r, U& out) {
        std::uint64_t v;
        if (!read_unsigned(r, v, std::numeric_limits<U>::max(), Name)) return false;
        out = static_cast<U>(v);
        return true;
    }
    static bool read_value(const nlohmann::json& j, U& out, std::string& err) {
        std::uint64_t v;
        if (!value_unsigned(j, v, std::numeric_limits<U>::max(), Name, err)) return false;
        out = static_cast<U>(v);
        return true;
    }
};
template <class S, const char* Name>
struct SignedCodec {
    static std::string expected() { return Name; }
    static bool read(TextReader& r, S& out) {
        std::int64_t v;
        if (!read_signed(r, v, std::numeric_limits<S>::min(), std::numeric_limits<S>::max(), Name)) return false;
        out = static_cast<S>(v);
        return true;
    }
    static bool read_value(const nlohmann::json& j, S& out, std::string& err) {
        std::int64_t v;
        if (!value_signed(j, v, std::numeric_limits<S>::min(), std::numeric_limits<S>::max(), Name, err)) return false;
        out = static_cast<S>(v);
        return true;
    }
};
inline constexpr char kU32[] = "u32";
inline constexpr char kU64[] = "u64";
inline constexpr char kI32[] = "i32";
inline constexpr char kI64[] = "i64";
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t, kU32> {};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t, kU64> {};
template <>
struct Codec<std::int32_t> : SignedCodec<std::int32_t, kI32> {};
template <>
struct Codec<std::int64_t> : SignedCodec<std::int64_t, kI64> {};

template <>
struct Codec<double> {
    static std::string expected() { return "f64"; }
    static bool read(TextReader& r, double& out) { return read_f64(r, out); }
    static bool read_value(const nlohmann::json& v, double& out, std::string& err) { return value_f64(v, out, err); }
};
// A plain f32 member must hold a finite value: its writer could not write anything else back.
template <>
struct Codec<float> {
    static std::string expected() { return "f32"; }
    static bool read(TextReader& r, float& out) { return read_f32(r, out, true); }
    static bool read_value(const nlohmann::json& v, float& out, std::string& err) {
        return value_f32(v, out, true, err);
    }
};

template <class X>
struct Codec<std::optional<X>> {
    static std::string expected() { return Codec<X>::expected(); }
    static bool read(TextReader& r, std::optional<X>& out) {
        if (r.skip_ws() == 'n') {
            out.reset();
            return r.read_null();
        }
        return Codec<X>::read(r, out.emplace());
    }
    static bool read_value(const nlohmann::json& v, std::optional<X>& out, std::string& err) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        return Codec<X>::read_value(v, out.emplace(), err);
    }
};
// An optional f32 may hold an infinity from a number beyond single precision; it is written as
// null and so reads back as none.
template <>
struct Codec<std::optional<float>> {
    static std::string expected() { return "f32"; }
    static bool read(TextReader& r, std::optional<float>& out) {
        if (r.skip_ws() == 'n') {
            out.reset();
            return r.read_null();
        }
        return read_f32(r, out.emplace(), false);
    }
    static bool read_value(const nlohmann::json& v, std::optional<float>& out, std::string& err) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        return value_f32(v, out.emplace(), false, err);
    }
};

template <class X>
struct Codec<std::vector<X>> {
    static std::string expected() { return "a sequence"; }
    static bool read(TextReader& r, std::vector<X>& out) {
        int c = r.skip_ws();
        if (c != '[') {
            if (c < 0) return r.fail_peek("EOF while parsing a value");
            return r.invalid_type("a sequence");
        }
        if (!r.enter()) return false;
        out.clear();
        bool first = true;
        for (;;) {
            int e = r.next_element(first);
            if (e < 0) return false;
            if (e == 0) break;
            if (!Codec<X>::read(r, out.emplace_back())) {
                if (!r.has_position()) r.settle_array_fault();
                return false;
            }
        }
        r.leave();
        return r.end_array();
    }
    static bool read_value(const nlohmann::json& v, std::vector<X>& out, std::string& err) {
        if (!v.is_array()) {
            err = invalid_type(describe(v), "a sequence");
            return false;
        }
        out.clear();
        out.reserve(v.size());
        for (const auto& e : v)
            if (!Codec<X>::read_value(e, out.emplace_back(), err)) return false;
        return true;
    }
};

// ------------------------------------------------------------------------------------------------
// Records.
namespace detail {

template <class T, std::size_t... I>
constexpr auto keys_of(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(table_v<T>.fields).key...};
}
template <class T>
inline constexpr auto keys_v = keys_of<T>(std::make_index_sequence<decltype(table_v<T>)::size>{});
template <class T, std::size_t... I>
constexpr auto aliases_of(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(table_v<T>.fields).alias...};
}
template <class T>
inline constexpr auto aliases_v = aliases_of<T>(std::make_index_sequence<decltype(table_v<T>)::size>{});

template <class T, std::size_t... I>
constexpr std::uint64_t required_mask(std::index_sequence<I...>) {
    return ((std::get<I>(table_v<T>.fields).required ? (std::uint64_t{1} << I) : 0) | ... | 0);
}
// Members the positional form may not end before: the required ones and those kept in arrays.
template <class T, std::size_t... I>
constexpr std::uint64_t positional_mask(std::index_sequence<I...>) {
    return ((std::get<I>(table_v<T>.fields).required || std::get<I>(table_v<T>.fields).in_array
                 ? (std::uint64_t{1} << I)
                 : 0) |
            ... | 0);
}

template <class M>
bool is_left_out(const M& m, Omit how) {
    switch (how) {
        case Omit::never: return false;
        case Omit::when_none:
            if constexpr (requires { m.has_value(); }) return !m.has_value();
            return false;
        case Omit::when_false:
            if constexpr (std::is_same_v<M, bool>)
                return !m;
            else if constexpr (std::is_same_v<M, std::optional<bool>>)
                return !m.value_or(false);
            return false;
        case Omit::when_empty:
            if constexpr (requires { m.has_value(); })
                return !m.has_value();
            else if constexpr (requires { m.empty(); })
                return m.empty();
            return false;
    }
    return false;
}

template <class T, std::size_t... I>
bool read_text_field(TextReader& r, T& out, std::size_t idx, std::index_sequence<I...>) {
    bool ok = false;
    (void)((idx == I ? (ok = Codec<std::remove_cvref_t<decltype(out.*(std::get<I>(table_v<T>.fields).member))>>::read(
                            r, out.*(std::get<I>(table_v<T>.fields).member)),
                        true)
                     : false) ||
           ...);
    return ok;
}
template <class T, std::size_t... I>
bool read_value_field(const nlohmann::json& v, T& out, std::size_t idx, std::string& err, std::index_sequence<I...>) {
    bool ok = false;
    (void)((idx == I
                ? (ok = Codec<std::remove_cvref_t<decltype(out.*(std::get<I>(table_v<T>.fields).member))>>::read_value(
                       v, out.*(std::get<I>(table_v<T>.fields).member), err),
                   true)
                : false) ||
           ...);
    return ok;
}

}  // namespace detail

// Member number of a key or alias in declaration order (byte-for-byte match), or -1 when ignored.
template <HasFields T>
int field_index(std::string_view key) {
    const auto& keys = detail::keys_v<T>;
    const auto& aliases = detail::aliases_v<T>;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key || (!aliases[i].empty() && aliases[i] == key)) return static_cast<int>(i);
    return -1;
}

namespace detail {
template <class T, std::size_t... I>
constexpr std::size_t positional_count(std::index_sequence<I...>) {
    return ((std::get<I>(table_v<T>.fields).named_only ? 0 : 1) + ... + 0);
}
template <class T, std::size_t... I>
constexpr bool named_only_last(std::index_sequence<I...>) {
    bool seen = false, ok = true;
    ((seen = seen || std::get<I>(table_v<T>.fields).named_only,
      ok = ok && (!seen || std::get<I>(table_v<T>.fields).named_only)),
     ...);
    return ok;
}
}  // namespace detail

// Members of the positional form: all but those read by name only.
template <class T>
inline constexpr std::size_t positional_size_v = detail::positional_count<T>(
    std::make_index_sequence<decltype(table_v<T>)::size>{});

template <HasFields T>
std::string expected_text() {
    return "struct " + std::string(table_v<T>.name);
}
// "struct X with N elements".
template <HasFields T>
std::string shortage_text() {
    return expected_text<T>() + " with " + std::to_string(positional_size_v<T>) + " elements";
}

template <HasFields T>
struct Codec<T> {
    static constexpr std::size_t N = decltype(table_v<T>)::size;
    static_assert(N <= 64, "a record holds at most 64 members");
    using Seq = std::make_index_sequence<N>;
    static constexpr std::uint64_t kRequired = detail::required_mask<T>(Seq{});
    static constexpr std::uint64_t kPositional = detail::positional_mask<T>(Seq{});
    static constexpr std::size_t P = positional_size_v<T>;
    static_assert(detail::named_only_last<T>(Seq{}), "members read by name only come last");

    static std::string expected() { return expected_text<T>(); }

    static bool read(TextReader& r, T& out) {
        int c = r.skip_ws();
        if (c == '{') {
            if (!r.enter()) return false;
            bool ok = read_object(r, out);
            r.leave();
            if (ok) return r.end_object();
            if (!r.has_position()) r.settle_object_fault();
            return false;
        }
        if (c == '[') {
            if (!r.enter()) return false;
            bool ok = read_positional(r, out);
            r.leave();
            if (ok) return r.end_array();
            if (!r.has_position()) r.settle_array_fault();
            return false;
        }
        if (c < 0) return r.fail_peek("EOF while parsing a value");
        return r.invalid_type(expected());
    }

    static bool read_value(const nlohmann::json& v, T& out, std::string& err) {
        if (v.is_object()) {
            std::uint64_t met = 0;
            for (auto it = v.begin(); it != v.end(); ++it) {
                int idx = field_index<T>(it.key());
                if (idx < 0) continue;
                const std::uint64_t bit = std::uint64_t{1} << idx;
                if (met & bit) {
                    err = "duplicate field `" + std::string(detail::keys_v<T>[idx]) + "`";
                    return false;
                }
                met |= bit;
                if (!detail::read_value_field(*it, out, static_cast<std::size_t>(idx), err, Seq{})) return false;
            }
            return settle_missing(met, err);
        }
        if (v.is_array()) {
            const std::size_t n = v.size();
            for (std::size_t i = 0; i < P; ++i) {
                if (i < n) {
                    if (!detail::read_value_field(v[i], out, i, err, Seq{})) return false;
                } else if (kPositional >> i & 1) {
                    err = "invalid length " + std::to_string(i) + ", expected " + shortage_text<T>();
                    return false;
                }
            }
            if (n > P) {
                err = "invalid length " + std::to_string(n) + ", expected fewer elements in array";
                return false;
            }
            return true;
        }
        err = invalid_type(describe(v), expected());
        return false;
    }

private:
    static bool read_object(TextReader& r, T& out) {
        std::uint64_t met = 0;
        bool first = true;
        std::string_view key;
        for (;;) {
            int k = r.next_key(first, key);
            if (k < 0) return false;
            if (k == 0) break;
            int idx = field_index<T>(key);
            if (idx < 0) {
                if (!r.colon() || !r.skip_value()) return false;
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << idx;
            if (met & bit) return r.fail_content("duplicate field `" + std::string(detail::keys_v<T>[idx]) + "`");
            met |= bit;
            if (!r.colon()) return false;
            if (!detail::read_text_field(r, out, static_cast<std::size_t>(idx), Seq{})) return false;
        }
        std::string err;
        if (!settle_missing(met, err)) return r.fail_content(std::move(err));
        return true;
    }

    static bool read_positional(TextReader& r, T& out) {
        bool first = true;
        for (std::size_t i = 0; i < P; ++i) {
            int e = r.next_element(first);
            if (e < 0) return false;
            if (e == 0) {
                if (kPositional >> i & 1)
                    return r.fail_content("invalid length " + std::to_string(i) + ", expected " + shortage_text<T>());
                continue;  // a defaulted member keeps its default; the rest find no element either
            }
            if (!detail::read_text_field(r, out, i, Seq{})) return false;
        }
        return true;
    }

    static bool settle_missing(std::uint64_t met, std::string& err) {
        std::uint64_t missing = kRequired & ~met;
        if (!missing) return true;
        int first = __builtin_ctzll(missing);
        err = "missing field `" + std::string(detail::keys_v<T>[first]) + "`";
        return false;
    }
};

template <HasFields T>
void write_json(Writer& w, const T& v) {
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& m = v.*(f.member);
                    if (f.omit != Omit::never && detail::is_left_out(m, f.omit)) return;
                    w.key(f.key);
                    write_value(w, m);
                }(),
                ...);
        },
        table_v<T>.fields);
    w.end_object();
}

// ------------------------------------------------------------------------------------------------
// Entry points.

// One complete document of type T; only whitespace may follow it.
template <class T>
Result<T> from_json(std::string_view text) {
    TextReader r(text);
    T out{};
    if (!Codec<T>::read(r, out) || !r.finish()) {
        if (!r.has_position()) r.fix_position();
        return err(r.error_text());
    }
    return out;
}

// A parsed value: an object in the object form, an array in the positional form.
template <class T>
Result<T> from_value(const nlohmann::json& v) {
    T out{};
    std::string e;
    if (!Codec<T>::read_value(v, out, e)) return err(std::move(e));
    return out;
}

}  // namespace vorn::json
