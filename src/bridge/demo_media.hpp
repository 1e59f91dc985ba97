#pragma once
// Stand-in media for the items of a simulated package: a colour card with a quiet tone for a
// video, a card photo for a photo, a tone for audio. Each says what it stands for, so the demo
// project previews and exports like a real one.
#include <filesystem>

#include "bridge/error.hpp"
#include "bridge/records.hpp"
#include "platform/result.hpp"

namespace vorn::bridge {

// Writes the stand-in for `asset` (its kind and duration) at `target`, which must not exist yet;
// nothing is left there on failure.
Result<Unit, BridgeError> write_demo_media(const BridgeManifestAsset& asset, const std::filesystem::path& target,
                                           bool is_bed);

}  // namespace vorn::bridge
