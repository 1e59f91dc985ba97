// A run of clips' pictures: its own frames of the film, finished (text and end fade drawn at
// their times in the film) and encoded with the preset's encoder into a file of its own. A run
// needs no other run's output: a timed join into its first clip is blended from the previous
// clip again (only the frames the overlap needs are kept), so the runs can go side by side.
#include <cmath>

#include "render/plan/steps.hpp"

namespace vorn::render {

using namespace detail;

namespace {

std::vector<std::string> run_encoder_options(const RenderPreset& preset, int threads) {
    std::vector<std::string> encode = {"-c:v", preset.video_codec};
    if (preset.video_bitrate_kbps) encode.insert(encode.end(), {"-b:v", u(*preset.video_bitrate_kbps) + "k"});
    encode.insert(encode.end(), {"-pix_fmt", "yuv420p", "-r", u(preset.fps), "-threads", std::to_string(threads)});
    return encode;
}

}  // namespace

RenderPass run_picture_pass(const Film& film, Run& run, std::size_t index) {
    const auto& segs = film.segments;
    std::vector<RenderSegment> own(segs.begin() + static_cast<std::ptrdiff_t>(run.first_segment),
                                   segs.begin() + static_cast<std::ptrdiff_t>(run.last_segment + 1));
    auto video = build_piece_graph(segs, film.layout, run.first_piece, run.end_piece, film.preset);
    auto g = segment_graph(own, film.preset, &video, false, kRunDecoderThreads);
    // The run's pictures at their times in the film while text and the end fade are drawn.
    g.parts.push_back("[" + g.vlabel + "]setpts=PTS+" + std::to_string(run.from_frame) + "[vfilm]");
    auto text = build_text_overlays(film.project.timeline.fx_track, film.preset, film.env, "vfilm");
    g.parts.insert(g.parts.end(), text.parts.begin(), text.parts.end());
    std::string vlabel = text.label;
    if (auto fade = build_end_fade(film.project.settings.end_fade_ms, film.length_s, vlabel)) g.parts.push_back(*fade);
    g.parts.push_back("[" + vlabel + "]setpts=PTS-STARTPTS[vrun]");
    run.picture_file = film.dir + "part" + u(index) + ".nut";
    auto args = film.header();
    args.insert(args.end(), g.inputs.begin(), g.inputs.end());
    args.insert(args.end(), {"-filter_complex", join_parts(g.parts), "-map", "[vrun]"});
    const auto encode = run_encoder_options(film.preset, film.encoder_threads);
    args.insert(args.end(), encode.begin(), encode.end());
    args.insert(args.end(), {"-progress", "pipe:1", "-f", "nut", "file:" + run.picture_file});
    const double frames = static_cast<double>(run.to_frame - run.from_frame);
    RenderPass pass = pass_of(std::move(args), static_cast<float>(frames / film.fps));
    pass.parallel = true;
    pass.memory_mb = estimate_run_memory_mb(own, film.preset, film.encoder_threads);
    pass.after = run.after;
    pass.reads = run.reads;
    auto ms = [&](std::int64_t frame) {
        return static_cast<std::uint64_t>(std::llround(static_cast<double>(frame) * 1000.0 / film.fps));
    };
    pass.picture = RunPicture{run.picture_file, ms(run.from_frame), ms(run.to_frame) - ms(run.from_frame)};
    run.list_entry = "file " + concat_quote("file:" + run.picture_file) + "\nduration " + fixed(frames / film.fps, 6) +
                     "\n";
    return pass;
}

}  // namespace vorn::render
