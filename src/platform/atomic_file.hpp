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

// The temporary file is a uniquely named sibling of `path` ("x.vorn" → "x.vorn.<random>.tmp").
Result<Unit> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
// The same with the temporary file named after `temp_base`, a random part going before its last
// extension ("x.vorn.tmp" → "x.vorn.<random>.tmp"). Each write creates a name of its own (O_EXCL)
// and never removes a file it did not create, so writers in other threads or processes never
// share a temporary file or delete each other's: the last rename wins, and every write reported
// as done reached the target by its own rename. With `replace` false an existing target is never
// replaced: the rename fails with EEXIST ("File exists") and the temporary file is removed.
Result<Unit> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& temp_base,
                               std::string_view bytes, mode_t mode = 0644, bool replace = true);
// The unique temporary name formed from `temp_base` (one random part per call).
std::filesystem::path unique_temp_name(const std::filesystem::path& temp_base);

// Reads a whole regular file; refuses one larger than `max_bytes` before reading it, and anything
// that is not a regular file (a FIFO, a device, a folder) without waiting on it.
Result<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace vorn::platform
