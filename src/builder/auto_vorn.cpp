#include "builder/auto_vorn.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iostream>
#include <limits>
#include <numeric>

#include "audio_beds/catalog.hpp"
#include "audio_beds/music_cache.hpp"
#include "media/import.hpp"
#include "media/run.hpp"
#include "platform/file_words.hpp"
#include "platform/ids.hpp"
#include "platform/utf8.hpp"
#include "render/plan/timing.hpp"

namespace vorn::builder {

using project::FxClip;
using project::MediaPoolItem;
using project::MusicClip;
using project::Project;
using project::VideoClip;

Result<AutoVornRequest> read_auto_vorn_request_argument(const nlohmann::json& v) {
    return json::from_value<AutoVornRequest>(v);
}

// ------------------------------------------------------------------------------------------------

std::optional<u128> file_mtime_ns(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<u128>(st.st_mtim.tv_sec) * 1000000000u + static_cast<u128>(st.st_mtim.tv_nsec);
}

MediaSortKey media_sort_key(const MediaPoolItem& item, const FileTimes& times) {
    return MediaSortKey{times(item.path).value_or(kUnknownTime), item.imported_at, item.path};
}

std::vector<MediaPoolItem> order_media(std::vector<MediaPoolItem> items, const FileTimes& times) {
    if (items.size() < 2) return items;
    std::vector<MediaSortKey> keys;
    keys.reserve(items.size());
    for (const auto& m : items) keys.push_back(media_sort_key(m, times));
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<MediaPoolItem> out;
    out.reserve(items.size());
    for (std::size_t i : order) out.push_back(std::move(items[i]));
    return out;
}

// ------------------------------------------------------------------------------------------------

std::vector<VideoClip> make_video_clips(const std::vector<MediaPoolItem>& items) {
    std::vector<VideoClip> clips;
    clips.reserve(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        const auto& item = items[k];
        VideoClip c;
        c.media_id = item.id;
        c.in_ms = 0;
        if (item.kind == "video") {
            c.out_ms = std::clamp(item.duration_ms, kShortestVideoClipMs, kLongestVideoClipMs);
        } else {
            c.out_ms = kStillClipMs;
            c.still_duration_ms = kStillClipMs;
        }
        if (k > 0) c.transition_in = kJoinTransition;
        clips.push_back(std::move(c));
    }
    return clips;
}

std::uint64_t estimate_timeline_ms(const std::vector<VideoClip>& clips, const std::vector<MediaPoolItem>& items) {
    // The render's own measure of the same clips, so a "covering" bed really covers the film.
    Project draft;
    draft.media_pool = items;
    draft.timeline.video_track = clips;
    draft.settings = project::default_project_settings();
    draft.settings.still_duration_ms = kStillClipMs;
    return render::video_track_total_ms(draft);
}

FxClip make_title_clip(std::string_view name, std::optional<std::string_view> subtitle) {
    std::optional<std::string> sub;
    if (subtitle) {
        auto s = platform::trim_unicode(*subtitle);
        if (!s.empty()) sub = std::string(s);
    }
    // A starter project opens on a white title centred over the near-black card.
    FxClip c;
    c.kind = "title";
    c.start_ms = 0;
    c.duration_ms = kTitleClipMs;
    auto& t = c.payload.emplace();
    t.text = std::string(platform::trim_unicode(name));
    t.subtitle = std::move(sub);
    t.position = "center";
    t.font_slug = project::kTitleFontSlug;
    t.font_size = project::FontSize::named("xlarge");
    t.text_color = "white";
    t.bg_color = "#0a0a0c";
    t.animation = "fade";
    return c;
}

MusicClip make_bed_clip(const MediaPoolItem& bed_item, const std::string& bed_id) {
    MusicClip c;
    // The bed's id rides along so a render can fetch the bed again once the cache has let the
    // file go (a newer version of the bed replaces it).
    c.bed_id = bed_id;
    c.media_id = bed_item.id;
    c.start_ms = 0;
    c.volume_db = 0.0f;
    c.fade_in_ms = kBedFadeInMs;
    c.fade_out_ms = kBedFadeOutMs;
    return c;
}

std::pair<std::vector<MediaPoolItem>, std::vector<MediaPoolItem>> partition_media_by_audio(
    const std::vector<MediaPoolItem>& items) {
    std::pair<std::vector<MediaPoolItem>, std::vector<MediaPoolItem>> out;
    for (const auto& m : items) (m.kind == "audio" ? out.second : out.first).push_back(m);
    return out;
}

std::vector<FxClip> drop_start_title_clips(const std::vector<FxClip>& clips) {
    std::vector<FxClip> out;
    for (const auto& c : clips)
        if (!(c.kind == "title" && c.start_ms == 0)) out.push_back(c);
    return out;
}

// ------------------------------------------------------------------------------------------------

const audio_beds::AudioBed& longest_bed(const std::vector<audio_beds::AudioBed>& beds) {
    const audio_beds::AudioBed* best = &beds.front();
    for (const auto& b : beds)
        if (b.duration_ms >= best->duration_ms) best = &b;
    return *best;
}

std::optional<audio_beds::AudioBed> pick_covering_bed(const std::vector<audio_beds::AudioBed>& beds,
                                                      std::uint64_t target_ms) {
    if (beds.empty()) return std::nullopt;
    const audio_beds::AudioBed* best = nullptr;
    for (const auto& b : beds)
        if (b.duration_ms >= target_ms && (!best || b.duration_ms < best->duration_ms)) best = &b;
    return best ? *best : longest_bed(beds);
}

namespace {

void log_line(const AutoVornEnv& env, const std::string& text) {
    if (!env.log) return;
    // One write per line, so lines of parallel commands never interleave.
    *env.log << ("[auto_vorn] " + text + "\n") << std::flush;
}

std::string project_id(const AutoVornEnv& env) {
    std::string hex;
    for (char c : env.new_uuid())
        if (c != '-') hex += c;
    return "proj_" + hex;
}

// The bed's item appended to the pool and its clip on the music track, when it can be had.
void lay_bed(AppHandle& app, const std::optional<audio_beds::AudioBed>& bed, const AutoVornEnv& env,
             std::vector<MediaPoolItem>& pool, std::vector<MusicClip>& music) {
    if (!bed) return;
    auto item = cache_bed_as_media_item(app, *bed, env);
    if (!item) return;
    music.push_back(make_bed_clip(*item, bed->id));
    pool.push_back(std::move(*item));
}

}  // namespace

std::optional<audio_beds::AudioBed> choose_music_bed(std::uint64_t target_ms, const AutoVornEnv& env) {
    auto beds = env.bed_catalog();
    if (beds.empty()) {
        env.refresh_bed_catalog();
        beds = env.bed_catalog();
    }
    return pick_covering_bed(beds, target_ms);
}

namespace {

// The bed made local (its path, or why not) as an "audio" pool item.
std::optional<MediaPoolItem> bed_item(AppHandle& app, const audio_beds::AudioBed& bed, const AutoVornEnv& env,
                                      Result<std::string> path) {
    if (!path) {
        log_line(env, "couldn't cache bed `" + bed.id + "`: " + path.error());
        // The user learns it too: the answer is the project alone, so it goes out as an event
        // while the command runs.
        json::Writer w;
        w.begin_object();
        w.key("message");
        w.string(kBuiltWithoutMusicText + path.error());
        w.end_object();
        app.emit(kAutoVornNoticeEvent, w.take());
        return std::nullopt;
    }
    MediaPoolItem item;
    item.id = env.new_uuid();
    item.path = std::move(path).value();
    item.kind = "audio";
    item.duration_ms = bed.duration_ms;
    item.imported_at = env.now();
    return item;
}

}  // namespace

std::optional<MediaPoolItem> cache_bed_as_media_item(AppHandle& app, const audio_beds::AudioBed& bed,
                                                     const AutoVornEnv& env) {
    return bed_item(app, bed, env, env.cache_bed(app, bed.id));
}

// ------------------------------------------------------------------------------------------------

namespace {

Result<Project> build_into(AppHandle& app, const AutoVornRequest& req, const AutoVornEnv& env,
                           const std::string& project_path);

}  // namespace

Result<Project> build_auto_vorn_project(AppHandle& app, const AutoVornRequest& req, const AutoVornEnv& env) {
    if (req.paths.empty()) return err(kNoPathsText);
    const std::string project_path(platform::trim_unicode(req.project_path));
    if (project_path.empty()) return err(kNoProjectPathText);
    // A project placed under a file has nowhere to keep its media: said as that, not as files
    // that could not be read.
    const auto folder = std::filesystem::path(project_path).parent_path();
    if (auto blocker = platform::file_in_the_way(project_path))
        return err((*blocker == folder ? "The project folder " : "On the way to the project folder, ") +
                   platform::quoted_name(blocker->string(), platform::kFolderChars) +
                   " is a file, not a folder \u2014 choose another place for the project, or move that file away.");
    // A failed build leaves nothing behind: the folders it made beside the project go again
    // (whatever is in them, it put there). Folders that were there before are left alone.
    std::vector<std::filesystem::path> made;
    for (const char* suffix : {".media", ".thumbs"}) {
        auto f = media::beside_project(project_path, suffix);
        std::error_code ec;
        if (f && !std::filesystem::exists(std::filesystem::symlink_status(*f, ec))) made.push_back(*f);
    }
    auto built = build_into(app, req, env, project_path);
    if (!built) {
        for (const auto& f : made) {
            std::error_code ec;
            if (std::filesystem::is_directory(std::filesystem::symlink_status(f, ec)))
                std::filesystem::remove_all(f, ec);
        }
    }
    return built;
}

namespace {

// The bed fetched and decoded while the files are imported and probed, when the catalog as it
// stands already tells which the choice will give whatever the import brings: the bed asked
// for, or the one that covers both the shortest and the longest film the files could make. An
// empty catalog (signed out, or not yet read) gives none: the choice after the import reads it.
struct EarlyBed {
    std::optional<audio_beds::AudioBed> bed;
    Result<std::string> path = err("not fetched");
};

EarlyBed fetch_bed_early(AppHandle& app, const AutoVornRequest& req, const AutoVornEnv& env) {
    EarlyBed early;
    const auto catalog = env.bed_catalog();
    if (req.bed_id_override)
        for (const auto& b : catalog)
            if (b.id == *req.bed_id_override) {
                early.bed = b;
                break;
            }
    if (!early.bed && !catalog.empty()) {
        // Files alone (no folder) make a film of at most the longest clip each.
        std::uint64_t longest = std::numeric_limits<std::uint64_t>::max();
        bool files = true;
        for (const auto& path : req.paths) {
            std::error_code ec;
            files = files && std::filesystem::is_regular_file(path, ec);
        }
        if (files && req.paths.size() < longest / kLongestVideoClipMs) longest = req.paths.size() * kLongestVideoClipMs;
        auto shortest = pick_covering_bed(catalog, 0), most = pick_covering_bed(catalog, longest);
        if (shortest && most && shortest->id == most->id) early.bed = shortest;
    }
    if (early.bed) early.path = env.cache_bed(app, early.bed->id);
    return early;
}

Result<Project> build_into(AppHandle& app, const AutoVornRequest& req, const AutoVornEnv& env,
                           const std::string& project_path) {
    auto early = std::async(std::launch::async, [&] { return fetch_bed_early(app, req, env); });
    std::vector<MediaPoolItem> imported;
    for (auto& outcome : env.import_paths(app, project_path, req.paths)) {
        if (outcome)
            imported.push_back(std::move(outcome).value());
        else
            log_line(env, "skipping unreadable file: " + outcome.error());
    }
    if (imported.empty()) return err(kNothingReadableText);

    // Audio files get no clip (they would show as black); they stay in the pool for the user.
    auto [visual, audio] = partition_media_by_audio(order_media(std::move(imported), env.file_times));
    if (visual.empty()) return err(kNothingReadableText);

    Project p;
    p.timeline.video_track = make_video_clips(visual);
    const std::uint64_t estimate = estimate_timeline_ms(p.timeline.video_track, visual);

    EarlyBed got = early.get();
    std::optional<audio_beds::AudioBed> bed;
    if (req.bed_id_override) {
        for (const auto& b : env.bed_catalog())
            if (b.id == *req.bed_id_override) {
                bed = b;
                break;
            }
    }
    if (!bed) bed = choose_music_bed(estimate, env);

    p.media_pool = std::move(visual);
    p.media_pool.insert(p.media_pool.end(), audio.begin(), audio.end());
    if (bed) {
        // The bed fetched beside the import when it is the one chosen, else fetched now.
        const bool fetched = got.bed && got.bed->id == bed->id;
        if (auto item = bed_item(app, *bed, env, fetched ? std::move(got.path) : env.cache_bed(app, bed->id))) {
            p.timeline.music_track.push_back(make_bed_clip(*item, bed->id));
            p.media_pool.push_back(std::move(*item));
        }
    }

    std::optional<std::string_view> subtitle;
    if (req.venue && !platform::trim_unicode(*req.venue).empty())
        subtitle = *req.venue;
    else if (!platform::trim_unicode(req.event_date).empty())
        subtitle = req.event_date;
    p.timeline.fx_track.push_back(make_title_clip(req.name, subtitle));

    const std::string now = env.now();
    p.schema_version = project::kSchemaVersion;
    p.id = project_id(env);
    p.name = req.name;
    p.event = {req.event_type, req.event_date, req.principals};
    p.settings = project::default_project_settings();
    p.settings.still_duration_ms = kStillClipMs;
    p.settings.end_fade_ms = kEndFadeMs;
    p.created_at = now;
    p.updated_at = now;
    return p;
}

}  // namespace

bool shows_no_picture(const MediaPoolItem& m) {
    if (!m.probe || (m.kind != "photo" && m.kind != "video")) return false;
    const auto& p = *m.probe;
    if (!p.width || !p.height || *p.width == 0 || *p.height == 0) return true;
    return m.kind == "video" && p.duration_sec && m.duration_ms == 0;
}

Result<Project> rebuild_auto_vorn_timeline(AppHandle& app, const Project& given, const AutoVornEnv& env) {
    auto visual = partition_media_by_audio(given.media_pool).first;
    if (visual.empty()) return err(kNoVisualMediaText);
    visual = order_media(std::move(visual), env.file_times);

    // Files that are gone or unreadable stay in the pool (their tiles say so) but make no clip:
    // a render of them would fail.
    std::vector<MediaPoolItem> usable;
    for (const auto& m : visual)
        if (!shows_no_picture(m) && (!env.readable || env.readable(m.path))) usable.push_back(m);
    if (usable.empty()) return err(kNoReadableMediaText);
    if (usable.size() < visual.size() && env.log)
        *env.log << "[auto_vorn] left out " << visual.size() - usable.size() << " missing or unreadable items\n";

    Project p = given;
    p.timeline = {};
    p.timeline.video_track = make_video_clips(usable);
    const std::uint64_t estimate = estimate_timeline_ms(p.timeline.video_track, usable);
    p.media_pool = std::move(visual);
    lay_bed(app, choose_music_bed(estimate, env), env, p.media_pool, p.timeline.music_track);

    p.timeline.fx_track.push_back(make_title_clip(given.name, given.event.date));
    for (auto& c : drop_start_title_clips(given.timeline.fx_track)) p.timeline.fx_track.push_back(std::move(c));
    p.settings.end_fade_ms = kEndFadeMs;
    p.updated_at = env.now();
    return p;
}

// ------------------------------------------------------------------------------------------------

AutoVornEnv real_auto_vorn_env() {
    AutoVornEnv env;
    env.import_paths = [](AppHandle& app, const std::filesystem::path& project_path,
                          const std::vector<std::string>& paths) {
        std::vector<AutoVornEnv::ImportOutcome> out;
        for (auto& e : media::import_paths_into_project(app, project_path, paths)) {
            if (e)
                out.emplace_back(std::move(e).value());
            else
                out.emplace_back(err(media::error_text(e.error())));
        }
        return out;
    };
    env.bed_catalog = [] { return audio_beds::audio_beds_catalog(std::nullopt); };
    env.refresh_bed_catalog = [] { (void)audio_beds::audio_beds_refresh(std::nullopt); };
    env.cache_bed = [](AppHandle& app, const std::string& id) { return audio_beds::ensure_cached(app, id); };
    env.file_times = file_mtime_ns;
    env.now = platform::now_rfc3339;
    env.new_uuid = platform::new_uuid_v4;
    env.log = &std::cerr;
    env.readable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
    };
    return env;
}

Result<Project> auto_vorn_build_project(AppHandle& app, AutoVornRequest req) {
    return build_auto_vorn_project(app, req, real_auto_vorn_env());
}

Result<Project> auto_vorn_rebuild_timeline(AppHandle& app, Project p) {
    return rebuild_auto_vorn_timeline(app, p, real_auto_vorn_env());
}

}  // namespace vorn::builder
