#pragma once
// Identifiers placed into URL paths.
#include <string>
#include <string_view>

namespace vorn::audio_beds {

// Percent-encodes every byte but ASCII letters, digits and "-", ".", "_", "~".
std::string percent_encode(std::string_view s);

}  // namespace vorn::audio_beds
