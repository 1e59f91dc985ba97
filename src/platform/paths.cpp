/*
 * Resolves the program's folders from environment variables, the XDG user-dirs file and /proc, and
 * creates the private data folder. Most lookups start from env, so blank variables count as unset.
 * ensure_data_dir chains data_dir and ensure_private_dir and passes on the first error.
 */
#include "platform/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace vorn::platform {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return std::nullopt;
    auto e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

std::optional<std::string> raw_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    if (!valid_utf8(s) || trim_unicode(s).empty()) return std::nullopt;
    return s;
}

static Result<fs::path> home() {
    auto h = env("HOME");
    if (!h) return err("HOME is not set");
    return fs::path(*h);
}

Result<fs::path> data_dir() {
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask; otherwise the folder would depend
    // on the current directory.
    if (auto x = env("XDG_DATA_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x) / kIdentifier;
    auto h = home();
    if (!h) return h;
    return *h / ".local" / "share" / kIdentifier;
}

Result<Unit> ensure_private_dir(const fs::path& dir) {
    std::error_code ec;
    // The error is dropped because mkdir below fails in turn and reports the reason. Parents get
    // default permissions, not 0700.
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) == 0) return Unit{};
    if (errno != EEXIST) return err(os_error_text(errno));
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this place is refused with ENOTDIR even
    // when it leads to a folder.
    if (::lstat(dir.c_str(), &st) != 0) return err(os_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return err(os_error_text(ENOTDIR));
    // Access is only taken away: 0755 becomes 0700 and 0550 becomes 0500. A folder owned by
    // another user is accepted unchanged.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
        return err(os_error_text(errno));
    return Unit{};
}

Result<fs::path> ensure_data_dir() {
    auto dir = data_dir();
    if (!dir) return dir;
    auto made = ensure_private_dir(dir.value());
    if (!made) return Err{std::move(made).error()};
    return dir;
}

Result<fs::path> documents_dir() {
    auto h = home();
    if (!h) return h;
    if (auto x = env("XDG_DOCUMENTS_DIR"); x && fs::path(*x).is_absolute()) return fs::path(*x);
    fs::path cfg = env("XDG_CONFIG_HOME").value_or((*h / ".config").string());
    std::ifstream in(fs::path(cfg) / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string k = "XDG_DOCUMENTS_DIR=\"";
        if (line.rfind(k, 0) != 0) continue;
        auto end = line.rfind('"');
        // Stops at an empty value, or when the only quote on the line is the opening one.
        if (end <= k.size()) break;
        std::string v = line.substr(k.size(), end - k.size());
        // With HOME as /home/ana, "$HOME/Docs" becomes /home/ana/Docs. A relative result, or one
        // equal to the home path, gives way to the default below.
        if (v.rfind("$HOME", 0) == 0) v = h->string() + v.substr(5);
        if (fs::path(v).is_absolute() && fs::path(v) != *h) return fs::path(v);
        break;
    }
    return *h / "Documents";
}

fs::path program_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

}  // namespace vorn::platform
