// The claim on the hidden output: created locked, so that a later render can tell it from the
// leftovers of a render that died.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "render/job/parts.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using namespace detail;

// Creates the hidden output and locks it for the life of the render, so that a later render
// into the same folder can tell it from the leftovers of a render that died. The file appears
// already locked where the file system allows it. Best effort: without it ffmpeg still creates
// the file (and reports why it can't).
int detail::claim_output(const fs::path& temp) {
    std::string dir = temp.parent_path().empty() ? std::string(".") : temp.parent_path().string();
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return fd;
        ::close(fd);
    }
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

void detail::release_claim(Job& job) {
    if (job.claim_fd >= 0) ::close(job.claim_fd);
    job.claim_fd = -1;
}

}  // namespace vorn::render
