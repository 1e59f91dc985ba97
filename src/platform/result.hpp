/*
 * Carries either a value or an error as a return value, so failures need no exceptions. A function
 * returns a plain T for success or wraps its error in Err, and the caller tests the result before
 * reading the matching side.
 */
#pragma once
// Failures are values: a tiny Result until std::expected is available.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn {

template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;
inline Err<std::string> err(std::string s) { return Err<std::string>{std::move(s)}; }

struct Unit {
    bool operator==(const Unit&) const = default;
};

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    // Both constructors choose the variant's side by index, not by type, so a Result whose value
    // and error are both std::string still knows which one it holds.
    Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    template <class U, std::enable_if_t<std::is_convertible_v<U, E>, int> = 0>
    Result(Err<U> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Reading the side that is not held throws std::bad_variant_access; the same goes for error(),
    // * and ->.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> v_;
};

// Result<void-like>: use Result<Unit, E>.
template <class E = std::string>
using Status = Result<Unit, E>;
inline Unit ok_unit() { return Unit{}; }

}  // namespace vorn
