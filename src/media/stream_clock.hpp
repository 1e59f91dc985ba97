#pragma once
// Where a transport stream's own clock starts: its first program clock reference (PCR). Players
// that count a stream from its PCR (the window's) stand that far from ffmpeg, which counts from
// the first timestamp of its streams.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "project/records.hpp"

namespace vorn::media {

// The first PCR in seconds, read from the file's first packets (188-byte packets, or 192-byte
// ones with a 4-byte time code as .m2ts has); none when the bytes are no transport stream or no
// PCR comes within the first few megabytes.
std::optional<double> first_clock_reference(const std::filesystem::path& path);

// The same over bytes already read.
std::optional<double> first_clock_reference(std::string_view bytes);

// Records made before the import kept a transport stream's clock (and, older still, its start
// time) get them from their file, so the window's player stands where the render does. An item
// whose file is gone or holds no PCR stays as it is. Answers how many items were filled.
std::size_t fill_stream_clocks(std::vector<project::MediaPoolItem>& pool);

}  // namespace vorn::media
