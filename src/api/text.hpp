#pragma once
// Small text helpers of the backend client: Unicode trimming and character-safe cuts of UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::api {

// Removes Unicode white space (the White_Space property) at both ends.
std::string trim_unicode(std::string_view s);
// Invalid UTF-8 sequences become U+FFFD, so every body we show is valid text.
std::string to_utf8_lossy(std::string_view s);
// The first `n` characters (Unicode scalar values) of valid UTF-8; never splits a character.
std::string utf8_prefix(std::string_view s, std::size_t n);
// Number of characters of valid UTF-8.
std::size_t utf8_length(std::string_view s);
// True when every byte is a tab or lies in 0x20..0x7E.
bool visible_ascii(std::string_view s);

}  // namespace vorn::api
