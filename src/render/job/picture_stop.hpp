#pragma once
// Which clip a film's picture stopped at, so that a render that comes out short or without a
// picture names the clip the user would look at: by their file's name and the clip's in point.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project/records.hpp"

namespace vorn::render {

// The encoded pictures a run of clips makes: its file, where its frames start in the film and
// how long they last.
struct RunPicture {
    std::string file;
    std::uint64_t from_ms = 0, length_ms = 0;
};

// One clip of the film as the user knows it, and where it lies in the film.
struct ClipInFilm {
    std::string name;  // the user's file name
    std::uint64_t in_ms = 0;
    bool photo = false;
    std::uint64_t start_ms = 0, end_ms = 0;
};
// The clips of the video track that are in the film, in order.
std::vector<ClipInFilm> clips_in_film(const project::Project& p);

// The sentence naming the clip whose picture was due when the picture stopped `at_ms` into the
// film: the last clip to have started by then (a transition waits on the clip coming in). Empty
// when the film has no clips.
std::string picture_stop_sentence(const std::vector<ClipInFilm>& clips, std::uint64_t at_ms);

// Where a picture of `frames` frames at `fps` stops when it is more than two frames short of
// `expected_ms` (0 when it has none); none when it is whole.
std::optional<std::uint64_t> picture_stops_at_ms(std::uint64_t frames, std::uint64_t expected_ms, std::uint32_t fps);

}  // namespace vorn::render
