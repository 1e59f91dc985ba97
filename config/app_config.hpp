#pragma once
// The application's built-in identity and window, compiled into the program.
#include <cstdint>
#include <string_view>

namespace vorn::config {

inline constexpr std::string_view kProductName = "Vorn Studio";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.vornstudio.desktop";
inline constexpr std::string_view kPackageName = "vorn-studio";
inline constexpr std::string_view kDescription =
    "Vorn Studio - the local-rendering companion of the Vorn Studio mobile event-day app";

// The maker's web site, opened by the menu's web-site item.
inline constexpr std::string_view kWebsiteUrl = "https://vornstudio.com";

struct WindowConfig {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    int width, height;
    int min_width, min_height;
    // What the window and the web view show before the page paints (the page's own background).
    std::uint8_t bg_r, bg_g, bg_b, bg_a;
};

inline constexpr WindowConfig kMainWindow{"main", "index.html", "Vorn Studio", 1440, 900, 1100, 700,
                                          0x0a, 0x0a, 0x0c, 0xff};

// The app origin: a custom scheme served from the embedded page files.
inline constexpr std::string_view kAppScheme = "vorn";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "vorn://app";

}  // namespace vorn::config
