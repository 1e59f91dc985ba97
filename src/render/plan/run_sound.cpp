// The sound of a run's frames, from its segments' sources (the same joins as one run's, from the
// first segment's start, cut to the run's frames): a short run of its own beside the pictures,
// with few inputs open. A run without any sound source is silence of its length, made inside
// the film's sound run.
#include <algorithm>

#include "render/plan/steps.hpp"

namespace vorn::render {

using namespace detail;

std::optional<RenderPass> run_sound_pass(const Film& film, Run& run, std::size_t index) {
    const auto& segs = film.segments;
    std::vector<RenderSegment> own(segs.begin() + static_cast<std::ptrdiff_t>(run.first_segment),
                                   segs.begin() + static_cast<std::ptrdiff_t>(run.last_segment + 1));
    auto args = film.header();
    std::vector<std::size_t> audio_input(own.size(), 0);
    std::size_t inputs = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const auto& s = own[i];
        if (s.is_still || s.mute || !s.has_audio) continue;
        audio_input[i] = inputs++;
        if (s.start_s > 0) args.insert(args.end(), {"-ss", three_decimals(s.start_s)});
        args.insert(args.end(), {"-t", three_decimals(s.duration_s), "-vn", "-i", "file:" + s.path});
    }
    const long long samples = film.sample_at(run.to_frame) - film.sample_at(run.from_frame);
    if (inputs == 0) {
        run.silence_samples = samples;
        return std::nullopt;
    }
    auto audio = audio_graph(own, audio_input, false);
    long long skip = std::llround(
        (static_cast<double>(run.from_frame) / film.fps - film.segment_start_s[run.first_segment]) * 48000.0);
    skip = std::max(skip, 0LL);
    long long stop = skip + samples;
    audio.parts.push_back("[" + audio.label + "]aresample=48000,apad=whole_len=" + std::to_string(stop) +
                          ",atrim=start_sample=" + std::to_string(skip) + ":end_sample=" + std::to_string(stop) +
                          ",asetpts=PTS-STARTPTS[arun]");
    run.sound_file = film.dir + "sound" + u(index) + ".nut";
    args.insert(args.end(), {"-filter_complex", join_parts(audio.parts), "-map", "[arun]", "-c:a", "pcm_s16le", "-ar",
                             "48000", "-ac", "2", "-progress", "pipe:1", "-f", "nut", "file:" + run.sound_file});
    RenderPass pass = pass_of(std::move(args),
                              static_cast<float>(static_cast<double>(run.to_frame - run.from_frame) / film.fps));
    pass.weight = pass.length_s * 0.02f;
    pass.parallel = true;
    pass.memory_mb = estimate_sound_memory_mb(inputs);
    return pass;
}

}  // namespace vorn::render
