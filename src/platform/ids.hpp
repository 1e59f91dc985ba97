#pragma once
#include <chrono>
#include <cstddef>
#include <string>

namespace vorn::platform {

// Random version-4 UUID, 36 lower-case characters with hyphens.
std::string new_uuid_v4();
// `bytes` bytes from the kernel's random source as lower-case hex; throws when none can be had.
std::string random_hex(std::size_t bytes);
// Current UTC time in RFC 3339 with a numeric zero offset ("+00:00"), never "Z".
std::string now_rfc3339();
// The same form for any time.
std::string rfc3339(std::chrono::system_clock::time_point t);

}  // namespace vorn::platform
