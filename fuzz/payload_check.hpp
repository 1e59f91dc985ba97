#pragma once
// What the command-payload fuzz target checks for one input, shared with the unit test that
// replays kept inputs: the payload path of project_save (bounded parse, the record's value reader,
// the writer) never crashes, and a record it accepts is written to text that parses and reads
// back to an equal record, whose writing is then stable.
#include <regex>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "project/records.hpp"
#include "roundtrip_check.hpp"

namespace vorn::fuzz {

// Empty when the input holds up; else what went wrong.
inline std::string check_project_payload(std::string_view text) {
    nlohmann::json payload;
    if (json::parse_bounded(text, payload) != json::ParseFault::none) return {};
    // project_save's payload holds the record under "project"; a bare record is read as it is.
    const nlohmann::json* value = &payload;
    if (payload.is_object())
        if (auto it = payload.find("project"); it != payload.end()) value = &*it;
    auto first = project::read_project_argument(*value);
    if (!first) {
        // Only a trailing position counts: the message may quote the input, which can hold the words.
        static const std::regex position(" at line [0-9]+ column [0-9]+$");
        if (std::regex_search(first.error(), position)) return "value reader gave a position: " + first.error();
        return {};
    }
    project::Project p = std::move(first).value();
    const std::string compact = json::to_compact(p);
    nlohmann::json again;
    if (json::parse_bounded(compact, again) != json::ParseFault::none) return "written text does not parse";
    auto back = project::read_project_argument(again);
    if (!back) return "written text does not read back: " + back.error();
    drop_non_finite(p);
    if (!(back.value() == p)) return "record read back differs";
    if (json::to_compact(back.value()) != compact) return "second writing differs";
    auto as_text = json::from_json<project::Project>(compact);
    if (!as_text || !(as_text.value() == p)) return "text reader reads the written payload differently";
    return {};
}

}  // namespace vorn::fuzz
