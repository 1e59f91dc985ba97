#pragma once
// Small copies of photos for the window (a tile for the media pool, a picture for the preview)
// and the photo tool that makes them and the film's large photos: libvips' shrink-on-load
// decoding in a child of its own, under the limits of every decode of a user's file.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/error.hpp"
#include "platform/result.hpp"

namespace vorn::media {

enum class PhotoCopy { Tile, Preview };
// The long side of each copy: a tile, and the preview's largest size on a 1920x1200 screen.
inline constexpr int kTileLongSide = 480;
inline constexpr int kPreviewLongSide = 1920;

// The photo tool's exit status for a picture its library reads no layout of (a TIFF of
// subsampled YCbCr) that ffmpeg's decoder reads.
inline constexpr int kPictureLayoutRefused = 3;

// The address-space limit of the photo tool: a thumbnail's (none in an AddressSanitizer build,
// whose shadow memory alone is terabytes).
std::optional<std::uint64_t> picture_tool_address_space();

// The photo tool's arguments for a copy of `source` at `out` fitting within `long_side` square
// (sRGB, PNG when the photo has transparency, else JPEG), or a film's picture: scaled to cover a
// `width` x `height` frame and cut to it about its centre, over black, raw 8-bit RGB.
std::vector<std::string> picture_fit_args(const std::string& source, const std::string& out, int long_side);
std::vector<std::string> picture_frame_args(const std::string& source, const std::string& out, std::uint32_t width,
                                            std::uint32_t height);
// The photo tool's arguments after which it becomes the ffmpeg run `program` `args` for a picture
// refused for its layout, in the same process and under the same limits.
void add_picture_layout_fallback(std::vector<std::string>& tool_args, const std::string& program,
                                 const std::vector<std::string>& args);

// The path of a photo's copy in the project's thumbnail folder: "<id>-tile.jpg" or
// "<id>-preview.jpg" (".png" for a photo with transparency), upright, made once, written
// through a temporary name and a rename, and made again when missing or older than the photo.
// The photo is weighed by its header first and refused by the user's name of it; the copy is
// made at one of the thumbnails' turns. Its failures name the photo as the user knows it.
Result<std::string, MediaError> photo_display_copy(const std::string& project_path, const std::string& media_id,
                                                   const std::string& source_path, PhotoCopy which);

// Command body: the preview-size copy of a photo; null for audio and video.
Result<std::optional<std::string>, MediaError> media_preview_picture(const std::string& project_path,
                                                                     const std::string& media_id,
                                                                     const std::string& source_path);

}  // namespace vorn::media
