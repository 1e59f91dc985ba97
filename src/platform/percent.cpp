#include "platform/percent.hpp"

namespace vorn::platform {

std::string percent_encode(std::string_view s, std::string_view also_keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || also_keep.find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    // "." and ".." are path steps that a client folds away ("/events/../x" is "/x"): as a name
    // they are sent with their dots encoded.
    if (out == "." || out == "..") return out == "." ? "%2E" : "%2E%2E";
    return out;
}

}  // namespace vorn::platform
