#pragma once
// What the render does when its ffmpeg lacks the text filter: the setting that renders without
// text, and the message that says how to get the filter.
#include <string>
#include <vector>

namespace vorn::render {

// VORN_RENDER_SKIP_TEXT trimmed is exactly "1", "true" or "yes".
bool render_skip_text_enabled();
// The message shown when the text filter is missing; `names` joined with ", ".
std::string missing_filter_text(const std::vector<std::string>& names);

}  // namespace vorn::render
