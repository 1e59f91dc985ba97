#pragma once
// UTF-8 helpers shared by the modules: strict decoding (no overlong forms, no encoded surrogates,
// nothing above U+10FFFF), encoding, and Unicode white space.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

// Length (1 to 4) of the well-formed sequence at s[i], or 0 when there is none; then `bad` is the
// length of its longest ill-formed prefix (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad);
// Decodes the character at s[i]: its length, or 0 for an ill-formed sequence.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp);
// Appends the UTF-8 form of `cp`.
void utf8_append(std::string& out, char32_t cp);

bool valid_utf8(std::string_view s);
// Each longest ill-formed prefix becomes one U+FFFD (the usual maximal-subpart rule), so the same
// odd name reads the same wherever it is shown or stored.
std::string lossy_utf8(std::string_view s);

// The White_Space property.
bool unicode_space(char32_t c);
// Removes Unicode white space at both ends.
std::string_view trim_unicode(std::string_view s);
// Tokens separated by runs of Unicode white space.
std::vector<std::string_view> split_unicode_ws(std::string_view s);

}  // namespace vorn::platform
