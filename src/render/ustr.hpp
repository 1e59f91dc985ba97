#pragma once
// Small text helpers of the renderer: UTF-8 checks and Unicode white-space trimming.
#include "platform/utf8.hpp"

namespace vorn::render {

using platform::valid_utf8;
// Invalid sequences become U+FFFD.
using platform::lossy_utf8;
// Removes Unicode white space at both ends.
using platform::trim_unicode;
// Tokens separated by runs of Unicode white space.
using platform::split_unicode_ws;

}  // namespace vorn::render
