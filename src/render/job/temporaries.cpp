// The render's own files: the work folder and what the runs read, and the sweep of what earlier
// renders left behind.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>

#include "render/job/parts.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// A hidden output of this program: ".<name>.rendering-<8 hex digits>" then an extension or
// ".parts". Answers the name up to the digits (what one render's files share), or nothing.
std::optional<std::string> temporary_group(const std::string& name) {
    static const std::string mark = ".rendering-";
    if (name.size() < 2 || name[0] != '.') return std::nullopt;
    auto at = name.rfind(mark);
    if (at == std::string::npos || at == 0) return std::nullopt;
    std::size_t tag = at + mark.size();
    if (name.size() < tag + 8) return std::nullopt;
    for (std::size_t i = tag; i < tag + 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return std::nullopt;
    std::string rest = name.substr(tag + 8);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() > 12) return std::nullopt;
        for (std::size_t i = 1; i < rest.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return std::nullopt;
    }
    return name.substr(0, tag + 8);
}

// Whether some process holds the lock of a render's hidden output.
bool locked_by_someone(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace

Status<> detail::write_files(const JobSetup& setup) {
    std::error_code ec;
    if (!setup.work_dir.empty()) {
        fs::create_directory(setup.work_dir, ec);
        if (ec) return err(output_write_error(ec.value(), setup.final_path));
    }
    for (const auto& [path, content] : setup.files) {
        errno = 0;
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << content;
        if (!f.flush()) return err(output_write_error(errno ? errno : EIO, setup.final_path));
    }
    return Unit{};
}

void remove_stale_temporaries(const fs::path& folder) {
    std::error_code ec;
    fs::path dir = folder.empty() ? fs::path(".") : folder;
    std::map<std::string, std::vector<fs::directory_entry>> groups;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        auto group = temporary_group(name);
        if (!group) continue;
        auto st = it->symlink_status(ec);
        if (ec) continue;
        bool parts = name.size() > 6 && name.compare(name.size() - 6, 6, ".parts") == 0;
        if ((parts && fs::is_directory(st)) || (!parts && fs::is_regular_file(st))) groups[*group].push_back(*it);
    }
    for (const auto& [group, entries] : groups) {
        bool live = false;
        for (const auto& e : entries)
            if (fs::is_regular_file(e.symlink_status(ec)) && locked_by_someone(e.path())) live = true;
        if (live) continue;
        for (const auto& e : entries) fs::remove_all(e.path(), ec);
    }
}

}  // namespace vorn::render
