/*
 * Small parsing rules that depend on neither locale nor exceptions for bad input: lower-casing an
 * extension, reading a hex digit, and reading a bounded whole number from the environment. A bad
 * setting gives no value and a warning; the warnings already printed are remembered for the life
 * of the process.
 */
#include "platform/text_rules.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace vorn::platform {

std::string lower_extension(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

std::optional<std::uint64_t> whole_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n cannot wrap. With n at 1844674407370955161 a further
        // digit 5 just fits the 64-bit maximum, while a 6 is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// A setting read on every render would otherwise repeat its warning each time.
bool first_warning(const char* name, std::string_view value) {
    static std::mutex mu;
    static std::set<std::pair<std::string, std::string>> seen;
    std::lock_guard lk(mu);
    // emplace reports whether the pair is new, so the same variable warns again once its value
    // changes.
    return seen.emplace(name, std::string(value)).second;
}

}  // namespace

std::optional<std::uint64_t> env_number(const char* name, std::uint64_t min, std::uint64_t max) {
    const char* v = std::getenv(name);
    // Unset and empty both mean no setting, so neither warns.
    if (!v || !*v) return std::nullopt;
    auto n = whole_number(v);
    if (n && *n >= min && *n <= max) return *n;
    if (first_warning(name, v)) {
        std::string range = "at least " + std::to_string(min);
        if (max != std::numeric_limits<std::uint64_t>::max()) range += " and at most " + std::to_string(max);
        std::cerr << "[settings] " << name << " is not a whole number " << range << " (\"" << v
                  << "\"); the default stays" << std::endl;
    }
    return std::nullopt;
}

}  // namespace vorn::platform
