#pragma once
// Percent-encoding of text placed into URL paths.
#include <string>
#include <string_view>

namespace vorn::platform {

// Percent-encodes (upper-case hex) every byte but ASCII letters, digits, "-", ".", "_", "~" and
// the bytes in `also_keep`. A result that would read "." or ".." has its dots encoded, so that it
// stays one path segment.
std::string percent_encode(std::string_view s, std::string_view also_keep = {});

}  // namespace vorn::platform
