// The render's checks of the files it reads, shared by the render's start and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/photo_header.hpp"
#include "project/records.hpp"
#include "render/job/job.hpp"
#include "render/render.hpp"
#include "platform/result.hpp"

namespace vorn::render::detail {

// One file the film reads, and how the user knows it.
struct Needed {
    std::string path;
    InputSource source;
};

// The bed namer in use (tests swap it).
BedNamer bed_namer();

// The files of the clips and photos that are in the film (a clip whose item has left the pool is not).
std::vector<Needed> clip_files(const project::Project& p);
InputSource music_source(const project::Project& p, const project::MusicClip& clip, const std::string& path);
// The user's own files and their own music, in the film's order.
std::vector<Needed> user_files(const project::Project& project);
// One sentence per file that can't be read, each file once, in the film's order.
std::vector<std::string> check_files(const std::vector<Needed>& files);
std::optional<std::string> missing_files_text(const std::vector<std::string>& lines);
Status<> check_user_files(const project::Project& project);
Status<> reconvert_heif_photos(const project::Project& project);
Status<> check_photo_sizes(const project::Project& project);

// Beyond this many pixels a frame a video's probe states is refused before the render decodes
// any; every decoder of a clip is given the same limit for the frames it meets later.
inline constexpr std::uint64_t kMaxVideoFramePixels = media::kMaxVideoFramePixels;
// The sentence refusing a video whose frames are `width` x `height`, naming it `shown_name`;
// none when they are within the limit.
std::optional<std::string> video_frame_refusal(const std::string& shown_name, std::uint64_t width,
                                               std::uint64_t height);
// The smallest frame size beyond the line that a decoder's words ("Picture size 12032x9000
// exceeds specified max pixel count …") say it refused; none when they say no such thing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> refused_frame_size(const std::string& lines);
// Every video of the film is weighed by the frame size its probe states.
Status<> check_video_frame_sizes(const project::Project& project);

}  // namespace vorn::render::detail
