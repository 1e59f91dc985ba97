// The render plan as a row of named steps: the segments, one run or several, and the graph,
// inputs and encoder options of each.
#include "render/plan/plan.hpp"

#include "render/plan/steps.hpp"
#include "render/plan/timing.hpp"

namespace vorn::render {

using namespace detail;

namespace {

std::uint64_t to_total_ms(float length_s) { return length_to_total_ms(length_s); }

// Music, text and end fade over the joined picture and sound; answers the final labels.
void finish_graph(const project::Project& p, const RenderPreset& preset,
                  const std::map<std::string, std::string>& bed_paths, const PlanEnv& env, float length_s,
                  std::size_t bed_input, std::vector<std::string>& args, std::vector<std::string>& parts,
                  std::string& vlabel, std::string& alabel) {
    // The looped bed is appended as the next input, so bed_input has to equal the number of inputs
    // already in args; the music graph reads it by that number. With no bed, args and alabel stay
    // as they came.
    if (auto bed = music_bed_path(p, bed_paths)) {
        args.insert(args.end(), {"-stream_loop", "-1", "-i", "file:" + *bed});
        auto music = build_music_graph(bed_input, length_s, p.settings.music_duck, p.timeline.music_track.front(),
                                       alabel);
        parts.insert(parts.end(), music.parts.begin(), music.parts.end());
        alabel = music.label;
    }
    // Text goes on before the fade, so the fade darkens the text together with the picture.
    // build_end_fade takes vlabel by reference, and the caller maps whatever label it holds
    // afterwards.
    auto text = build_text_overlays(p.timeline.fx_track, preset, env, vlabel);
    parts.insert(parts.end(), text.parts.begin(), text.parts.end());
    vlabel = text.label;
    if (auto fade = build_end_fade(p.settings.end_fade_ms, length_s, vlabel)) parts.push_back(*fade);
}

// Labels arrive without brackets, as the graph builders return them, and get them here. Maps are
// output options, so this runs once the last -i is in args.
void add_graph_and_maps(std::vector<std::string>& args, const std::vector<std::string>& parts,
                        const std::string& vlabel, const std::string& alabel) {
    args.insert(args.end(), {"-filter_complex", join_parts(parts)});
    args.insert(args.end(), {"-map", "[" + vlabel + "]", "-map", "[" + alabel + "]"});
}

// The one ffmpeg run over these segments.
RenderPlan plan_of_segments(const project::Project& p, const RenderPreset& preset, const std::string& out_path,
                            const std::map<std::string, std::string>& bed_paths, const PlanEnv& env,
                            const std::vector<RenderSegment>& segs) {
    auto g = segment_graph(segs, preset);
    RenderPlan plan;
    plan.args = {"-y", "-hide_banner", "-loglevel", "warning"};
    plan.args.insert(plan.args.end(), g.inputs.begin(), g.inputs.end());
    // The order of args matters: segment inputs, then the bed as input g.next_input, then graph,
    // maps and encoder options, and the output path last, since ffmpeg applies options to the file
    // that follows them.
    finish_graph(p, preset, bed_paths, env, g.length_s, g.next_input, plan.args, g.parts, g.vlabel, g.alabel);
    add_graph_and_maps(plan.args, g.parts, g.vlabel, g.alabel);
    add_encoder_options(plan.args, preset);
    plan.args.push_back("file:" + out_path);
    plan.total_ms = to_total_ms(g.length_s);
    return plan;
}

// The single run of a short film, with its estimated memory, after the runs making its large
// photos small.
RenderPasses single_run(const project::Project& p, const RenderPreset& preset, const std::string& out_path,
                        const std::map<std::string, std::string>& bed_paths, const PlanEnv& env,
                        std::vector<RenderSegment> segs, const std::string& dir, int encoder_threads) {
    RenderPasses out;
    PreparedPhotos shrunk;
    // The range includes its last segment, so segs must not be empty: size() - 1 would wrap
    // around. The shrinking runs enter out first, which keeps the numbers in shrunk pointing at
    // runs earlier in the list.
    plan_photo_shrinking(segs, 0, segs.size() - 1, preset, dir, shrunk, out);
    auto plan = plan_of_segments(p, preset, out_path, bed_paths, env, segs);
    out.total_ms = plan.total_ms;
    RenderPass run = pass_of(std::move(plan.args), static_cast<float>(plan.total_ms) / 1000.0f);
    run.memory_mb = estimate_run_memory_mb(segs, preset, encoder_threads);
    // Each entry pairs a made file with the number of the run making it: the film's run waits for
    // that run and then reads the file.
    for (const auto& [photo, made] : shrunk) {
        run.after.push_back(made.second);
        run.reads.push_back(made.first);
    }
    out.passes.push_back(std::move(run));
    return out;
}

}  // namespace

Result<RenderPlan> build_ffmpeg_args(const project::Project& p, const RenderPreset& preset, const std::string& out_path,
                                     const std::map<std::string, std::string>& bed_paths, const PlanEnv& env) {
    auto segs = build_segments(p, env);
    // A clip without a pool item is left out, so a timeline that has clips can still end here.
    if (segs.empty()) return err(no_segments_text(p));
    return plan_of_segments(p, preset, out_path, bed_paths, env, segs);
}

// Everything else keeps its default: not parallel, no memory estimate, and a weight of -1, which
// counts the run by its length. Callers set what differs.
RenderPass detail::pass_of(std::vector<std::string> args, float length_s) {
    RenderPass pass;
    pass.args = std::move(args);
    pass.length_s = length_s;
    return pass;
}

Result<RenderPasses> build_render_passes(const project::Project& p, const RenderPreset& preset,
                                         const std::string& out_path,
                                         const std::map<std::string, std::string>& bed_paths,
                                         const std::string& work_dir, std::size_t chunk_clips, const PlanEnv& env,
                                         int encoder_threads) {
    auto segs = build_segments(p, env);
    if (segs.empty()) return err(no_segments_text(p));
    // File names are appended directly to dir, so "/tmp/x" becomes "/tmp/x/". An empty work_dir
    // stays empty, as a lone slash would place the files in the root directory.
    const std::string dir = work_dir.empty() || work_dir.back() == '/' ? work_dir : work_dir + "/";
    // With chunk_clips at 8, eight segments still make one run and nine are split; 0 turns
    // splitting off.
    if (chunk_clips == 0 || segs.size() <= chunk_clips)
        return single_run(p, preset, out_path, bed_paths, env, std::move(segs), dir, encoder_threads);

    // Layout, length and starts are taken from segs before it is moved into the film below.
    auto layout = frame_layout(segs, preset.fps);
    const float length_s = video_track_length_s(track_pieces(segs));
    auto starts = segment_starts_s(segs);
    Film film{p,
              preset,
              bed_paths,
              env,
              dir,
              std::move(segs),
              std::move(layout),
              static_cast<double>(preset.fps),
              length_s,
              std::move(starts),
              std::max(encoder_threads, 1)};

    // Each run of clips renders its own frames into a file of its own, beside a run of its sound,
    // after the runs preparing its photos.
    RenderPasses out;
    auto runs = partition_runs(film.segments, film.layout, chunk_clips);
    PreparedPhotos prepared;
    std::size_t next_photo = 0;
    // Runs are queued in start order, but c remains the run's place in runs and names its files,
    // so part numbers don't depend on the queue.
    for (std::size_t c : start_order(runs)) {
        auto& run = runs[c];
        // This comes before the picture pass, which copies run.after and run.reads as they stand
        // at that moment. prepared and next_photo carry over from one run to the next.
        plan_photo_preparation(film, run, prepared, next_photo, out);
        out.passes.push_back(run_picture_pass(film, run, c));
        out.temp_files.push_back(run.picture_file);
        if (auto sound = run_sound_pass(film, run, c)) {
            // Taken before the push, the size is the number the sound pass is about to get.
            run.sound_pass = out.passes.size();
            out.passes.push_back(std::move(*sound));
            out.temp_files.push_back(run.sound_file);
        }
    }
    std::string list = "ffconcat version 1.0\n";
    // Walks runs in their own order rather than start order, since the list decides how the parts
    // follow each other in the film. The entries exist only once run_picture_pass has gone over
    // each run; 240 frames at 30 fps give "duration 8.000000".
    for (const auto& run : runs) list += run.list_entry;
    const std::string list_path = film.dir + "parts.ffconcat";
    out.files.push_back({list_path, list});
    out.temp_files.push_back(list_path);

    // Planned after the loop, when each run's sound_pass and sound_file are settled. The join goes
    // last because it waits for the runs listed before it.
    out.passes.push_back(film_sound_pass(film, runs));
    out.temp_files.push_back(film.dir + "sound.mov");
    out.passes.push_back(join_pass(film, list_path, out_path));
    out.total_ms = to_total_ms(film.length_s);
    return out;
}

}  // namespace vorn::render
