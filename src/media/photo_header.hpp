#pragma once
// ffprobe's answer for a plain JPEG or PNG photo, read from the file's header in-process: a
// photo import then costs a few small reads instead of an ffprobe start-up and a decode.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// Beyond this many pixels a video frame is refused: 8K (7680x4320, 8192x4320 DCI) and 360-degree
// footage stay well within it, and the decoder's frames in flight at that size already fill much
// of the render's memory budget. Every decoder of a user's video is given it, so a stream whose
// picture grows mid-file is stopped at the first frame beyond it.
inline constexpr std::uint64_t kMaxVideoFramePixels = 8192ull * 8192ull;
// What a decoder says when a frame is beyond the limit it was given.
inline constexpr const char* kPixelLimitWords = "exceeds specified max pixel count";

// Beyond this many bytes of decoded samples (width x height x channels x bytes per sample) a
// picture is refused unread too: 200 megapixels of 8-bit colour, 75 of 16-bit colour with
// alpha. Every child that decodes a picture the import took fits it in its memory limit.
inline constexpr std::uint64_t kMaxPictureDecodeBytes = 600'000'000;

struct ClaimedSize {
    std::uint32_t width = 0, height = 0;
    unsigned channels = 3;          // as decoded: a palette counts as colour
    unsigned bytes_per_sample = 1;  // 2 for samples of more than 8 bits
    bool tiff = false;              // read from a TIFF directory
    bool packed = false;            // coded so tightly that a tiny file may hold it (HEIF)
    std::uint64_t pixels() const { return std::uint64_t{width} * height; }
    std::uint64_t decode_bytes() const { return pixels() * channels * bytes_per_sample; }
};

// The picture size a PNG's IHDR, a JPEG's first frame header, a TIFF's (or BigTIFF's) first
// directory, a HEIF's largest 'ispe' property, a BMP's info header or a WebP's canvas (its
// "VP8 ", "VP8L" or "VP8X" chunk) claims, read from a bounded part of the file whatever its name;
// none for other content or a header that does not parse.
std::optional<ClaimedSize> claimed_picture_size(const std::filesystem::path& path);

// The most pixels taken of a picture laid out as `c` (its channels and sample size).
std::uint64_t picture_pixel_limit(const ClaimedSize& c);
bool within_picture_budget(const ClaimedSize& c);

// The sentence refusing a picture beyond the budget, naming it `shown_name`: "pano.jpg is 250
// megapixels; pictures up to 200 megapixels are taken — import a smaller copy", or, for a
// header claiming more than its few bytes could ever hold, "<name> claims a picture too large
// to read". None when the file claims no picture or one within the budget.
std::optional<std::string> picture_budget_refusal(const std::filesystem::path& path, const std::string& shown_name);
// The same sentence without the name it begins with: "is 250 megapixels; …", "claims a picture
// too large to read".
std::optional<std::string> picture_budget_reason(const std::filesystem::path& path);
inline constexpr const char* kClaimsTooLarge = "claims a picture too large to read";

// Whether the file's header claims more than two thousand bytes of decoded samples for each byte
// of the file, more than deflate or a JPEG's coding ever packs: a bomb, or a file cut short. No
// lenient decoder (ffmpeg's) is given such a picture in the photo tool's place.
bool claims_more_than_it_holds(const std::filesystem::path& path);

// The turn a viewer gives a JPEG by its EXIF orientation, in the probe's `rotation` sense (90: a
// quarter turn clockwise, so width and height trade places); none when it stands as stored.
// ffprobe reports no rotation for it, yet ffmpeg and the page both turn the picture.
std::optional<std::int32_t> photo_display_rotation(const std::filesystem::path& path);

}  // namespace vorn::media
