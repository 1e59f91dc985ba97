#pragma once
// Whole-file writes that never leave a half-written target: the bytes go to a temporary sibling
// (created afresh, never through a symbolic link), are flushed to disk, and replace the target in
// one rename; the folder is flushed after the rename. On any failure the temporary file is
// removed and the target is left as it was.
//
// Each temporary is locked (flock) by its writer from the moment it is created until it has been
// renamed away, so a temporary that nobody holds is what a writer left when it was killed, and
// remove_unheld_temporaries can clear it without touching a save in progress.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/process.hpp"  // os_error_text
#include "platform/result.hpp"

namespace vorn::platform {

// Why a write failed: the system's error number, kept beside its text so that no caller reads it
// back out of the words.
struct WriteFailure {
    int code = 0;      // the system's error number; 0 for a write that stopped short without one
    std::string text;  // "… (os error N)", "failed to write whole buffer"
    static WriteFailure os(int code) { return {code, os_error_text(code)}; }
};
inline const std::string& error_text(const WriteFailure& f) { return f.text; }

// The temporary file is a uniquely named sibling of `path` ("x.vorn" → "x.vorn.<random>.tmp").
Result<Unit, WriteFailure> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                             mode_t mode = 0644);
// The same with the temporary file named `temp_prefix` + 16 random hex digits + ".tmp"
// ("/e/.vorn-1a2b3c4d-" → "/e/.vorn-1a2b3c4d-<16 hex>.tmp"); the prefix names the folder too,
// which must be the target's. Each write creates a name of its own (O_EXCL) and never removes a
// file it did not create, so writers in other threads or processes never share a temporary file
// or delete each other's: the last rename wins, and every write reported as done reached the
// target by its own rename. With `replace` false an existing target is never replaced: the
// rename fails with EEXIST ("File exists") and the temporary file is removed.
Result<Unit, WriteFailure> write_file_atomic(const std::filesystem::path& path,
                                             const std::filesystem::path& temp_prefix, std::string_view bytes,
                                             mode_t mode = 0644, bool replace = true);
// The unique temporary name formed from `temp_prefix` (one random part per call).
std::filesystem::path unique_temp_name(const std::filesystem::path& temp_prefix);
// Digits of the random part of unique_temp_name.
inline constexpr std::size_t kTempRandomDigits = 16;

// Removes the regular files in `folder` whose names `matches` accepts and that no process holds
// locked (a writer that was killed); links, folders and locked files are left alone. Answers how
// many were removed. Failures are silent: this is tidying, never a reason to fail the caller.
std::size_t remove_unheld_temporaries(const std::filesystem::path& folder,
                                      const std::function<bool(std::string_view name)>& matches);

// Why a file could not be read: the system's error, or one of read_file_limited's refusals.
struct ReadFailure {
    enum class Kind { Os, NotRegular, TooLarge };
    Kind kind = Kind::Os;
    int code = 0;      // Os: the system's error number
    std::string text;  // "… (os error N)", "not a regular file", "the file is larger than N MiB"
};
inline const std::string& error_text(const ReadFailure& f) { return f.text; }

// Reads a whole regular file; refuses one larger than `max_bytes` before reading it, and anything
// that is not a regular file (a FIFO, a device, a folder) without waiting on it.
Result<std::string, ReadFailure> read_file_limited(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace vorn::platform
