// The film's sound: the runs' sound one after another, then the music, encoded with the preset's
// codec, beside the runs of pictures.
#include "render/plan/steps.hpp"

namespace vorn::render {

using namespace detail;

RenderPass film_sound_pass(const Film& film, const std::vector<Run>& runs) {
    auto args = film.header();
    std::string joined;
    std::vector<std::string> parts, reads;
    std::vector<std::size_t> after;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].sound_file.empty()) {
            parts.push_back("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=end_sample=" +
                            std::to_string(runs[i].silence_samples) + "[aquiet" + u(i) + "]");
            joined += "[aquiet" + u(i) + "]";
            continue;
        }
        joined += "[" + u(reads.size()) + ":a]";
        args.insert(args.end(), {"-i", "file:" + runs[i].sound_file});
        reads.push_back(runs[i].sound_file);
        after.push_back(runs[i].sound_pass);
    }
    parts.push_back(joined + "concat=n=" + u(runs.size()) + ":v=0:a=1[ajoined]");
    std::string alabel = "ajoined";
    const auto& p = film.project;
    if (auto bed = music_bed_path(p, film.bed_paths)) {
        args.insert(args.end(), {"-stream_loop", "-1", "-i", "file:" + *bed});
        auto music = build_music_graph(reads.size(), film.length_s, p.settings.music_duck,
                                       p.timeline.music_track.front(), alabel);
        parts.insert(parts.end(), music.parts.begin(), music.parts.end());
        alabel = music.label;
    }
    // The runs' sound reads back with no layout of its own: without this, the mix would take
    // the music's (mono, 44.1 kHz) instead of the film's.
    parts.push_back("[" + alabel + "]aformat=sample_rates=48000:channel_layouts=stereo[asound]");
    args.insert(args.end(), {"-filter_complex", join_parts(parts), "-map", "[asound]", "-c:a", film.preset.audio_codec,
                             "-b:a", u(film.preset.audio_bitrate_kbps) + "k", "-progress", "pipe:1", "-f", "mov",
                             "file:" + film.dir + "sound.mov"});
    RenderPass pass = pass_of(std::move(args), film.length_s);
    pass.weight = film.length_s * 0.05f;  // sound alone is quick
    pass.parallel = true;
    pass.memory_mb = estimate_sound_memory_mb(reads.size());
    pass.after = std::move(after);
    pass.reads = std::move(reads);
    return pass;
}

}  // namespace vorn::render
