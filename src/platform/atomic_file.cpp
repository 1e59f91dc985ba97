#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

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

std::string random_hex(std::size_t digits) {
    unsigned char b[32];
    const std::size_t n = (digits + 1) / 2;
    if (RAND_bytes(b, static_cast<int>(n)) != 1)
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(std::rand());
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    s.resize(digits);
    return s;
}

int open_temp(const std::filesystem::path& temp, mode_t mode) {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

Result<Unit, WriteFailure> fail_and_remove(const std::filesystem::path& temp, WriteFailure failure) {
    ::unlink(temp.c_str());
    return Err{std::move(failure)};
}

// Whether `name` still names the file open as `fd`.
bool still_named(int fd, const std::filesystem::path& name) {
    struct stat open_st {
    }, named_st{};
    return ::fstat(fd, &open_st) == 0 && ::lstat(name.c_str(), &named_st) == 0 && open_st.st_dev == named_st.st_dev &&
           open_st.st_ino == named_st.st_ino;
}

}  // namespace

std::filesystem::path unique_temp_name(const std::filesystem::path& temp_prefix) {
    std::filesystem::path p = temp_prefix;
    p += random_hex(kTempRandomDigits) + ".tmp";
    return p;
}

Result<Unit, WriteFailure> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::filesystem::path prefix = path;
    prefix += ".";
    return write_file_atomic(path, prefix, bytes, mode);
}

Result<Unit, WriteFailure> write_file_atomic(const std::filesystem::path& path,
                                             const std::filesystem::path& temp_prefix, std::string_view bytes,
                                             mode_t mode, bool replace) {
    // A name already taken belongs to another writer (or was planted there): never remove it,
    // take another name. The lock goes on at once; a tidier that removed the fresh name before
    // the lock was on is noticed (the name no longer leads to this file) and another name taken.
    std::filesystem::path temp;
    int raw = -1;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = unique_temp_name(temp_prefix);
        raw = open_temp(temp, mode);
        if (raw < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        // Held by someone already (a tidier about to remove it): never wait, take another name.
        // A file system without locks still gets the write, only unguarded.
        const bool held_elsewhere = ::flock(raw, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!held_elsewhere && still_named(raw, temp)) break;
        ::close(raw);
        raw = -1;
        errno = EEXIST;
    }
    if (raw < 0) return Err{WriteFailure::os(errno)};
    Fd fd(raw);
    // The lock lives with the open file, so a second descriptor keeps it while the first is
    // closed (reporting a delayed write error) and until the rename is done.
    Fd held(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (held.get() < 0) return fail_and_remove(temp, WriteFailure::os(errno));

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_and_remove(temp, WriteFailure::os(errno));
        }
        if (n == 0) return fail_and_remove(temp, WriteFailure{0, "failed to write whole buffer"});
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail_and_remove(temp, WriteFailure::os(errno));
    if (fd.close() != 0) return fail_and_remove(temp, WriteFailure::os(errno));
    int moved = replace ? ::rename(temp.c_str(), path.c_str())
                        : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (moved != 0) return fail_and_remove(temp, WriteFailure::os(errno));
    held.close();

    // The rename itself is durable only once the folder is flushed.
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return Err{WriteFailure::os(errno)};
    Fd d(dfd);
    if (::fsync(d.get()) != 0 && errno != EINVAL && errno != EROFS) return Err{WriteFailure::os(errno)};
    return Unit{};
}

std::size_t remove_unheld_temporaries(const std::filesystem::path& folder,
                                      const std::function<bool(std::string_view name)>& matches) {
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    DIR* d = ::opendir(where.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name != "." && name != ".." && matches(name)) names.emplace_back(name);
    }
    ::closedir(d);
    std::size_t removed = 0;
    for (const auto& name : names) {
        const std::filesystem::path p = where / name;
        int raw = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (raw < 0) continue;
        Fd fd(raw);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Held: a writer is at work on it.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Renamed away or replaced since it was opened: not this file any more.
        if (!still_named(fd.get(), p)) continue;
        if (::unlink(p.c_str()) == 0) ++removed;
    }
    return removed;
}

Result<std::string, ReadFailure> read_file_limited(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // Non-blocking, so that a FIFO or a device put where a file was expected cannot hold the
    // caller (and every command queued behind it); only regular files are read.
    auto os = [](int code) { return Err{ReadFailure{ReadFailure::Kind::Os, code, os_error_text(code)}}; };
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (raw < 0) return os(errno);
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os(errno);
    if (S_ISDIR(st.st_mode)) return os(EISDIR);
    if (!S_ISREG(st.st_mode)) return Err{ReadFailure{ReadFailure::Kind::NotRegular, 0, "not a regular file"}};
    const auto too_large = Err{
        ReadFailure{ReadFailure::Kind::TooLarge, 0,
                    "the file is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB"}};
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large;
    std::string out;
    std::size_t used = 0;
    out.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == out.size()) {
            if (out.size() > max_bytes) return too_large;
            out.resize(out.size() * 2);
        }
        ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os(errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > max_bytes) return too_large;
    }
    out.resize(used);
    return out;
}

}  // namespace vorn::platform
