#pragma once
// Parsing JSON text into an nlohmann value with bounded nesting. The parser itself is iterative,
// but copying, comparing or printing a value recurses once per level, so a value nested millions
// deep would end the process; such texts are refused by a cheap scan before anything is built.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn::json {

// Deepest nesting of arrays and objects a parsed value may hold (`[]` is one level).
inline constexpr std::size_t kMaxValueDepth = 512;

// The offset of the first bracket that opens level `limit + 1`, or none when the text stays
// within `limit` levels. Brackets inside strings do not count. The scan follows the same string
// rules as the parser, so a text it lets through cannot nest deeper while it is parsed.
std::optional<std::size_t> nesting_exceeded_at(std::string_view text, std::size_t limit = kMaxValueDepth);

enum class ParseFault { none, syntax, too_deep };

// Parses strict JSON into `out` (left discarded on a fault). `offset` receives where a too-deep
// text passed the bound.
ParseFault parse_bounded(std::string_view text, nlohmann::json& out, std::size_t limit = kMaxValueDepth,
                         std::size_t* offset = nullptr);

// "nesting deeper than 512 levels of arrays and objects at line {} column {}" for that offset.
std::string too_deep_message(std::string_view text, std::size_t offset, std::size_t limit = kMaxValueDepth);

}  // namespace vorn::json
