#pragma once
// Catalog fonts for the page: the file the render's font search finds for a slug, so that the
// preview can draw text in the face the render will use.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace vorn::shell {

// Whether `slug` (blanks around it ignored, as the render does) is a plain catalog slug:
// 1 to 128 ASCII letters, digits, "-" and "_".
bool plain_font_slug(std::string_view slug);

// The absolute path of the font file the render uses for `slug`, none when the render would
// leave the font to fontconfig, or the refusal text for a slug that is not plain.
Result<std::optional<std::filesystem::path>> font_file_for_slug(std::string_view slug);

}  // namespace vorn::shell
