#pragma once
// Small text helpers of the renderer: UTF-8 checks and Unicode white-space trimming.
#include <string>
#include <string_view>
#include <vector>

namespace vorn::render {

bool valid_utf8(std::string_view s);
// Invalid sequences become U+FFFD.
std::string lossy_utf8(std::string_view s);
// Removes Unicode white space at both ends.
std::string_view trim_unicode(std::string_view s);
// Tokens separated by runs of Unicode white space.
std::vector<std::string_view> split_unicode_ws(std::string_view s);

}  // namespace vorn::render
