#pragma once
// Small rules several modules share, each kept once: a file name's extension for comparing, a hex
// digit's value, and a whole-number environment setting.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace vorn::platform {

// The extension of the path's last component as std::filesystem sees it (".JPG" of "a/b.JPG",
// nothing for ".profile"), its ASCII letters lower-cased; other bytes stay as they are.
std::string lower_extension(const std::filesystem::path& p);

// 0 to 15 for an ASCII hex digit of either case, else -1.
int hex_digit_value(char c);

// The whole number in environment variable `name`; none when it is unset or empty, and the caller
// keeps its default. A value that is not ASCII digits alone, or lies outside [min, max], is none
// as well, after a warning on stderr naming the variable and the value (once per value).
std::optional<std::uint64_t> env_number(const char* name, std::uint64_t min = 0,
                                        std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

}  // namespace vorn::platform
