#pragma once
// The steps a render of several runs is planned in, over the film's facts and one record per
// run: partition into runs, photo preparation, a run's pictures, a run's sound, the film's sound
// and music, the join. Used by the plan's own files only.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "render/plan/plan.hpp"
#include "render/plan/parts.hpp"

namespace vorn::render {

// What every step reads of the whole film.
struct Film {
    const project::Project& project;
    const RenderPreset& preset;
    const std::map<std::string, std::string>& bed_paths;
    const PlanEnv& env;
    std::string dir;                      // the work folder, ending in '/' (or empty)
    std::vector<RenderSegment> segments;  // photos' `prepared` filled in as they are planned
    FrameLayout layout;
    double fps = 0;
    float length_s = 0;                        // the film's length
    std::vector<double> segment_start_s;       // where each segment starts in the film
    int encoder_threads = kRunEncoderThreads;  // of each run of clips
    // The start of every ffmpeg run.
    std::vector<std::string> header() const { return {"-y", "-hide_banner", "-loglevel", "warning"}; }
    std::int64_t sample_at(std::int64_t frame) const;
};

// One run of clips: the film's pieces it renders, the segments they read, and what the steps
// planned for it.
struct Run {
    std::size_t first_piece = 0, end_piece = 0;       // pieces [first_piece, end_piece)
    std::size_t first_segment = 0, last_segment = 0;  // segments [first_segment, last_segment]
    double cost = 0;                                  // its encoding work, to start the costliest first
    std::int64_t from_frame = 0, to_frame = 0;        // film frames [from_frame, to_frame)
    // Filled in by photo preparation: the runs making its photos and the files it reads.
    std::vector<std::size_t> after;
    std::vector<std::string> reads;
    std::string picture_file;  // its encoded pictures
    std::string list_entry;    // its entry in the join's list
    // Its sound: the run making it and its file, or silence of this many samples.
    std::size_t sound_pass = SIZE_MAX;
    std::string sound_file;
    long long silence_samples = 0;
};

// Where each segment starts in the film, in seconds (the sums of the track length).
std::vector<double> segment_starts_s(const std::vector<RenderSegment>& segs);
// The runs: as few as `chunk_clips` per run allow, cut where their work comes out about even.
std::vector<Run> partition_runs(const std::vector<RenderSegment>& segs, const FrameLayout& layout,
                                std::size_t chunk_clips);
// The order runs are planned and started in: the costliest first.
std::vector<std::size_t> start_order(const std::vector<Run>& runs);

// Photos new to the render, by how they are brought to the film's size: JPEGs sharing one
// decoder per JPEG reduction, the rest (in segment order) a few to a run.
struct PhotoGroups {
    std::map<int, std::vector<std::size_t>> shared;
    std::vector<std::size_t> single;
};
PhotoGroups group_photos(const std::vector<RenderSegment>& segs, const std::vector<std::size_t>& fresh,
                         const RenderPreset& preset);
// Each photo's prepared file and the run making it.
using PreparedPhotos = std::map<std::string, std::pair<std::string, std::size_t>>;
// The photos of segments [first, last] whose headers claim a decode of more than
// kShrinkAboveFrames frames and kShrinkAboveBytes, each made the film's picture (raw RGB in `dir`) by a photo tool run
// of its own, added to `out`: their segments' prepared files are filled in and each photo's file
// and run noted in `prepared`.
void plan_photo_shrinking(std::vector<RenderSegment>& segs, std::size_t first, std::size_t last,
                          const RenderPreset& preset, const std::string& dir, PreparedPhotos& prepared,
                          RenderPasses& out);
// The runs preparing the photos `run` shows first; fills in the segments' prepared files and
// the run's `after` and `reads`.
void plan_photo_preparation(Film& film, Run& run, PreparedPhotos& prepared, std::size_t& next_photo, RenderPasses& out);
// The run encoding `run`'s pictures, finished with text and the end fade, into its own file.
RenderPass run_picture_pass(const Film& film, Run& run, std::size_t index);
// The run making `run`'s sound, or none when it is silent (its length in samples noted).
std::optional<RenderPass> run_sound_pass(const Film& film, Run& run, std::size_t index);
// The film's sound: the runs' sound one after another, then the music.
RenderPass film_sound_pass(const Film& film, const std::vector<Run>& runs);
// The last run: pictures and sound copied into the output.
RenderPass join_pass(const Film& film, const std::string& list_path, const std::string& out_path);

}  // namespace vorn::render
