/*
 * Copies the compiled-in settings into an AppContext and checks them before returning it, throwing
 * at the first one that fails.
 */
#include "shell/context.hpp"

#include <regex>
#include <stdexcept>

namespace vorn::shell {

AppContext generate_app_context(const EmbeddedAsset* assets, std::size_t count) {
    AppContext c;
    c.identifier = std::string(config::kIdentifier);
    c.product_name = std::string(config::kProductName);
    c.version = std::string(config::kVersion);
    c.window = config::kMainWindow;
    // Only the pointer is kept, so the table must outlive the context.
    c.assets = assets;
    c.asset_count = count;
    c.website_url = std::string(config::kWebsiteUrl);

    // The whole text has to match: "1.2.3" passes, "1.2" and "1.2.3-beta" throw.
    if (!std::regex_match(c.version, std::regex(R"(\d+\.\d+\.\d+)")))
        throw std::runtime_error("malformed version text \"" + c.version + "\"");
    if (c.window.min_width > c.window.width || c.window.min_height > c.window.height || c.window.min_width <= 0 ||
        c.window.min_height <= 0)
        throw std::runtime_error("malformed window size of window `" + std::string(c.window.label) + "`");
    if (c.website_url.rfind("https://", 0) != 0)
        throw std::runtime_error("the web-site address must be an https address");
    // Unpacks the page and drops the result, so a corrupt body fails here and not at the first
    // request.
    if (!table_bytes(assets, count, "/" + std::string(c.window.page)))
        throw std::runtime_error("the embedded page files hold no readable /" + std::string(c.window.page));
    return c;
}

}  // namespace vorn::shell
