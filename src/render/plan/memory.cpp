// Estimated peak memory of each kind of ffmpeg run, so that runs going side by side stay within
// the budget.
#include "render/plan/parts.hpp"

namespace vorn::render {

using namespace detail;

std::uint64_t estimate_run_memory_mb(const std::vector<RenderSegment>& segs, const RenderPreset& preset,
                                     int encoder_threads) {
    // Fitted at 1080p with a little room (runs of 9 prepared photos: 692 to 720 MB, a run of 4
    // clips and 5 photos: 843 to 864 MB, with 5 encoder threads): the encoder (its look-ahead and
    // frame threads) and the frames in flight scale with the frame size, and every frame thread
    // holds about 8 frames of its own (a plain 1080p encode: 470 MB with 2 threads, 517 with 4,
    // 608 with 8, 802 with 16); every open input adds its decoder: a camera photo read as it is
    // is decoded at its own size, once; a prepared one is a frame of the film's size and the
    // copies the chain makes of it.
    double frame_mb = static_cast<double>(preset.width) * preset.height * 1.5 / (1024.0 * 1024.0);
    double mb = 130.0 + (93.0 + 8.0 * std::max(encoder_threads, 1)) * frame_mb;
    for (const auto& s : segs) {
        if (s.is_still)
            mb += s.prepared.empty() ? 100.0 : 4.0 + 6.0 * frame_mb;
        else
            mb += s.has_video ? 30.0 + 12.0 * frame_mb : 10.0;
    }
    return static_cast<std::uint64_t>(mb);
}

std::uint64_t estimate_join_memory_mb(const RenderPreset&) {
    // Pictures and sound are copied.
    return 60;
}

std::uint64_t estimate_prepare_memory_mb(std::size_t photos) {
    // A camera photo decoded at its own size: 84 MB measured at 12 megapixels for one; each more
    // photo of the same run holds its decoder too.
    return 60 + 40 * static_cast<std::uint64_t>(photos);
}

std::uint64_t estimate_sound_memory_mb(std::size_t inputs) {
    // The film's sound over the sound of 41 runs and the bed: 64 to 69 MB measured; over a few
    // inputs 61 MB; an input of sound holds little more than its packets.
    return 64 + static_cast<std::uint64_t>(inputs) / 4;
}

}  // namespace vorn::render
