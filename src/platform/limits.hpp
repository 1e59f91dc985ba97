#pragma once
// Process resource limits.

namespace vorn::platform {

// Raises the soft limit of open files to the hard limit, so that a burst of connections or files
// cannot starve saves at the usual desktop default of 1024. False when the limit cannot be read
// or set (the old one stays).
bool raise_open_file_limit();

}  // namespace vorn::platform
