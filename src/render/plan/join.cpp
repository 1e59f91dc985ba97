// The last run of a render of several: the runs' pictures one after another (concat demuxer,
// each file's exact length given) and the film's sound, both already encoded, copied as they are.
#include "render/plan/steps.hpp"

namespace vorn::render {

using namespace detail;

RenderPass join_pass(const Film& film, const std::string& list_path, const std::string& out_path) {
    auto args = film.header();
    args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", "file:" + list_path, "-i",
                             "file:" + film.dir + "sound.mov", "-map", "0:v", "-map", "1:a", "-c", "copy", "-movflags",
                             "+faststart", "-progress", "pipe:1", "file:" + out_path});
    RenderPass pass = pass_of(std::move(args), film.length_s);
    pass.memory_mb = estimate_join_memory_mb(film.preset);
    pass.weight = film.length_s * 0.02f;  // copying is quick
    return pass;
}

}  // namespace vorn::render
