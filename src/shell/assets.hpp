#pragma once
// The embedded page files: key (path with a leading "/") -> brotli-compressed body.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::shell {

struct EmbeddedAsset {
    const char* key;
    const unsigned char* body;
    std::size_t size;
};

// The generated table (built from the page's dist folder).
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetsCount;
// The window icons (config/icons), stored the same way.
extern const EmbeddedAsset kIconAssets[];
extern const std::size_t kIconAssetsCount;

std::optional<std::string> table_bytes(const EmbeddedAsset* table, std::size_t count, std::string_view key);
// The decompressed page file of `key`, or none when absent or when its body does not decompress.
std::optional<std::string> asset_bytes(std::string_view key);

struct ServedPage {
    std::string body;
    std::string content_type;
};
// What a request for `path` of the app origin answers: the file, or the entry page for "/", the
// empty path, unknown paths and bodies that fail to decompress. None only when the entry page
// itself cannot be served.
std::optional<ServedPage> serve_app_path(std::string_view path);

std::string page_content_type(std::string_view key);

}  // namespace vorn::shell
