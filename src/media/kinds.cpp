#include "media/kinds.hpp"

#include <array>

#include "platform/utf8.hpp"

namespace vorn::media {

namespace {

struct KindRow {
    std::string_view kind;
    std::array<std::string_view, 8> exts;
};

constexpr std::array<KindRow, 3> kRows = {{
    {kVideo, {"mp4", "mov", "mkv", "m4v", "avi", "mts", "webm", "m2ts"}},
    {kPhoto, {"jpg", "png", "tif", "jpeg", "heic", "heif", "tiff", "webp"}},
    {kAudio, {"wav", "mp3", "m4a", "aac", "ogg", "flac", "", ""}},
}};

// Lower-cases for comparison with the ASCII lists above. Of all characters outside ASCII, only
// KELVIN SIGN has a full lower-case mapping that is pure ASCII ("k"); any other one can never
// match a list entry, so it is kept as it is.
std::string fold_for_lists(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0xE2 && s.substr(i, 3) == "\xE2\x84\xAA") {
            out += 'k';
            i += 2;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> media_kind_for_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = fold_for_lists(platform::lossy_utf8(std::string_view(name).substr(dot + 1)));
    if (ext.empty()) return std::nullopt;
    for (const auto& row : kRows)
        for (auto e : row.exts)
            if (!e.empty() && e == ext) return std::string(row.kind);
    return std::nullopt;
}

}  // namespace vorn::media
