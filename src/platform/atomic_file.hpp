#pragma once
// Whole-file writes that never leave a half-written target: the bytes go to a temporary sibling
// (created afresh, never through a symbolic link), are flushed to disk, and replace the target in
// one rename; the folder is flushed after the rename. On any failure the temporary file is
// removed and the target is left as it was.
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/process.hpp"  // os_error_text
#include "platform/result.hpp"

namespace vorn::platform {

// The temporary file is a uniquely named sibling of `path`.
Result<Unit> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
// The same through a caller-chosen temporary path (a stale file or link left there by an earlier
// run is removed first). With `replace` false an existing target is never replaced: the rename
// fails with EEXIST ("File exists") and the temporary file is removed.
Result<Unit> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& temp,
                               std::string_view bytes, mode_t mode = 0644, bool replace = true);

// Reads a whole regular file; refuses one larger than `max_bytes` before reading it, and anything
// that is not a regular file (a FIFO, a device, a folder) without waiting on it.
Result<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace vorn::platform
