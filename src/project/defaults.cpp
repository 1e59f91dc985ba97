/*
 * Builds a title clip starting at 0 ms from the caller's text, optional subtitle, optional font
 * and duration, with the size, background and animation fixed here.
 */
#include "project/defaults.hpp"

#include <utility>

namespace vorn::project {

FxClip make_title_card(std::string text, std::optional<std::string> subtitle, std::optional<std::string> font_slug,
                       std::uint64_t duration_ms) {
    FxClip c;
    c.kind = "title";
    c.start_ms = 0;
    c.duration_ms = duration_ms;
    // The payload must exist before its fields are set through this reference.
    auto& p = c.payload.emplace();
    p.text = std::move(text);
    p.subtitle = std::move(subtitle);
    p.font_slug = std::move(font_slug);
    p.font_size = FontSize::named("xlarge");
    p.background = "strong";
    p.animation = "fade";
    return c;
}

}  // namespace vorn::project
