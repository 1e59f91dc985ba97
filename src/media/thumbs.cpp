#include "media/thumbs.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unicode/uchar.h>

#include "media/kinds.hpp"
#include "media/picture_copies.hpp"
#include "media/photo_header.hpp"
#include "media/probe.hpp"
#include "media/run.hpp"
#include "platform/ids.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "platform/text_rules.hpp"
#include "platform/utf8.hpp"

namespace vorn::media {

namespace fs = std::filesystem;

namespace {

// 480 pixels on the longer side of the picture as displayed: non-square pixels (PAL and NTSC SD,
// HDV, anamorphic) are sized by their display aspect, so a 16:9 PAL frame gives 480x270.
constexpr const char* kScale =
    "scale=w='if(gt(dar,1),480,round(480*dar))':h='if(gt(dar,1),round(480/dar),480)',setsar=1";

bool kept_in_name(char32_t c) {
    if (c == U'-') return true;
    UChar32 u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    auto cat = u_charType(u);
    return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool non_empty_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec;
}

// The sentence for a thumbnail folder that can't take a picture (an errno), naming the project's
// folder as the user knows it.
MediaError folder_failure(const std::string& name, const fs::path& folder, int code) {
    const std::string where = "\xE2\x80\x9C" + platform::lossy_utf8(folder.parent_path().string()) + "\xE2\x80\x9D";
    std::string why;
    switch (code) {
        case EROFS: why = "the project's folder " + where + " is on a read-only disk"; break;
        case EACCES:
        case EPERM: why = "the project's folder " + where + " is read-only (permission denied)"; break;
        case ENOSPC:
        case EDQUOT: why = "the disk of the project's folder " + where + " is full"; break;
        default: why = "the project's folder " + where + " can't be written: " + platform::os_error_text(code);
    }
    return MediaError::message_text("The picture of " + name + " can't be kept: " + why + ".");
}

// The thumbnail folder made and writable, or why not.
std::optional<MediaError> ready_folder(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return folder_failure(name, folder, ec.value());
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder_failure(name, folder, errno);
    return std::nullopt;
}

// The thumbnail program: VORN_FFMPEG as set (even empty), else the renderer's ffmpeg.
std::string thumb_ffmpeg() { return program_from_env("VORN_FFMPEG", platform::locate_ffmpeg()); }

// What a frame grab came to: a picture, or the words of the ffmpeg that made none.
struct Grab {
    bool made = false;
    std::string said;  // ffmpeg's error output when it made none
};

// Runs an ffmpeg that writes one picture to `out`, bounded like every decode of a user's file.
Result<Grab, MediaError> run_one_frame(const std::string& program, const std::vector<std::string>& args,
                                       const std::string& name, const fs::path& out) {
    auto limit = child_limits().probe;
    platform::SpawnOptions opts;
    opts.address_space_limit = kThumbAddressSpace;
    auto run = platform::run_capture(program, args, opts, limit);
    if (!run)
        return Err{MediaError::message_text("The picture of " + name + " can't be made: ffmpeg could not be started (" +
                                            run.error() + ").")};
    if (run->timed_out) return Err{MediaError::unreadable(name, timeout_text("taking its picture", limit))};
    if (run->status.success() && non_empty_file(out)) return Grab{true, {}};
    return Grab{false, platform::lossy_utf8(run->err)};
}

// The decoder of a user's video is bounded like the render's: a frame beyond the line is refused
// before it is allocated.
void add_pixel_limit(std::vector<std::string>& args) {
    args.insert(args.end(), {"-max_pixels", std::to_string(kMaxVideoFramePixels)});
}

// One ffmpeg frame grab into `out`: the frame near 0.5 s (decoded from the file's start, so from a
// keyframe before it whatever the file's index), or the first one.
Result<Grab, MediaError> grab_frame(const std::string& program, const std::string& source, bool seek, bool video,
                                    const std::string& name, const fs::path& out) {
    // One thread each to decode, filter and encode: every thread reserves an arena of address
    // space, and one frame needs no more.
    std::vector<std::string> args = {"-hide_banner",    "-loglevel", "error",    "-nostdin", "-y",
                                     "-filter_threads", "1",         "-threads", "1"};
    if (video) add_pixel_limit(args);
    args.insert(args.end(), {"-i", file_url(source), "-an", "-sn"});
    // After the input: the frames before are decoded and dropped, so the picture is whole even in
    // a stream without an index (a camcorder's .MTS), where a seek lands between keyframes.
    if (seek) args.insert(args.end(), {"-ss", "0.5"});
    for (const char* a : {"-frames:v", "1", "-vf", kScale, "-threads", "1", "-q:v", "5"}) args.push_back(a);
    args.push_back(file_url(out));
    return run_one_frame(program, args, name, out);
}

// Seconds with the millisecond's three decimals, as ffmpeg reads them.
std::string seconds_text(std::uint64_t ms) {
    std::string frac = std::to_string(ms % 1000);
    return std::to_string(ms / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

// The displayed picture at full size up to 1920 wide (square pixels, turned upright by ffmpeg).
constexpr const char* kStillScale = "scale=w='2*round(min(1920,iw*sar)/2)':h='2*round(ow/dar/2)',setsar=1";

// The first frame from `from_ms` into `source` into `out`: the decode opens at `open_ms` (at or
// before a keyframe) and drops what comes before.
Result<Grab, MediaError> grab_still(const std::string& program, const std::string& source, std::uint64_t open_ms,
                                    std::uint64_t from_ms, const std::string& name, const fs::path& out) {
    std::vector<std::string> args = {"-hide_banner",    "-loglevel", "error",    "-nostdin", "-y",
                                     "-filter_threads", "1",         "-threads", "1"};
    add_pixel_limit(args);
    if (open_ms > 0) args.insert(args.end(), {"-ss", seconds_text(open_ms)});
    args.insert(args.end(), {"-i", file_url(source), "-an", "-sn"});
    if (from_ms > open_ms) args.insert(args.end(), {"-ss", seconds_text(from_ms - open_ms)});
    args.insert(args.end(), {"-frames:v", "1", "-vf", kStillScale, "-threads", "1", "-q:v", "2", file_url(out)});
    return run_one_frame(program, args, name, out);
}

// Why a grab that made no picture failed, in the user's words: the folder that can't take it,
// frames beyond the line, or a file that gives no picture (`what`: "no picture at 7.500 s").
MediaError grab_failure(const Grab& g, const std::string& name, const fs::path& folder, const std::string& what) {
    if (auto size = refused_frame_size(g.said))
        return MediaError::about(name, frames_too_large_words(size->first, size->second));
    if (g.said.find(kPixelLimitWords) != std::string::npos)
        return MediaError::about(name,
                                 "has frames larger than " + std::to_string(kMaxVideoFramePixels / 1'000'000) +
                                     " megapixels; videos up to that are taken \xE2\x80\x94 import a smaller copy");
    for (auto [words, code] : {std::pair{"Read-only file system", EROFS}, std::pair{"Permission denied", EACCES},
                               std::pair{"No space left on device", ENOSPC}})
        if (g.said.find(words) != std::string::npos && g.said.find(folder.string()) != std::string::npos)
            return folder_failure(name, folder, code);
    return MediaError::unreadable(name, what);
}

// A counting gate: at most `cap` holders of a turn at once; the rest wait, in no set order.
class Gate {
public:
    explicit Gate(unsigned cap) : free_(cap) {}
    class Turn {
    public:
        explicit Turn(Gate& g) : g_(g) {
            std::unique_lock lock(g_.m_);
            g_.cv_.wait(lock, [this] { return g_.free_ > 0; });
            --g_.free_;
        }
        ~Turn() {
            {
                std::lock_guard lock(g_.m_);
                ++g_.free_;
            }
            g_.cv_.notify_one();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        Gate& g_;
    };

    void take() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return free_ > 0; });
        --free_;
    }
    void give() {
        {
            std::lock_guard lock(m_);
            ++free_;
        }
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    unsigned free_;
};

Gate& thumb_gate() {
    static Gate gate(kThumbsAtOnce);
    return gate;
}

}  // namespace

std::string shown_source_name(const std::string& source, const std::string& media_id) {
    std::string name = platform::lossy_utf8(fs::path(source).filename().string());
    if (media_id.size() < 8) return name;
    const std::string mark = "-" + media_id.substr(0, 8);
    auto dot = name.rfind('.');
    auto stem_end = dot == std::string::npos || dot == 0 ? name.size() : dot;
    if (stem_end > mark.size() && name.compare(stem_end - mark.size(), mark.size(), mark) == 0)
        name.erase(stem_end - mark.size(), mark.size());
    return name;
}

Result<bool, MediaError> ffmpeg_picture_copy(const std::string& source, const std::string& out, int long_side) {
    // Never larger than the picture: the longer side to `long_side` at most, the other by aspect.
    const std::string n = std::to_string(long_side);
    const std::string fit = "scale=w='if(gte(iw,ih),min(" + n + ",iw),-2)':h='if(gte(iw,ih),-2,min(" + n + ",ih))'";
    std::vector<std::string> args = {"-hide_banner",    "-loglevel", "error",    "-nostdin",   "-y",
                                     "-filter_threads", "1",         "-threads", "1",          "-i",
                                     file_url(source),  "-frames:v", "1",        "-vf",        fit,
                                     "-threads",        "1",         "-q:v",     "3",          "-f",
                                     "image2",          "-c:v",      "mjpeg",    file_url(out)};
    auto grabbed = run_one_frame(thumb_ffmpeg(), args, platform::lossy_utf8(fs::path(source).filename().string()), out);
    if (!grabbed) return Err{std::move(grabbed).error()};
    return grabbed->made;
}

ThumbTurn::ThumbTurn() { thumb_gate().take(); }
ThumbTurn::~ThumbTurn() { thumb_gate().give(); }

std::string sanitize_thumb_name(const std::string& id) {
    std::string out;
    out.reserve(id.size());
    std::string text = platform::lossy_utf8(id);
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = platform::utf8_decode(text, i, c);
        if (n == 0) n = 1, c = 0xFFFD;
        if (kept_in_name(c))
            out.append(text, i, n);
        else
            out += '_';
        i += n;
    }
    return out;
}

Result<std::optional<std::string>, MediaError> media_generate_thumbnail(const std::string& project_path,
                                                                        const std::string& media_id,
                                                                        const std::string& source_path) {
    std::string kind = media_kind_for_path(source_path).value_or(std::string(kVideo));
    if (kind == kAudio) return std::optional<std::string>{};
    // A photo's tile is a small copy: the web view would decode the photo itself at its own size.
    if (kind == kPhoto) {
        auto tile = photo_display_copy(project_path, media_id, source_path, PhotoCopy::Tile);
        if (!tile) return Err{std::move(tile).error()};
        return std::optional<std::string>{std::move(tile).value()};
    }
    // A picture whose header says it costs more to decode than the import takes is refused
    // unread, by the name the user gave it.
    if (auto refused = picture_budget_refusal(source_path, shown_source_name(source_path, media_id)))
        return Err{MediaError::message_text(*refused)};

    auto folder = beside_project(project_path, ".thumbs");
    if (!folder) return Err{MediaError::unsupported(project_path)};
    const std::string name = shown_source_name(source_path, media_id);
    std::error_code ec;
    fs::path thumb = *folder / (sanitize_thumb_name(media_id) + ".jpg");
    std::string answer = platform::lossy_utf8(thumb.string());
    // An empty file is what a killed run would have left before renames; it is made again.
    if (non_empty_file(thumb)) return std::optional<std::string>{answer};
    if (fs::is_directory(thumb, ec)) return std::optional<std::string>{answer};
    if (auto unready = ready_folder(*folder, name)) return Err{std::move(*unready)};

    // Made beside the final name and renamed into place, so a failed, killed or concurrent run
    // never leaves a file that later calls would answer.
    const Gate::Turn turn(thumb_gate());
    // Another call for the same tile may have made it while this one waited.
    if (non_empty_file(thumb)) return std::optional<std::string>{answer};
    fs::path tmp = thumb;
    tmp += ".part-" + platform::new_uuid_v4() + ".jpg";
    auto cleanup = [&] {
        std::error_code ignored;
        fs::remove(tmp, ignored);
    };
    std::string program = thumb_ffmpeg();
    auto grabbed = grab_frame(program, source_path, true, true, name, tmp);
    // A clip shorter than the seek gives no frame there: take its first one.
    if (grabbed && !grabbed->made) grabbed = grab_frame(program, source_path, false, true, name, tmp);
    if (!grabbed) {
        cleanup();
        return Err{std::move(grabbed).error()};
    }
    if (!grabbed->made) {
        cleanup();
        return Err{grab_failure(*grabbed, name, *folder, "no picture could be taken from it")};
    }
    fs::rename(tmp, thumb, ec);
    if (ec) {
        cleanup();
        return Err{folder_failure(name, *folder, ec.value())};
    }
    return std::optional<std::string>{answer};
}

Result<std::string, MediaError> media_still_frame(const std::string& project_path, const std::string& media_id,
                                                  const std::string& source_path, std::uint64_t at_ms,
                                                  const OpeningFinder& opening) {
    if (media_kind_for_path(source_path).value_or(std::string(kVideo)) != kVideo)
        return Err{MediaError::unsupported(source_path)};
    auto folder = beside_project(project_path, ".thumbs");
    if (!folder) return Err{MediaError::unsupported(project_path)};
    const std::string name = shown_source_name(source_path, media_id);
    std::error_code ec;
    fs::path still = *folder / (sanitize_thumb_name(media_id) + "-at-" + std::to_string(at_ms) + ".jpg");
    std::string answer = platform::lossy_utf8(still.string());
    if (non_empty_file(still)) return answer;
    if (!non_empty_file(source_path)) {
        std::error_code gone;
        return Err{MediaError::about(name, fs::exists(source_path, gone)
                                               ? "is empty \xE2\x80\x94 put a copy that opens at its place"
                                               : "is missing \xE2\x80\x94 put the file back at its place")};
    }
    if (auto unready = ready_folder(*folder, name)) return Err{std::move(*unready)};

    // Takes its turn with the thumbnails, its keyframe lookup included: a burst of pauses starts
    // no more decoders than they do.
    const Gate::Turn turn(thumb_gate());
    if (non_empty_file(still)) return answer;
    // Frames start on clock ticks, not whole milliseconds: from a millisecond early the frame
    // showing at `at_ms` is the first one kept.
    const std::uint64_t from_ms = at_ms > 0 ? at_ms - 1 : 0;
    const std::uint64_t open_ms = opening ? std::min(opening(source_path, from_ms), from_ms) : from_ms;
    fs::path tmp = still;
    tmp += ".part-" + platform::new_uuid_v4() + ".jpg";
    auto grabbed = grab_still(thumb_ffmpeg(), source_path, open_ms, from_ms, name, tmp);
    auto cleanup = [&] {
        std::error_code ignored;
        fs::remove(tmp, ignored);
    };
    if (!grabbed) {
        cleanup();
        return Err{std::move(grabbed).error()};
    }
    if (!grabbed->made) {
        cleanup();
        return Err{grab_failure(*grabbed, name, *folder, "it shows no picture at " + seconds_text(at_ms) + " s")};
    }
    fs::rename(tmp, still, ec);
    if (ec) {
        cleanup();
        return Err{folder_failure(name, *folder, ec.value())};
    }
    return answer;
}

void write_json(json::Writer& w, const HwAccelReport& r) {
    w.begin_object();
    w.key("platform");
    w.string(r.platform);
    w.key("preferred_encoder");
    w.string(r.preferred_encoder);
    w.key("available");
    json::write_value(w, r.available);
    w.key("gpu_name");
    json::write_value(w, r.gpu_name);
    w.end_object();
}

namespace {

// The first render node (/dev/dri/renderD128 and up), or none.
std::optional<std::string> first_render_node() {
    std::error_code ec;
    std::vector<std::string> nodes;
    for (fs::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) == 0) nodes.push_back(it->path().string());
    }
    if (nodes.empty()) return std::nullopt;
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return nodes.front();
}

std::vector<std::string> trial_args(const std::string& family) {
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin"};
    if (family == "vaapi") {
        auto node = first_render_node();
        a.push_back("-init_hw_device");
        a.push_back(node ? "vaapi=va:" + *node : "vaapi=va");
        a.push_back("-filter_hw_device");
        a.push_back("va");
    }
    for (const char* s : {"-f", "lavfi", "-i", "color=c=black:s=256x256:r=30:d=1", "-frames:v", "5"}) a.push_back(s);
    if (family == "vaapi") {
        for (const char* s : {"-vf", "format=nv12,hwupload", "-c:v", "h264_vaapi"}) a.push_back(s);
    } else if (family == "nvenc") {
        for (const char* s : {"-pix_fmt", "yuv420p", "-c:v", "h264_nvenc"}) a.push_back(s);
    } else {
        for (const char* s : {"-pix_fmt", "nv12", "-c:v", "h264_qsv"}) a.push_back(s);
    }
    for (const char* s : {"-f", "null", "-"}) a.push_back(s);
    return a;
}

}  // namespace

std::vector<std::string> detect_hw_encoders() {
    // A listing of encoders proves nothing (Debian's ffmpeg lists all three and none works here):
    // each family must pass a tiny real encode. The three run at once, each under its limit.
    static const char* const kFamilies[] = {"vaapi", "nvenc", "qsv"};
    const std::string program = platform::locate_ffmpeg();
    const auto limit = child_limits().encoder_test;
    bool passed[3] = {false, false, false};
    std::vector<std::thread> trials;
    for (int i = 0; i < 3; ++i) {
        trials.emplace_back([&, i] {
            auto run = platform::run_capture(program, trial_args(kFamilies[i]), "/dev/null", limit);
            passed[i] = run && !run->timed_out && run->status.success();
        });
    }
    for (auto& t : trials) t.join();
    std::vector<std::string> available;
    for (int i = 0; i < 3; ++i)
        if (passed[i]) available.push_back(kFamilies[i]);
    available.push_back("software");
    return available;
}

HwAccelReport platform_hwaccel() {
    static std::once_flag once;
    static std::vector<std::string> available;
    std::call_once(once, [] { available = detect_hw_encoders(); });
    return {"linux", "auto", available, std::nullopt};
}

}  // namespace vorn::media
