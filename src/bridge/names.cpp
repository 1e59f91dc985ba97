/*
 * Turns outside text into names that can be used on disk. Project names have their characters
 * replaced, item names are reduced to their last path part, and long names are cut while the
 * extension is kept where it fits. In a pull, final_component, fit_name and numbered_name work in
 * that order, and the cut has to leave room for the number added afterwards.
 */
#include "bridge/names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/paths.hpp"

namespace vorn::bridge {

namespace {

bool kept(UChar32 c) {
    if (c == '-' || c == ' ') return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto t = u_charType(c);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Where the extension begins ("a.tar.gz" -> ".gz"); npos for none or a leading dot only.
std::size_t extension_start(std::string_view name) {
    auto dot = name.rfind('.');
    // A dot in first place marks a hidden file such as ".profile", not an extension.
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

// The longest prefix of at most `n` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t n) {
    // This return also keeps s[n] in range below. For "aé" (3 bytes) and n = 2, s[2] is a
    // continuation byte, so the cut moves back to 1 and gives "a".
    if (n >= s.size()) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace

std::string sanitize_bridge_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto len = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < len) {
        std::int32_t start = i;
        UChar32 c;
        // Moves i past the character and makes c negative for a malformed sequence, which then
        // becomes a single "_".
        U8_NEXT(s, i, len, c);
        if (c >= 0 && kept(c))
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            out += '_';
    }
    return out;
}

std::string single_component(std::string_view name) {
    // These two hold no separator, so the loop below would let them through.
    if (name == "." || name == "..") return "_";
    std::string out(name);
    for (char& c : out)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return out;
}

Result<std::string, BridgeError> bridge_default_project_dir(const std::string& project_name) {
    auto docs = platform::documents_dir();
    if (!docs) return Err{BridgeError::message("no documents dir: " + docs.error())};
    std::filesystem::path dir = docs.value() / "Vorn Studio";
    // Appending an absolute path would replace the folder; with every "/" turned into "_" the name
    // stays beneath it.
    if (!project_name.empty()) dir /= single_component(project_name);
    return dir.string();
}

std::optional<std::string> final_component(std::string_view text) {
    auto cut = text.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

std::string fit_name(std::string_view name, std::size_t reserve, std::size_t limit) {
    if (name.size() + reserve <= limit) return std::string(name);
    // Avoids unsigned wrap-around when the reserve exceeds the limit. The pull's reserve of 29
    // leaves 226 of 255 bytes.
    std::size_t room = limit > reserve ? limit - reserve : 0;
    auto ext = extension_start(name);
    std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
    std::string_view stem = name.substr(0, name.size() - extension.size());
    // The extra 1 asks for at least one byte of stem beside the extension. With room 226, a long
    // ".mov" name keeps up to 222 bytes of stem.
    if (extension.size() + 1 > room) return std::string(utf8_prefix(stem.empty() ? name : stem, room));
    return std::string(utf8_prefix(stem, room - extension.size())) + std::string(extension);
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n <= 1) return std::string(name);
    auto ext = extension_start(name);
    std::string suffix = " (" + std::to_string(n) + ")";
    if (ext == std::string_view::npos) return std::string(name) + suffix;
    return std::string(name.substr(0, ext)) + suffix + std::string(name.substr(ext));
}

}  // namespace vorn::bridge
