#include "bridge/scan.hpp"

namespace vorn::bridge {

Result<BridgeManifest, BridgeError> bridge_scan_local_folder(const std::string& folder) {
    return Err{BridgeError::message("Not a directory: " + folder)};
}

}  // namespace vorn::bridge
