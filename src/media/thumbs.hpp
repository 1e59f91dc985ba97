#pragma once
// Thumbnails of media tiles and the hardware-encoder report.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "media/error.hpp"
#include "platform/result.hpp"

namespace vorn::media {

// Letters and digits (Unicode) and "-" stay; every other character becomes "_".
std::string sanitize_thumb_name(const std::string& id);

// The source's name as the user knows it: without the "-<8 hex of the id>" the import gave its copy.
std::string shown_source_name(const std::string& source, const std::string& media_id);

// Thumbnails being made at once, each an ffmpeg or heif-convert run: the page asks for one a
// tile, and a folder of a thousand files must not start a thousand decoders. The others wait
// their turn.
inline constexpr unsigned kThumbsAtOnce = 4;

// One of those turns, held while it lives: a photo's display copy waits for one too.
class ThumbTurn {
public:
    ThumbTurn();
    ~ThumbTurn();
    ThumbTurn(const ThumbTurn&) = delete;
    ThumbTurn& operator=(const ThumbTurn&) = delete;
};

// A JPEG copy of a picture at `out` within `long_side` square, by the thumbnail's ffmpeg under its
// limits (the caller holds a turn): for the few pictures the photo tool can't read (TIFF of
// subsampled YCbCr). False when ffmpeg failed or wrote nothing.
Result<bool, MediaError> ffmpeg_picture_copy(const std::string& source, const std::string& out, int long_side);

// Command body: null for audio, a photo's tile copy (photo_tile_copy), else a JPEG in the
// project's thumbnail folder, made once.
Result<std::optional<std::string>, MediaError> media_generate_thumbnail(const std::string& project_path,
                                                                        const std::string& media_id,
                                                                        const std::string& source_path);

// Where a decode must start for the picture `at_ms` into a file (as ffmpeg's -ss counts): at or
// before the keyframe before it. None: ffmpeg's own seek serves.
using OpeningFinder = std::function<std::uint64_t(const std::string& path, std::uint64_t at_ms)>;

// Command body: the frame of a video file that starts `at_ms` into it (the millisecond rounded
// down; the first frame from a millisecond before), as a JPEG in the project's thumbnail folder,
// made once per time. For the moments the window's player cannot seek to.
Result<std::string, MediaError> media_still_frame(const std::string& project_path, const std::string& media_id,
                                                  const std::string& source_path, std::uint64_t at_ms,
                                                  const OpeningFinder& opening = {});

struct HwAccelReport {
    std::string platform;
    std::string preferred_encoder;
    std::vector<std::string> available;
    std::optional<std::string> gpu_name;
};
void write_json(json::Writer& w, const HwAccelReport& r);

// Command body: the encoder families whose trial encode works here, then "software". Worked out
// once per process.
HwAccelReport platform_hwaccel();
// The same detection run afresh (tests).
std::vector<std::string> detect_hw_encoders();

}  // namespace vorn::media
