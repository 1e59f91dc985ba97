/*
 * Works out names beside a project, keeps plain path arguments from looking like options, and
 * picks a program's name from the environment.
 */
#include "media/run.hpp"

#include <cstdlib>

#include "platform/utf8.hpp"

namespace vorn::media {

std::optional<std::filesystem::path> beside_project(const std::filesystem::path& project, std::string_view suffix) {
    std::string s = project.string();
    // Trailing separators and "." components name the same file; a path of separators only is the root.
    for (;;) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        // Each turn may expose more to strip: "/a/b.vorn/./" loses its slash, then "/.", and ends
        // as "/a/b.vorn".
        if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0)
            s.resize(s.size() - 2);
        else
            break;
    }
    if (s.empty() || s == "/") return std::nullopt;
    auto slash = s.rfind('/');
    std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    // For "/b.vorn" the slash is at 0 and one character is kept, so the parent is "/" and not
    // empty.
    std::string parent = slash == std::string::npos ? std::string() : s.substr(0, slash == 0 ? 1 : slash);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    std::string stem = platform::lossy_utf8(std::filesystem::path(last).stem().string());
    std::string name = stem + std::string(suffix);
    if (parent.empty()) return std::filesystem::path(name);
    return std::filesystem::path(parent) / name;
}

std::string plain_arg(const std::filesystem::path& p) {
    std::string s = p.string();
    // Only the first character matters: "a/-x" passes unchanged.
    if (!s.empty() && s[0] == '-') return "./" + s;
    return s;
}

std::string program_from_env(const char* var, const std::string& fallback) {
    const char* v = std::getenv(var);
    if (v && platform::valid_utf8(v)) return v;
    return fallback;
}

}  // namespace vorn::media
