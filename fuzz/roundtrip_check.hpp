#pragma once
// What the project-reader fuzz target checks for one input, shared with the unit test that
// replays the inputs it once found: no crash, and any text the reader accepts is written and read
// back to an equal record, whose writing is then stable.
#include <cmath>
#include <string>
#include <string_view>

#include "project/records.hpp"

namespace vorn::fuzz {

// An optional f32 beyond single precision reads as an infinity and is written as null; that one
// change is expected on the way back.
inline void drop_non_finite(project::Project& p) {
    for (auto& c : p.timeline.music_track)
        if (c.volume_db && !std::isfinite(*c.volume_db)) c.volume_db.reset();
    for (auto& c : p.timeline.voiceover_track)
        if (c.volume_db && !std::isfinite(*c.volume_db)) c.volume_db.reset();
}

// Empty when the input holds up; else what went wrong.
inline std::string check_project_text(std::string_view text) {
    auto first = json::from_json<project::Project>(text);
    if (!first) {
        if (first.error().find(" at line ") == std::string::npos) return "message without position: " + first.error();
        return {};
    }
    project::Project p = std::move(first).value();
    const std::string pretty = json::to_pretty(p);
    auto back = json::from_json<project::Project>(pretty);
    if (!back) return "written text does not read back: " + back.error();
    drop_non_finite(p);
    if (!(back.value() == p)) return "record read back differs";
    if (json::to_pretty(back.value()) != pretty) return "second writing differs";
    auto compact = json::from_json<project::Project>(json::to_compact(p));
    if (!compact || !(compact.value() == p)) return "compact text does not read back equal";
    return {};
}

}  // namespace vorn::fuzz
