#pragma once
// A folder on this machine read as an event package whose files are used where they lie.
#include <string>

#include "bridge/error.hpp"
#include "bridge/records.hpp"
#include "platform/result.hpp"

namespace vorn::bridge {

Result<BridgeManifest, BridgeError> bridge_scan_local_folder(const std::string& folder);

// The event id of a scanned folder: its last component, "local_event" for the root.
std::string scan_event_id(const std::string& folder);

}  // namespace vorn::bridge
