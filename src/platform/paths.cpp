#include "platform/paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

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
    if (auto x = env("XDG_DATA_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x) / kIdentifier;
    auto h = home();
    if (!h) return h;
    return *h / ".local" / "share" / kIdentifier;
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
        if (end <= k.size()) break;
        std::string v = line.substr(k.size(), end - k.size());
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
