#pragma once
// Names the bridge makes from text that comes from outside: project file names, the default
// project folder, and the file names of pulled items.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/error.hpp"
#include "platform/result.hpp"

namespace vorn::bridge {

// Letters and digits of any script (ICU's Alphabetic and numeric categories), "-" and " " stay;
// every other character becomes "_". The text keeps its number of characters.
std::string sanitize_bridge_name(std::string_view text);

// The text reduced to one safe folder name: "/", "\" and NUL become "_", and "." or ".." is "_".
std::string single_component(std::string_view name);

// The Documents folder, then "Vorn Studio", then the name as one component (none when empty).
Result<std::string, BridgeError> bridge_default_project_dir(const std::string& project_name);

// The text after the last "/" or "\", none when that is "", "." or "..".
std::optional<std::string> final_component(std::string_view text);

// Cuts the part before the extension so that the name plus `reserve` bytes fits `limit` bytes,
// never inside a UTF-8 character. A name whose extension alone is too long loses the extension.
std::string fit_name(std::string_view name, std::size_t reserve, std::size_t limit = 255);

// "IMG.JPG" and n = 2 give "IMG (2).JPG"; n = 1 gives the name itself.
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace vorn::bridge
