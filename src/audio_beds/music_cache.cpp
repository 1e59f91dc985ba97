#include "audio_beds/music_cache.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "audio_beds/catalog.hpp"
#include "audio_beds/text.hpp"
#include "platform/paths.hpp"

namespace vorn::audio_beds {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtensions[] = {"m4a", "wav", "mp3", "ogg", "flac"};
constexpr std::size_t kMaxFileName = 255;

bool is_canonical_u32(std::string_view s) {
    if (s.empty() || s.size() > 10) return false;
    if (s.size() > 1 && s[0] == '0') return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v <= 0xFFFFFFFFull;
}

}  // namespace

Result<fs::path> music_cache_dir() {
    // Used exactly as set (surrounding blanks included) unless it is blank.
    if (const char* raw = std::getenv("VORN_MUSIC_CACHE"); raw && !trim_unicode(raw).empty())
        return fs::path(raw);
    auto data = platform::data_dir();
    if (!data) return err("Could not resolve music cache directory");
    return *data / "music";
}

std::string extension_for_mime(std::string_view mime_type) {
    auto semi = mime_type.find(';');
    std::string_view t = trim_unicode(semi == std::string_view::npos ? mime_type : mime_type.substr(0, semi));
    if (t == "audio/mp4" || t == "audio/aac" || t == "audio/x-m4a") return "m4a";
    if (t == "audio/wav" || t == "audio/wave" || t == "audio/x-wav") return "wav";
    if (t == "audio/mp3" || t == "audio/mpeg") return "mp3";
    if (t == "audio/ogg") return "ogg";
    if (t == "audio/flac" || t == "audio/x-flac") return "flac";
    return "m4a";
}

std::optional<std::string> file_name_component(std::string_view id) {
    if (id.empty()) return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size());
    for (unsigned char c : id) {
        if (c == '/' || c == '\\' || c == ':' || c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Result<std::string> cache_file_name(const AudioBedDetail& d) {
    auto component = file_name_component(d.id);
    if (!component) return err("The backend answered a bed without an id; it can't be cached.");
    std::string name = *component + "." + std::to_string(d.version) + "." + extension_for_mime(d.mime_type);
    // Room for the ".part" of the download too.
    if (name.size() + 5 > kMaxFileName)
        return err("The bed id \"" + d.id + "\" is too long to be used as a file name.");
    return name;
}

bool is_bed_cache_name(std::string_view name, std::string_view component) {
    if (name.size() <= component.size() + 1 || name.substr(0, component.size()) != component ||
        name[component.size()] != '.')
        return false;
    std::string_view rest = name.substr(component.size() + 1);
    auto dot = rest.find('.');
    if (dot == std::string_view::npos || !is_canonical_u32(rest.substr(0, dot))) return false;
    std::string_view ext = rest.substr(dot + 1);
    if (ext.size() > 5 && ext.substr(ext.size() - 5) == ".part") ext = ext.substr(0, ext.size() - 5);
    for (const char* known : kExtensions)
        if (ext == known) return true;
    return false;
}

}  // namespace vorn::audio_beds
