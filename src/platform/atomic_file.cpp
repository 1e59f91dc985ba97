#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <openssl/rand.h>

namespace vorn::platform {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the failure (a delayed write error may surface here).
    int close() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

std::string random_suffix() {
    unsigned char b[6];
    if (RAND_bytes(b, sizeof b) != 1)
        for (auto& x : b) x = static_cast<unsigned char>(std::rand());
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

int open_temp(const std::filesystem::path& temp, mode_t mode) {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

Result<Unit> fail_and_remove(const std::filesystem::path& temp, std::string text) {
    ::unlink(temp.c_str());
    return err(std::move(text));
}

}  // namespace

std::filesystem::path unique_temp_name(const std::filesystem::path& temp_base) {
    std::string name = temp_base.filename().string();
    const auto dot = name.rfind('.');
    const std::string part = "." + random_suffix();
    if (dot == std::string::npos || dot == 0)
        name += part;
    else
        name.insert(dot, part);
    return temp_base.parent_path() / name;
}

Result<Unit> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::filesystem::path base = path;
    base += ".tmp";
    return write_file_atomic(path, base, bytes, mode);
}

Result<Unit> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& temp_base,
                               std::string_view bytes, mode_t mode, bool replace) {
    // A name already taken belongs to another writer (or was planted there): never remove it,
    // take another name.
    std::filesystem::path temp;
    int raw = -1;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = unique_temp_name(temp_base);
        raw = open_temp(temp, mode);
        if (raw >= 0 || errno != EEXIST) break;
    }
    if (raw < 0) return err(os_error_text(errno));
    Fd fd(raw);

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_and_remove(temp, os_error_text(errno));
        }
        if (n == 0) return fail_and_remove(temp, "failed to write whole buffer");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail_and_remove(temp, os_error_text(errno));
    if (fd.close() != 0) return fail_and_remove(temp, os_error_text(errno));
    int moved = replace ? ::rename(temp.c_str(), path.c_str())
                        : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (moved != 0) return fail_and_remove(temp, os_error_text(errno));

    // The rename itself is durable only once the folder is flushed.
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return err(os_error_text(errno));
    Fd d(dfd);
    if (::fsync(d.get()) != 0 && errno != EINVAL && errno != EROFS) return err(os_error_text(errno));
    return Unit{};
}

Result<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // Non-blocking, so that a FIFO or a device put where a file was expected cannot hold the
    // caller (and every command queued behind it); only regular files are read.
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (raw < 0) return err(os_error_text(errno));
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
    if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return err("not a regular file");
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_bytes)
        return err("the file is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB");
    const std::string too_large = "the file is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB";
    std::string out;
    std::size_t used = 0;
    out.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == out.size()) {
            if (out.size() > max_bytes) return err(too_large);
            out.resize(out.size() * 2);
        }
        ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(os_error_text(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > max_bytes) return err(too_large);
    }
    out.resize(used);
    return out;
}

}  // namespace vorn::platform
