// The encoder options of a run writing the finished film in one go.
#include "render/plan/parts.hpp"

namespace vorn::render {

using namespace detail;

void detail::add_encoder_options(std::vector<std::string>& args, const RenderPreset& preset) {
    args.insert(args.end(), {"-c:v", preset.video_codec});
    if (preset.video_bitrate_kbps) args.insert(args.end(), {"-b:v", u(*preset.video_bitrate_kbps) + "k"});
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-r", u(preset.fps)});
    args.insert(args.end(), {"-c:a", preset.audio_codec, "-b:a", u(preset.audio_bitrate_kbps) + "k"});
    args.insert(args.end(), {"-movflags", "+faststart", "-progress", "pipe:1"});
}

}  // namespace vorn::render
