#pragma once
// ffprobe's answer for a plain JPEG or PNG photo, read from the file's header in-process: a
// photo import then costs a few small reads instead of an ffprobe start-up and a decode.
#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace vorn::media {

// The output run_ffprobe would answer for the file, shaped as ffprobe writes it, or none when
// the header alone cannot settle that answer: other SOF kinds, animated PNG, truncated or odd
// headers, zero or oversized pictures (over kMaxPicturePixels), tiny files, other extensions,
// names that ffmpeg reads as patterns. Reads a bounded part of the file; never fails, never
// blocks on a special file.
std::optional<nlohmann::json> photo_header_probe(const std::filesystem::path& path);

// Beyond this many pixels a picture is refused unread: no camera makes one, and decoding what a
// hostile header claims would cost gigabytes.
inline constexpr std::uint64_t kMaxPicturePixels = 200'000'000;

struct ClaimedSize {
    std::uint32_t width = 0, height = 0;
    std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

// The picture size a PNG's IHDR or a JPEG's first frame header claims, read from the first
// bytes of the file whatever its name; none for other content or a header that does not parse.
std::optional<ClaimedSize> claimed_picture_size(const std::filesystem::path& path);

}  // namespace vorn::media
