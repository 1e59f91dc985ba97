#pragma once
// Thumbnails of media tiles and the hardware-encoder report.
#include <optional>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "media/error.hpp"
#include "platform/result.hpp"

namespace vorn::media {

// Letters and digits (Unicode) and "-" stay; every other character becomes "_".
std::string sanitize_thumb_name(const std::string& id);

// Thumbnails being made at once, each an ffmpeg or heif-convert run: the page asks for one a
// tile, and a folder of a thousand files must not start a thousand decoders. The others wait
// their turn.
inline constexpr unsigned kThumbsAtOnce = 4;

// Command body: null for audio, the source itself for a photo, else a JPEG in the project's
// thumbnail folder, made once.
Result<std::optional<std::string>, MediaError> media_generate_thumbnail(const std::string& project_path,
                                                                        const std::string& media_id,
                                                                        const std::string& source_path);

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
