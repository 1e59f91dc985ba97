#pragma once
// The id of a headless request line, as written back in its answer: an integer, or a string
// (written as JSON). Read without a full parse, so a line that is cut short, holds bytes that are
// not UTF-8 or nests too deeply is still answered with its id.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn::app {

// The answer's form of a parsed id: an integer or a string; "null" for anything else.
std::string id_text(const nlohmann::json& id);

// Scans the members of the line's top-level object for "id" (the last one read wins) and stops
// at the first fault; "null" when no id could be read whole.
std::string scan_request_id(std::string_view line);

}  // namespace vorn::app
