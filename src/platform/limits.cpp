/*
 * Lifts the soft limit on descriptors to the hard one, which needs no privilege; equal limits
 * count as success.
 */
#include "platform/limits.hpp"

#include <sys/resource.h>

namespace vorn::platform {

bool raise_open_file_limit() {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    if (lim.rlim_cur == lim.rlim_max) return true;
    lim.rlim_cur = lim.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

}  // namespace vorn::platform
