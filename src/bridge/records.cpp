/*
 * Reads a pull request from parsed JSON through its field table.
 */
#include "bridge/records.hpp"

namespace vorn::bridge {

Result<BridgePullRequest> read_bridge_pull_request_argument(const nlohmann::json& v) {
    return json::from_value<BridgePullRequest>(v);
}

}  // namespace vorn::bridge
