#pragma once
// The automatic builder: a starter project from a set of media files (auto_vorn_build_project)
// and the rebuild of an existing project's timeline from its media pool
// (auto_vorn_rebuild_timeline). Its steps are pure: the clock, file times, the bed catalog and
// the music cache come in through AutoVornEnv, so tests can hold every one of them still.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_beds/records.hpp"
#include "json/fields.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "project/defaults.hpp"
#include "project/records.hpp"

namespace vorn::builder {

// The request of auto_vorn_build_project; members in positional order.
struct AutoVornRequest {
    std::vector<std::string> paths;
    std::string name;
    std::string event_type;
    std::string event_date;
    std::vector<std::string> principals;
    std::optional<std::string> bed_id_override;  // compared exactly, untrimmed
    std::optional<std::string> venue;
    std::string project_path;
    bool operator==(const AutoVornRequest&) const = default;
};

constexpr auto json_fields(json::Tag<AutoVornRequest>) {
    using R = AutoVornRequest;
    using namespace json;
    return record("AutoVornRequest", required("paths", &R::paths), required("name", &R::name),
                  required("event_type", &R::event_type), required("event_date", &R::event_date),
                  required("principals", &R::principals), defaulted("bed_id_override", &R::bed_id_override),
                  defaulted("venue", &R::venue), required("project_path", &R::project_path));
}

// The value reader of the `req` argument of auto_vorn_build_project.
Result<AutoVornRequest> read_auto_vorn_request_argument(const nlohmann::json& v);

inline constexpr std::uint64_t kShortestVideoClipMs = 500;
inline constexpr std::uint64_t kLongestVideoClipMs = 12000;
inline constexpr std::uint64_t kStillClipMs = project::kPhotoMs;
inline constexpr std::uint64_t kTitleClipMs = 3000;
inline constexpr std::uint64_t kBedFadeInMs = 1000;
inline constexpr std::uint64_t kBedFadeOutMs = 2000;
inline constexpr std::uint64_t kEndFadeMs = 2000;
using project::kJoinTransition;

inline constexpr const char* kNoPathsText = "Pick at least one photo or video to start.";
inline constexpr const char* kNoProjectPathText =
    "Save location wasn't provided. Pick where the project will live before kicking off Auto Vorn.";
inline constexpr const char* kNothingReadableText =
    "None of the files could be read. Make sure they're standard photo/video formats.";
inline constexpr const char* kNoVisualMediaText =
    "Drop some photos or videos into Project Media first, then click Auto Vorn.";
inline constexpr const char* kNoReadableMediaText =
    "None of the photos or videos in Project Media can be read: their files are missing or unreadable.";

// Sent while a build runs when its chosen bed could not be had, with {"message":"…"}: the text
// below followed by the reason (e.g. the bed is damaged). The project is then built without music.
inline constexpr const char* kAutoVornNoticeEvent = "auto-vorn:notice";
inline constexpr const char* kBuiltWithoutMusicText = "The film was built without music: ";

// ------------------------------------------------------------------------------------------------
// Media order.

using u128 = unsigned __int128;
inline constexpr u128 kUnknownTime = ~u128{0};

// Modification time of the file at a path, in whole nanoseconds since 1970 (following links);
// none when its metadata can't be read or the time lies before 1970.
using FileTimes = std::function<std::optional<u128>(const std::string& path)>;
std::optional<u128> file_mtime_ns(const std::string& path);

struct MediaSortKey {
    u128 modified_ns = kUnknownTime;  // unknown times sort after every known one
    std::string imported_at;
    std::string path;
    auto operator<=>(const MediaSortKey&) const = default;
};
MediaSortKey media_sort_key(const project::MediaPoolItem& item, const FileTimes& times);
// Stable ascending sort by media_sort_key; each file's time is read once.
std::vector<project::MediaPoolItem> order_media(std::vector<project::MediaPoolItem> items, const FileTimes& times);

// ------------------------------------------------------------------------------------------------
// Timeline clips.

// One clip per item, in the given order: videos clamped to 500..12000 ms, everything else a
// 2500 ms still; a crossfade into every clip after the first.
std::vector<project::VideoClip> make_video_clips(const std::vector<project::MediaPoolItem>& items);
// The rendered length of these clips over these items: the `total_ms` a render reports, through
// the render's own join rule.
std::uint64_t estimate_timeline_ms(const std::vector<project::VideoClip>& clips,
                                   const std::vector<project::MediaPoolItem>& items);
// The 3000 ms title card at 0 in the title face: the trimmed name, the trimmed subtitle unless blank.
project::FxClip make_title_clip(std::string_view name, std::optional<std::string_view> subtitle);
// The music clip over the bed item: from 0, 0 dB, fades of 1000 and 2000 ms.
project::MusicClip make_bed_clip(const project::MediaPoolItem& bed_item, const std::string& bed_id);

// Items whose kind is not exactly "audio", and those whose kind is; each in the given order.
std::pair<std::vector<project::MediaPoolItem>, std::vector<project::MediaPoolItem>> partition_media_by_audio(
    const std::vector<project::MediaPoolItem>& items);
// The clips without the titles that start at 0.
std::vector<project::FxClip> drop_start_title_clips(const std::vector<project::FxClip>& clips);

// ------------------------------------------------------------------------------------------------
// Music bed.

// The bed with the greatest duration, the last of equals. `beds` must not be empty.
const audio_beds::AudioBed& longest_bed(const std::vector<audio_beds::AudioBed>& beds);
// The shortest bed at least `target_ms` long (first of equals), else the longest; none when empty.
std::optional<audio_beds::AudioBed> pick_covering_bed(const std::vector<audio_beds::AudioBed>& beds,
                                                      std::uint64_t target_ms);

// What the builder needs of the world. real_auto_vorn_env() gives the program's own.
struct AutoVornEnv {
    using ImportOutcome = Result<project::MediaPoolItem, std::string>;
    std::function<std::vector<ImportOutcome>(AppHandle&, const std::filesystem::path& project_path,
                                             const std::vector<std::string>& paths)>
        import_paths;
    std::function<std::vector<audio_beds::AudioBed>()> bed_catalog;  // the general catalog
    std::function<void()> refresh_bed_catalog;                       // its answer is of no interest
    std::function<Result<std::string>(AppHandle&, const std::string& bed_id)> cache_bed;
    FileTimes file_times;
    std::function<std::string()> now;       // RFC 3339 time stamp
    std::function<std::string()> new_uuid;  // version-4 UUID text
    // Whether a pool item's file can be read now; unset: every file counts as readable.
    std::function<bool(const std::string& path)> readable;
    std::ostream* log = nullptr;  // "[auto_vorn] " lines; standard error
};
AutoVornEnv real_auto_vorn_env();

// From the catalog, refreshed once when it is empty.
std::optional<audio_beds::AudioBed> choose_music_bed(std::uint64_t target_ms, const AutoVornEnv& env);
// The bed made local and described as an "audio" pool item; none (with a line on the log) when
// it can't be had.
std::optional<project::MediaPoolItem> cache_bed_as_media_item(AppHandle& app, const audio_beds::AudioBed& bed,
                                                              const AutoVornEnv& env);

// ------------------------------------------------------------------------------------------------
// The two operations and their command bodies.

// A photo or video whose probe found no picture to show (a 0x0 picture, no video stream, a clip
// known to last 0 ms): it is never laid on the timeline. Items without a probe, and clips of
// unknown length, are given the benefit of the doubt.
bool shows_no_picture(const project::MediaPoolItem& m);

Result<project::Project> build_auto_vorn_project(AppHandle& app, const AutoVornRequest& req, const AutoVornEnv& env);
Result<project::Project> rebuild_auto_vorn_timeline(AppHandle& app, const project::Project& p, const AutoVornEnv& env);

Result<project::Project> auto_vorn_build_project(AppHandle& app, AutoVornRequest req);
Result<project::Project> auto_vorn_rebuild_timeline(AppHandle& app, project::Project p);

}  // namespace vorn::builder
