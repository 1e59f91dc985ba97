#pragma once
// The values new clips, titles and projects start from, written once for every module of the core
// (the project settings, the import, the automatic builder and the event bridge).
#include <cstdint>
#include <optional>
#include <string>

#include "project/records.hpp"

namespace vorn::project {

// The join into every clip after the first.
inline constexpr const char* kJoinTransition = "crossfade";
// How long a photo shows: its `duration_ms` at import and the project's still length.
inline constexpr std::uint64_t kPhotoMs = 2500;
// A music bed's fades when its clip names none: what the render applies, what a pulled event's bed
// is written with and what the page's music panel shows.
inline constexpr std::uint64_t kMusicFadeInMs = 1500;
inline constexpr std::uint64_t kMusicFadeOutMs = 2000;
// The face of a title card that names none of its own.
inline constexpr const char* kTitleFontSlug = "playfair-display";

}  // namespace vorn::project
