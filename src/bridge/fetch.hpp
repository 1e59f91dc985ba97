#pragma once
// An event's package from the backend, or the built-in demo package.
#include <chrono>
#include <string>

#include "bridge/error.hpp"
#include "bridge/records.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"

namespace vorn::bridge {

// The demo package for the (trimmed) id, with links issued at `now`.
BridgeManifest demo_manifest(const std::string& id, std::chrono::system_clock::time_point now);

// "demo" answers the built-in package without any request; any other id is asked of the backend
// with the access token (one refresh and resend after a 401).
Result<BridgeManifest, BridgeError> bridge_fetch_manifest(AppHandle& app, const std::string& event_id);

}  // namespace vorn::bridge
