// Photos brought to the film's size before the runs of clips that show them, so that no run of
// clips holds a camera-size decoder.
#include <algorithm>

#include "media/photo_header.hpp"
#include "media/picture_copies.hpp"

#include "platform/programs.hpp"
#include "platform/text_rules.hpp"
#include "render/plan/steps.hpp"

namespace vorn::render {

using namespace detail;

namespace {

// The peak memory of a run decoding these photos, from what their headers say a decode costs
// (a JPEG read reduced costs a quarter per halving); a photo of no readable header counts as a
// camera's.
std::uint64_t prepare_memory_mb(const Film& film, const std::vector<std::size_t>& photos, int reduction = -1) {
    std::uint64_t mb = estimate_prepare_memory_mb(photos.size());
    for (std::size_t i : photos) {
        const auto& s = film.segments[i];
        auto claim = media::claimed_picture_size(s.path);
        if (!claim) continue;
        const int r = reduction >= 0 ? reduction : jpeg_reduction(s, film.preset);
        // The decoded picture and the scaler's copy of it in another layout.
        const std::uint64_t bytes = (claim->decode_bytes() >> (2 * r)) * 2;
        mb += bytes >> 20;
    }
    return mb;
}

// Photos so large that one decode is a run's whole share go alone.
bool heavy_photo(const RenderSegment& s) {
    auto claim = media::claimed_picture_size(s.path);
    return claim && claim->decode_bytes() > (256ull << 20);
}

// A photo that may share one decoder with others: a JPEG by its name and known to be readable,
// by its probe or at least by its size (the list's first file sets the decoder for all, and a
// file that can't be read is better named by a run of its own).
bool listable_photo(const RenderSegment& s) {
    auto ext = platform::lower_extension(s.path);
    bool known = s.codec.empty() ? s.src_width > 0 && s.src_height > 0 : s.codec == "mjpeg";
    return s.is_still && s.has_video && (ext == ".jpg" || ext == ".jpeg") && known;
}

// Names the prepared file of segment `i`'s photo, made by the next run to be planned.
std::string photo_file(const Film& film, std::size_t i, PreparedPhotos& prepared, std::size_t& next_photo,
                       RenderPasses& out) {
    auto& entry = prepared[film.segments[i].path];
    entry = {film.dir + "photo" + u(next_photo++) + ".yuv", out.passes.size()};
    out.made_from[entry.first] = {film.segments[i].path, out.passes.size()};
    out.temp_files.push_back(entry.first);
    return entry.first;
}

// One run decoding JPEGs of the same reduction one after another through one decoder (a list
// read by the concat demuxer, one raw file out per picture).
void add_shared_decoder_run(const Film& film, int reduction, const std::vector<std::size_t>& photos,
                            PreparedPhotos& prepared, std::size_t& next_photo, RenderPasses& out) {
    const auto& segs = film.segments;
    std::string list_path = film.dir + "photos" + u(out.passes.size()) + ".ffconcat";
    std::string photo_list = "ffconcat version 1.0\n";
    const std::size_t first = next_photo;
    for (std::size_t i : photos) {
        photo_file(film, i, prepared, next_photo, out);
        photo_list += "file " + concat_quote("file:" + segs[i].path) + "\n";
        // The image reader takes "%d" in a name as a numbered sequence; a photo is one file.
        if (segs[i].path.find('%') != std::string::npos) photo_list += "option pattern_type none\n";
    }
    out.files.push_back({list_path, photo_list});
    out.temp_files.push_back(list_path);
    auto args = film.header();
    if (reduction) args.insert(args.end(), {"-lowres", std::to_string(reduction)});
    // Numbered outputs: "%" in the folder's name is written "%%".
    std::string pattern;
    for (char c : film.dir) pattern += c == '%' ? std::string("%%") : std::string(1, c);
    args.insert(args.end(), {"-f",
                             "concat",
                             "-safe",
                             "0",
                             "-i",
                             "file:" + list_path,
                             "-vf",
                             photo_fit(film.preset) + ",format=yuv420p",
                             "-fps_mode",
                             "passthrough",
                             "-frames:v",
                             u(photos.size()),
                             "-f",
                             "image2",
                             "-c:v",
                             "rawvideo",
                             "-pix_fmt",
                             "yuv420p",
                             "-start_number",
                             u(first),
                             "-progress",
                             "pipe:1",
                             "file:" + pattern + "photo%d.yuv"});
    RenderPass pass = pass_of(std::move(args), static_cast<float>(static_cast<double>(photos.size()) / film.fps));
    pass.weight = 0.2f * static_cast<float>(photos.size());
    pass.parallel = true;
    // The decoder holds one picture at a time: the largest.
    std::uint64_t largest = 0;
    for (std::size_t i : photos) largest = std::max(largest, prepare_memory_mb(film, {i}, reduction));
    pass.memory_mb = largest;
    out.passes.push_back(std::move(pass));
}

// One run bringing a few photos to the film's size, each an input of its own.
void add_batch_run(const Film& film, const std::vector<std::size_t>& batch, PreparedPhotos& prepared,
                   std::size_t& next_photo, RenderPasses& out) {
    const auto& segs = film.segments;
    auto args = film.header();
    std::vector<std::string> outputs;
    std::string graph;
    for (std::size_t k = 0; k < batch.size(); ++k) {
        const auto& s = segs[batch[k]];
        if (int r = jpeg_reduction(s, film.preset)) args.insert(args.end(), {"-lowres", std::to_string(r)});
        add_segment_inputs(args, s, film.preset, 0);
        std::string file = photo_file(film, batch[k], prepared, next_photo, out);
        std::string label = "ph" + u(k);
        graph += (k ? ";" : "") + ("[" + u(k) + ":v]" + photo_picture(s, film.preset) + "[" + label + "]");
        outputs.insert(outputs.end(), {"-map", "[" + label + "]", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                       "yuv420p", "file:" + file});
    }
    if (batch.size() == 1) {
        args.insert(args.end(), {"-vf", photo_picture(segs[batch[0]], film.preset), "-frames:v", "1", "-f", "rawvideo",
                                 "-pix_fmt", "yuv420p", "-progress", "pipe:1", outputs.back()});
    } else {
        args.insert(args.end(), {"-filter_complex", graph, "-progress", "pipe:1"});
        args.insert(args.end(), outputs.begin(), outputs.end());
    }
    RenderPass pass = pass_of(std::move(args), static_cast<float>(1.0 / film.fps));
    pass.weight = 0.2f * static_cast<float>(batch.size());
    pass.parallel = true;
    pass.memory_mb = prepare_memory_mb(film, batch);
    out.passes.push_back(std::move(pass));
}

// ffmpeg's own scaled decode of a photo into the raw RGB picture the photo tool would have made,
// for a photo the tool reads no layout of (a TIFF of subsampled YCbCr). Bounded as the tool is:
// one thread, no picture beyond the import's line decoded, and its processor time limited like
// a thumbnail's.
std::vector<std::string> layout_fallback_args(const RenderSegment& s, const RenderPreset& preset,
                                              const std::string& file) {
    const auto limit_ms = static_cast<std::uint64_t>(platform::child_limits().probe.count());
    std::vector<std::string> args = {"-y",
                                     "-hide_banner",
                                     "-loglevel",
                                     "warning",
                                     "-nostdin",
                                     "-timelimit",
                                     u(std::max<std::uint64_t>(1, (limit_ms + 999) / 1000)),
                                     "-filter_threads",
                                     "1",
                                     "-threads",
                                     "1",
                                     "-max_pixels",
                                     u(media::kMaxPicturePixels)};
    add_segment_inputs(args, s, preset, 0);
    const std::string over_black = s.may_have_alpha ? ",format=gbrap,premultiply=inplace=1" : "";
    args.insert(args.end(), {"-vf", photo_fit(preset) + over_black + ",format=rgb24", "-frames:v", "1", "-threads", "1",
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-progress", "pipe:1", "file:" + file});
    return args;
}

// A photo whose decode, as its header claims it, is many of the film's frames.
bool large_photo(const RenderSegment& s, const RenderPreset& preset) {
    if (!s.is_still || !s.has_video) return false;
    auto claim = media::claimed_picture_size(s.path);
    if (!claim) return false;
    const std::uint64_t frame = std::uint64_t{preset.width} * preset.height * 3;
    return claim->decode_bytes() > std::max(kShrinkAboveFrames * frame, kShrinkAboveBytes);
}

}  // namespace

void plan_photo_shrinking(std::vector<RenderSegment>& segs, std::size_t first, std::size_t last,
                          const RenderPreset& preset, const std::string& dir, PreparedPhotos& prepared,
                          RenderPasses& out) {
    for (std::size_t i = first; i <= last && i < segs.size(); ++i) {
        auto& s = segs[i];
        if (!s.is_still || !s.has_video || !s.prepared.empty()) continue;
        auto it = prepared.find(s.path);
        if (it == prepared.end()) {
            if (!large_photo(s, preset)) continue;
            // Decoded already reduced by the photo tool, to no less than the frame, then fitted to
            // the frame as the film fits any photo: no ffmpeg ever holds the photo at its own size.
            const std::string file = dir + "photo-small" + u(out.passes.size()) + ".rgb";
            RenderPass pass = pass_of(media::picture_frame_args(s.path, file, preset.width, preset.height),
                                      1.0f / preset.fps);
            pass.weight = 0.2f;
            pass.parallel = true;
            pass.memory_mb = kPhotoToolMemoryMb;
            pass.photo_tool = true;
            // ffmpeg's lenient decoder would make a picture of a bomb's junk: that one stays
            // refused by its name.
            if (!media::claims_more_than_it_holds(s.path)) pass.layout_fallback = layout_fallback_args(s, preset, file);
            it = prepared.emplace(s.path, std::make_pair(file, out.passes.size())).first;
            out.made_from[file] = {s.path, out.passes.size()};
            out.temp_files.push_back(file);
            out.passes.push_back(std::move(pass));
        }
        if (!out.passes[it->second.second].photo_tool) continue;
        s.prepared = it->second.first;
        s.prepared_rgb = true;
    }
}

PhotoGroups group_photos(const std::vector<RenderSegment>& segs, const std::vector<std::size_t>& fresh,
                         const RenderPreset& preset) {
    // An ffmpeg start and a probe cost more than a photo's decoding: camera JPEGs of the same
    // reduction share a decoder. A JPEG alone of its reduction goes with the rest.
    PhotoGroups g;
    for (std::size_t i : fresh)
        (listable_photo(segs[i]) ? g.shared[jpeg_reduction(segs[i], preset)] : g.single).push_back(i);
    for (auto it = g.shared.begin(); it != g.shared.end();) {
        if (it->second.size() > 1) {
            ++it;
            continue;
        }
        g.single.push_back(it->second.front());
        it = g.shared.erase(it);
    }
    std::sort(g.single.begin(), g.single.end());
    return g;
}

void plan_photo_preparation(Film& film, Run& run, PreparedPhotos& prepared, std::size_t& next_photo,
                            RenderPasses& out) {
    auto& segs = film.segments;
    // Large photos are made small by the photo tool; the others are brought to the film's size
    // once (read as a run would read it). Both just before the first run that needs them.
    plan_photo_shrinking(segs, run.first_segment, run.last_segment, film.preset, film.dir, prepared, out);
    std::vector<std::size_t> fresh;
    for (std::size_t i = run.first_segment; i <= run.last_segment; ++i) {
        const auto& s = segs[i];
        if (!s.is_still || !s.has_video) continue;
        if (prepared.try_emplace(s.path).second) fresh.push_back(i);
    }
    auto groups = group_photos(segs, fresh, film.preset);
    for (const auto& [reduction, photos] : groups.shared)
        add_shared_decoder_run(film, reduction, photos, prepared, next_photo, out);
    // The heaviest photos a run each; the other new photos a few to a run, split evenly.
    std::vector<std::size_t> single;
    for (std::size_t i : groups.single) {
        if (heavy_photo(segs[i]))
            add_batch_run(film, {i}, prepared, next_photo, out);
        else
            single.push_back(i);
    }
    const std::size_t batches = (single.size() + kPhotosPerPrepare - 1) / kPhotosPerPrepare;
    for (std::size_t b = 0, at = 0; b < batches; ++b) {
        std::size_t take = (single.size() - at) / (batches - b) + ((single.size() - at) % (batches - b) ? 1 : 0);
        std::vector<std::size_t> batch(single.begin() + static_cast<std::ptrdiff_t>(at),
                                       single.begin() + static_cast<std::ptrdiff_t>(at + take));
        add_batch_run(film, batch, prepared, next_photo, out);
        at += take;
    }
    for (std::size_t i = run.first_segment; i <= run.last_segment; ++i) {
        auto& s = segs[i];
        if (!s.is_still || !s.has_video) continue;
        const auto& entry = prepared[s.path];
        s.prepared = entry.first;
        s.prepared_rgb = out.passes[entry.second].photo_tool;
        if (std::find(run.after.begin(), run.after.end(), entry.second) == run.after.end())
            run.after.push_back(entry.second);
        if (std::find(run.reads.begin(), run.reads.end(), entry.first) == run.reads.end())
            run.reads.push_back(entry.first);
    }
}

int jpeg_reduction(const RenderSegment& s, const RenderPreset& preset) {
    // The JPEG decoder scales by 1/2, 1/4 or 1/8 in its transform, far cheaper than decoding
    // every pixel and scaling afterwards; only while the picture still covers the frame.
    std::string ext = platform::lower_extension(s.path);
    if (ext != ".jpg" && ext != ".jpeg") return 0;
    int k = 0;
    while (k < 3 && (static_cast<std::uint64_t>(preset.width) << (k + 1)) <= s.src_width &&
           (static_cast<std::uint64_t>(preset.height) << (k + 1)) <= s.src_height)
        ++k;
    return k;
}

}  // namespace vorn::render
