#pragma once
// The application context: built once from compiled-in values on the context thread, then handed
// to the window shell. It reads no file and writes nothing.
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "shell/assets.hpp"

namespace vorn::shell {

struct AppContext {
    std::string identifier;
    std::string product_name;
    std::string version;
    config::WindowConfig window;
    const EmbeddedAsset* assets = nullptr;
    std::size_t asset_count = 0;
    std::string website_url;
};

// Throws std::runtime_error when a built-in value is malformed (a broken build).
AppContext generate_app_context(const EmbeddedAsset* assets, std::size_t count);

}  // namespace vorn::shell
