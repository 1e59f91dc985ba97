/*
 * Reads the environment setting that turns text off and words the message for a missing ffmpeg
 * filter, which names that same setting with the value 1, so the two must change together.
 */
#include "render/text/filter.hpp"

#include <cstdlib>

#include "render/ustr.hpp"

namespace vorn::render {

bool render_skip_text_enabled() {
    const char* v = std::getenv("VORN_RENDER_SKIP_TEXT");
    // Bytes that are not valid UTF-8 count as unset and never reach the trim. The match below is
    // case-sensitive: " yes " turns the setting on, "TRUE" does not.
    if (!v || !valid_utf8(v)) return false;
    auto t = trim_unicode(v);
    return t == "1" || t == "true" || t == "yes";
}

std::string missing_filter_text(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
    return "Your ffmpeg build is missing the `" + joined +
           "` filter, which the renderer needs for the captions / title text on this project.\n"
           "\n"
           "Fix on Debian / Ubuntu:\n"
           "  sudo apt update\n"
           "  sudo apt install ffmpeg\n"
           "\n"
           "The desktop looks for ffmpeg in `VORN_FFMPEG`, then `binaries/ffmpeg` beside the program, then on "
           "your PATH \xE2\x80\x94 no env var needed once it's installed.\n"
           "\n"
           "To render now WITHOUT the text overlays, set `VORN_RENDER_SKIP_TEXT=1` and try again, or remove the "
           "text clips from the Text tab.";
}

}  // namespace vorn::render
