#pragma once
// Small text helpers of the catalogs.
#include <string>
#include <string_view>

namespace vorn::audio_beds {

// Drops Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view s);

// Percent-encodes every byte but ASCII letters, digits and "-", ".", "_", "~".
std::string percent_encode(std::string_view s);

}  // namespace vorn::audio_beds
