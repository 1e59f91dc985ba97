#pragma once
// A folder on this machine read as an event package whose files are used where they lie.
#include <string>
#include <vector>

#include "bridge/error.hpp"
#include "bridge/records.hpp"
#include "platform/result.hpp"

namespace vorn::bridge {

Result<BridgeManifest, BridgeError> bridge_scan_local_folder(const std::string& folder);

// The event id of a scanned folder: its last component, "local_event" for the root.
std::string scan_event_id(const std::string& folder);

// The refusal of a folder whose every media file was skipped: "Nothing in “Party” can be
// imported — 3 skipped (no picture or not media): a.mp4, b.jpg, c.mov. (No supported media files
// found in that folder.)". The first five are named.
std::string nothing_readable_text(const std::string& folder_name, const std::vector<std::string>& skipped);

}  // namespace vorn::bridge
