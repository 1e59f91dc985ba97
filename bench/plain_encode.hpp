#pragma once
// The yardstick of the render benchmarks: a plain encode with the encoder options of the 1080p
// preset, of a test picture and tone or of a finished film, so that every benchmark measures a
// render against the same thing.
#include <string>
#include <vector>

namespace vorn::bench {

// The encoder options of a plain 1080p encode at the given rates.
inline std::vector<std::string> plain_encoder_options(const std::string& video_rate = "8000k",
                                                      const std::string& audio_rate = "192k") {
    return {"-c:v", "libx264", "-b:v", video_rate, "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", audio_rate};
}

// ffmpeg's arguments for `seconds` of 1920x1080 test picture at 30 fps with a tone, encoded into `out`.
inline std::vector<std::string> plain_1080p_encode(const std::string& seconds, const std::string& out,
                                                   const std::string& video_rate = "8000k",
                                                   const std::string& audio_rate = "192k") {
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y"};
    for (const auto& source : {"testsrc2=s=1920x1080:r=30:d=" + seconds, "sine=d=" + seconds})
        a.insert(a.end(), {"-f", "lavfi", "-i", source});
    for (auto& o : plain_encoder_options(video_rate, audio_rate)) a.push_back(std::move(o));
    a.push_back(out);
    return a;
}

// ffmpeg's arguments encoding the film `in` again the same way into `out`: the floor of any render.
inline std::vector<std::string> plain_reencode(const std::string& in, const std::string& out,
                                               const std::string& video_rate = "8000k",
                                               const std::string& audio_rate = "192k") {
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y", "-i", in};
    for (auto& o : plain_encoder_options(video_rate, audio_rate)) a.push_back(std::move(o));
    a.push_back(out);
    return a;
}

}  // namespace vorn::bench
