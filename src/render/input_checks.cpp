// What a render reads from the user's disk, and how the user knows each file: checked by name
// before any run starts.
#include "render/input_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "media/error.hpp"
#include "media/photo_header.hpp"
#include "media/probe.hpp"
#include "media/run.hpp"
#include "platform/programs.hpp"
#include "platform/text_rules.hpp"
#include "render/plan/plan.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace fs = std::filesystem;

namespace {

// What keeps a file from being read: gone, not a file, empty, or closed to this user. None when it reads.
std::optional<InputProblem> file_problem(const std::string& path) {
    const auto unreadable = InputProblem::unreadable;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        int e = path.empty() ? ENOENT : errno;
        if (e == ENOENT || e == ENOTDIR) return InputProblem::gone();
        if (e == EACCES) return unreadable("can't be read (permission denied)");
        return unreadable("can't be read (" + std::string(std::strerror(e)) + ")");
    }
    if (S_ISDIR(st.st_mode)) return unreadable("is a folder, not a file");
    if (!S_ISREG(st.st_mode)) return unreadable("is not a regular file");
    if (st.st_size == 0) return unreadable("is empty");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int e = errno;
        if (e == EACCES || e == EPERM) return unreadable("can't be read (permission denied)");
        return unreadable("can't be read (" + std::string(std::strerror(e)) + ")");
    }
    ::close(fd);
    return std::nullopt;
}

}  // namespace

std::string user_file_name(const project::MediaPoolItem& item) {
    if (item.source_name && !trim_unicode(*item.source_name).empty()) return lossy_utf8(*item.source_name);
    std::string base = lossy_utf8(fs::path(item.path).filename().string());
    if (item.id.size() < 8) return base;
    std::string hex = item.id.substr(0, 8);
    for (auto& c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return base;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto dot = base.rfind('.');
    std::string stem = dot != std::string::npos && dot > 0 ? base.substr(0, dot) : base;
    std::string ext = stem.size() < base.size() ? base.substr(stem.size()) : std::string();
    if (stem.size() <= hex.size() + 1 || stem.compare(stem.size() - hex.size() - 1, std::string::npos, "-" + hex) != 0)
        return base;
    return stem.substr(0, stem.size() - hex.size() - 1) + ext;
}

std::string music_name(const project::Project& p, const project::MusicClip& clip, const std::string& path,
                       const BedNamer& bed_name) {
    if (clip.bed_id && bed_name)
        if (auto name = bed_name(*clip.bed_id); name && !trim_unicode(*name).empty()) return lossy_utf8(*name);
    if (clip.media_id)
        if (const auto* item = find_pool_item(p, *clip.media_id); item && item->path == path)
            return user_file_name(*item);
    return lossy_utf8(fs::path(path).filename().string());
}

namespace detail {

// One sentence per file that can't be read, each file once, in the film's order.
std::vector<std::string> check_files(const std::vector<Needed>& files) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& f : files) {
        if (!seen.insert(f.path).second) continue;
        if (auto why = file_problem(f.path)) out.push_back(input_sentence(f.source, *why));
    }
    return out;
}

std::optional<std::string> missing_files_text(const std::vector<std::string>& lines) {
    if (lines.empty()) return std::nullopt;
    constexpr std::size_t kShown = 12;
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) text += (i ? "\n" : "") + lines[i];
    if (lines.size() > kShown) text += "\n\xE2\x80\xA6 and " + std::to_string(lines.size() - kShown) + " more";
    return text;
}

// The files of the clips and photos that are in the film (a clip whose item has left the pool is not).
std::vector<Needed> clip_files(const project::Project& p) {
    std::vector<Needed> out;
    for (const auto& clip : p.timeline.video_track)
        if (const auto* item = find_pool_item(p, clip.media_id))
            out.push_back({item->path, {user_file_name(*item), false}});
    return out;
}

InputSource music_source(const project::Project& p, const project::MusicClip& clip, const std::string& path) {
    return {music_name(p, clip, path, bed_namer()), true};
}

// The user's own files, and their own music: one that is gone is told now, by its name, before
// anything runs (a catalog bed is checked once it is made local).
std::vector<Needed> user_files(const project::Project& project) {
    auto files = clip_files(project);
    if (!project.timeline.music_track.empty()) {
        const auto& m = project.timeline.music_track.front();
        if (m.media_id && !m.bed_id)
            if (const auto* item = find_pool_item(project, *m.media_id))
                files.push_back({item->path, music_source(project, m, item->path)});
    }
    return files;
}

Status<> check_user_files(const project::Project& project) {
    if (auto gone = missing_files_text(check_files(user_files(project)))) return err(*gone);
    return Unit{};
}

// The HEIC or HEIF picture a converted photo was made from: the file beside it of the same
// name but for its extension. None when there is none.
std::optional<fs::path> heif_original(const fs::path& jpeg) {
    std::error_code ec;
    const std::string stem = jpeg.stem().string();
    for (fs::directory_iterator it(jpeg.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string ext = platform::lower_extension(p);
        if ((ext == ".heic" || ext == ".heif") && p.stem().string() == stem && fs::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

// A HEIC photo is shown through the JPEG the import made of it. When that JPEG is gone and the
// HEIC is still there, it is made again before anything checks the film's files.
Status<> reconvert_heif_photos(const project::Project& project) {
    std::set<std::string> seen;
    for (const auto& clip : project.timeline.video_track) {
        const auto* item = find_pool_item(project, clip.media_id);
        if (!item || item->kind != "photo" || !seen.insert(item->path).second) continue;
        const fs::path jpeg(item->path);
        const std::string ext = platform::lower_extension(jpeg);
        std::error_code ec;
        if ((ext != ".jpg" && ext != ".jpeg") || fs::exists(fs::symlink_status(jpeg, ec))) continue;
        auto original = heif_original(jpeg);
        if (!original) continue;
        auto made = media::heif_to_jpeg(*original, jpeg, user_file_name(*item));
        if (!made) return err(media::error_text(made.error()));
    }
    return Unit{};
}

// Every photo of the film is weighed by its header before any run starts: one whose decode
// would cost more than the import takes (a file older than that rule, or one swapped in since)
// is named now, and no run ever has to hold it.
Status<> check_photo_sizes(const project::Project& project) {
    std::set<std::string> seen;
    for (const auto& clip : project.timeline.video_track) {
        const auto* item = find_pool_item(project, clip.media_id);
        if (!item || item->kind != "photo" || !seen.insert(item->path).second) continue;
        if (auto refused = media::picture_budget_refusal(item->path, user_file_name(*item))) return err(*refused);
    }
    return Unit{};
}

std::optional<std::string> video_frame_refusal(const std::string& shown_name, std::uint64_t width,
                                               std::uint64_t height) {
    if (width * height <= kMaxVideoFramePixels) return std::nullopt;
    return shown_name + " " + media::frames_too_large_words(width, height);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> refused_frame_size(const std::string& lines) {
    return media::refused_frame_size(lines);
}

// A video's decoder holds frames of the size its stream states, whatever the film's size: a
// stated size no camera makes (a damaged or hostile file) is named now, before any run decodes
// it. The record's probe and item sizes are both weighed; a file the render probes again is
// weighed by that probe as well.
Status<> check_video_frame_sizes(const project::Project& project) {
    std::set<std::string> seen;
    for (const auto& clip : project.timeline.video_track) {
        const auto* item = find_pool_item(project, clip.media_id);
        if (!item || item->kind == "photo" || !seen.insert(item->path).second) continue;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes;
        if (item->probe && item->probe->width && item->probe->height)
            sizes.emplace_back(*item->probe->width, *item->probe->height);
        if (item->width && item->height) sizes.emplace_back(*item->width, *item->height);
        for (auto [w, h] : sizes)
            if (auto refused = video_frame_refusal(user_file_name(*item), w, h)) return err(*refused);
    }
    return Unit{};
}

}  // namespace detail

std::vector<NeededFile> needed_files(const project::Project& project) {
    std::vector<NeededFile> out;
    std::set<std::string> seen;
    for (auto& f : detail::user_files(project))
        if (seen.insert(f.path).second) out.push_back({f.path, std::move(f.source.name), f.source.music});
    return out;
}

}  // namespace vorn::render
