// The music bed under the film: looped, cut to the film, faded in and out, and ducked under the
// clips' sound.
#include <algorithm>
#include <cmath>

#include "project/defaults.hpp"
#include "render/plan/parts.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

using namespace detail;

// Only the track's first clip counts. Its pool item wins; a media id no longer in the pool falls
// through to the bed id, and with neither found there is no music.
std::optional<std::string> music_bed_path(const project::Project& p,
                                          const std::map<std::string, std::string>& bed_paths) {
    if (p.timeline.music_track.empty()) return std::nullopt;
    const auto& clip = p.timeline.music_track.front();
    if (clip.media_id)
        if (const auto* item = find_pool_item(p, *clip.media_id)) return item->path;
    if (clip.bed_id)
        if (auto it = bed_paths.find(*clip.bed_id); it != bed_paths.end()) return lossy_utf8(it->second);
    return std::nullopt;
}

// Takes the label of the clips' sound without brackets and uses it up; the mix comes out as
// "a_out". Nothing here repeats the input, so a short one must arrive already looped.
GraphParts build_music_graph(std::size_t input, float length_s, const project::MusicDuckSettings& duck,
                             const project::MusicClip& clip, const std::string& A) {
    GraphParts g;
    std::string V = shortest_decimal(clip.volume_db.value_or(0.0f));
    float half = length_s * 0.5f;
    // Each fade gets at most half the film, so the two can't overlap: in a 4 s film a 3 s fade is
    // cut to 2 s.
    float FI = std::max(std::min(ms_to_s(clip.fade_in_ms.value_or(project::kMusicFadeInMs)), half), 0.0f);
    float FO = std::max(std::min(ms_to_s(clip.fade_out_ms.value_or(project::kMusicFadeOutMs)), half), 0.0f);
    float FS = std::max(length_s - FO, 0.0f);
    g.parts.push_back("[" + u(input) + ":a]aresample=async=1,atrim=0:" + three_decimals(length_s) +
                      ",asetpts=PTS-STARTPTS,volume=" + V + "dB,afade=t=in:st=0:d=" + three_decimals(FI) +
                      ",afade=t=out:st=" + three_decimals(FS) + ":d=" + three_decimals(FO) + "[mbed_pre]");
    // A graph label can be read only once, and the clips' sound is needed twice: in the mix and as
    // the compressor's key.
    g.parts.push_back("[" + A + "]asplit=2[va_main][va_sc]");
    // Kept inside the limits sidechaincompress accepts, so odd settings never fail the render.
    float T = std::pow(10.0f, duck.bed_target_lufs / 20.0f);
    // Negated so that a NaN lands on the minimum too; -20 gives 0.1.
    if (!(T >= 0.000976563f)) T = 0.000976563f;
    if (T > 1.0f) T = 1.0f;
    float R = duck.duck_ratio;
    if (!(R >= 1.0f)) R = 1.0f;
    if (R > 20.0f) R = 20.0f;
    g.parts.push_back("[mbed_pre][va_sc]sidechaincompress=threshold=" + fixed(T, 4) + ":ratio=" + fixed(R, 2) +
                      ":attack=200:release=600:level_sc=1.0:makeup=1[mbed]");
    // The clips' sound comes first and so sets the length; without normalizing, neither input is
    // turned down.
    g.parts.push_back("[va_main][mbed]amix=inputs=2:duration=first:dropout_transition=0:normalize=0[a_out]");
    g.label = "a_out";
    return g;
}

}  // namespace vorn::render
