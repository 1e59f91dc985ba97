/*
 * Turns names and paths into text for messages, and asks the file system two questions: which
 * component blocks a path, and how long a name may be. The message builders quote through
 * quoted_name, which first makes the bytes valid UTF-8. Nothing here returns an error; when a
 * system call fails, the function answers with a fallback instead.
 */
#include "platform/file_words.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/utf8.hpp"

namespace vorn::platform {

namespace fs = std::filesystem;

std::string quoted_name(std::string_view name, std::size_t max_chars) {
    const std::string text = lossy_utf8(name);
    std::size_t i = 0, chars = 0;
    // Steps by whole code points, so the cut never splits one. Where nothing decodes (n is 0) the
    // index still moves one byte, so the loop ends.
    while (i < text.size() && chars < max_chars) {
        char32_t cp = 0;
        std::size_t n = utf8_decode(text, i, cp);
        i += n ? n : 1;
        ++chars;
    }
    if (i >= text.size()) return "“" + text + "”";
    return "“" + std::string(trim_unicode(std::string_view(text).substr(0, i))) + "…”";
}

std::string project_file_label(const fs::path& file) {
    std::string name = file.filename().string();
    if (name.empty()) name = file.string();
    // "x.vorn" becomes "x", while a file named just ".vorn" keeps its name rather than ending up
    // empty.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vorn") == 0) name.resize(name.size() - 5);
    return name;
}

std::string folder_text(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) {
        std::error_code ec;
        dir = fs::current_path(ec);
        if (ec) dir = ".";
    }
    return dir.string();
}

std::optional<fs::path> file_in_the_way(const fs::path& path) {
    fs::path so_far;
    for (const auto& part : path) {
        so_far /= part;
        struct stat st {};
        if (::stat(so_far.c_str(), &st) != 0) return std::nullopt;
        // stat follows links, so a link to a folder passes. A file that is the last component is
        // the path's own target and blocks nothing.
        if (!S_ISDIR(st.st_mode)) return so_far == path ? std::nullopt : std::optional<fs::path>(so_far);
    }
    return std::nullopt;
}

std::string file_in_the_way_text(const fs::path& blocker, std::string_view then) {
    std::string parent = blocker.parent_path().filename().string();
    // For a blocker directly under the root, the parent "/" has no file name, so its full text is
    // shown.
    if (parent.empty()) parent = blocker.parent_path().string();
    return quoted_name(blocker.filename().string()) + " in " + quoted_name(parent) +
           " is a file, not a folder — move it away and " + std::string(then);
}

std::size_t name_max_bytes(const fs::path& folder) {
    fs::path p = folder.empty() ? fs::path(".") : folder;
    // The nearest folder that exists answers for the file system.
    for (int i = 0; i < 64; ++i) {
        long n = ::pathconf(p.c_str(), _PC_NAME_MAX);
        if (n > 0) return static_cast<std::size_t>(n);
        if (!p.has_parent_path() || p.parent_path() == p) break;
        p = p.parent_path();
    }
    return 255;
}

}  // namespace vorn::platform
