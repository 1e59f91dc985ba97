#pragma once
// The project document and every record inside it, plus the recent-projects entry.
// Members are named exactly as their JSON keys and declared in writing order; each record's
// field table below drives its readers and writers (json/fields.hpp):
//   json::from_json<Project>(text)    file text, messages with " at line {} column {}"
//   json::from_value<Project>(value)  a parsed command argument (object or positional array)
//   json::to_compact(p) / json::to_pretty(p)
// Times are whole milliseconds (u64); f32 members stay single precision all the way.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/fields.hpp"

namespace vorn::project {

inline constexpr std::uint32_t kSchemaVersion = 1;

struct MediaProbe {
    std::optional<std::string> format;
    std::optional<double> duration_sec;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::int32_t> rotation;
    std::optional<double> fps;
    std::optional<std::string> v_codec;
    std::optional<std::string> a_codec;
    // ffprobe's own words: "64:45" for PAL 16:9, left out for square pixels; "tt"/"bb"/"tb"/"bt"
    // for interlaced frames, "progressive" for whole ones, left out when unknown (and in records
    // made before imports kept it, which the render probes again).
    std::optional<std::string> sample_aspect_ratio;
    std::optional<std::string> field_order;
    // The format's start time in seconds, left out when it is 0; and a transport stream's first
    // clock reference (PCR) in seconds, where the window's player counts it from.
    std::optional<double> start_time;
    std::optional<double> clock_start;
    bool operator==(const MediaProbe&) const = default;
};

struct MediaPoolItem {
    std::string id;
    std::string path;
    std::string kind;  // "photo", "video" or "audio"; any text is kept
    std::uint64_t duration_ms = 0;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<MediaProbe> probe;
    std::optional<std::string> proxy_path;
    std::optional<std::string> thumb_path;
    std::string imported_at;
    // The user's own file name when the file in the pool is a conversion of it (a HEIC photo kept
    // as JPEG); left out otherwise.
    std::optional<std::string> source_name;
    bool operator==(const MediaPoolItem&) const = default;
};

struct VideoClip {
    std::string media_id;
    std::uint64_t in_ms = 0;
    std::uint64_t out_ms = 0;
    std::optional<std::string> filter;
    std::optional<std::string> transition_in;
    std::optional<std::uint64_t> still_duration_ms;
    std::optional<bool> mute_audio;
    bool operator==(const VideoClip&) const = default;
};

struct MusicClip {
    std::optional<std::string> bed_id;    // left out of the JSON when none
    std::optional<std::string> media_id;  // left out of the JSON when none
    std::uint64_t start_ms = 0;
    std::optional<float> volume_db;
    std::optional<std::uint64_t> fade_in_ms;
    std::optional<std::uint64_t> fade_out_ms;
    bool operator==(const MusicClip&) const = default;
};

struct VoiceoverClip {
    std::string media_id;
    std::uint64_t start_ms = 0;
    std::uint64_t in_ms = 0;
    std::uint64_t out_ms = 0;
    std::optional<float> volume_db;
    bool operator==(const VoiceoverClip&) const = default;
};

// A named size ("small", "large", or any text, digits included) or a size number. The JSON form
// is the bare string or the bare integer.
struct FontSize {
    std::variant<std::string, std::uint32_t> value;

    static FontSize named(std::string s) { return FontSize{std::move(s)}; }
    static FontSize number(std::uint32_t n) { return FontSize{n}; }
    const std::string* name() const { return std::get_if<std::string>(&value); }
    const std::uint32_t* size() const { return std::get_if<std::uint32_t>(&value); }
    bool operator==(const FontSize&) const = default;
};

// Every member that holds none is left out of the JSON; `text` is always written.
struct FxTextPayload {
    std::optional<std::string> id;
    std::string text;
    std::optional<std::string> subtitle;
    std::optional<std::string> position;
    std::optional<std::string> font_slug;
    std::optional<FontSize> font_size;
    std::optional<std::string> text_color;
    std::optional<std::string> bg_color;
    std::optional<std::string> background;
    std::optional<std::string> animation;
    std::optional<std::uint64_t> fade_in_ms;
    std::optional<std::uint64_t> fade_out_ms;
    bool operator==(const FxTextPayload&) const = default;
};

struct FxClip {
    std::string kind;  // "title", "lower_third", "caption"; any text is kept
    std::uint64_t start_ms = 0;
    std::uint64_t duration_ms = 0;
    std::optional<FxTextPayload> payload;
    bool operator==(const FxClip&) const = default;
};

struct Timeline {
    std::vector<VideoClip> video_track;
    std::vector<MusicClip> music_track;
    std::vector<VoiceoverClip> voiceover_track;
    std::vector<FxClip> fx_track;
    bool operator==(const Timeline&) const = default;
};

struct MusicDuckSettings {
    float bed_target_lufs = 0;
    float duck_ratio = 0;
    bool operator==(const MusicDuckSettings&) const = default;
};

struct ProjectSettings {
    std::string aspect;
    std::string default_transition;
    std::uint64_t still_duration_ms = 0;
    MusicDuckSettings music_duck;
    std::optional<std::string> hwaccel;
    std::optional<std::uint64_t> end_fade_ms;
    bool operator==(const ProjectSettings&) const = default;
};

struct ProjectEvent {
    std::string type;
    std::string date;
    std::vector<std::string> couple_or_principals;
    bool operator==(const ProjectEvent&) const = default;
};

struct ExportRecord {
    std::string id;
    std::string preset;
    std::string path;
    std::string rendered_at;
    std::uint64_t duration_ms = 0;
    bool operator==(const ExportRecord&) const = default;
};

struct Project {
    std::uint32_t schema_version = kSchemaVersion;
    std::string id;
    std::string name;
    ProjectEvent event;
    std::vector<MediaPoolItem> media_pool;
    Timeline timeline;
    ProjectSettings settings;
    std::vector<ExportRecord> exports;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Project&) const = default;
};

struct RecentProject {
    std::string id;
    std::string name;
    std::string path;
    std::string last_opened;
    std::optional<std::string> event_date;
    bool operator==(const RecentProject&) const = default;
};

// The one shared set of settings every new project starts from ("16:9", "crossfade", 2500,
// -23.0 / 2.67, "auto", no end fade).
ProjectSettings default_project_settings();

// --- field tables --------------------------------------------------------------------------------

constexpr auto json_fields(json::Tag<MediaProbe>) {
    using R = MediaProbe;
    using namespace json;
    return record("MediaProbe", defaulted("format", &R::format).omit_none(),
                  defaulted("duration_sec", &R::duration_sec).omit_none(), defaulted("width", &R::width).omit_none(),
                  defaulted("height", &R::height).omit_none(), defaulted("rotation", &R::rotation).omit_none(),
                  defaulted("fps", &R::fps).omit_none(), defaulted("v_codec", &R::v_codec).omit_none(),
                  defaulted("a_codec", &R::a_codec).omit_none(),
                  defaulted("sample_aspect_ratio", &R::sample_aspect_ratio).omit_none().by_name_only(),
                  defaulted("field_order", &R::field_order).omit_none().by_name_only(),
                  defaulted("start_time", &R::start_time).omit_none().by_name_only(),
                  defaulted("clock_start", &R::clock_start).omit_none().by_name_only());
}

constexpr auto json_fields(json::Tag<MediaPoolItem>) {
    using R = MediaPoolItem;
    using namespace json;
    return record("MediaPoolItem", required("id", &R::id), required("path", &R::path), required("kind", &R::kind),
                  required("duration_ms", &R::duration_ms), defaulted("width", &R::width),
                  defaulted("height", &R::height), defaulted("probe", &R::probe),
                  defaulted("proxy_path", &R::proxy_path), defaulted("thumb_path", &R::thumb_path),
                  required("imported_at", &R::imported_at),
                  defaulted("source_name", &R::source_name).omit_none().by_name_only());
}

constexpr auto json_fields(json::Tag<VideoClip>) {
    using R = VideoClip;
    using namespace json;
    return record("VideoClip", required("media_id", &R::media_id), required("in_ms", &R::in_ms),
                  required("out_ms", &R::out_ms), defaulted("filter", &R::filter),
                  defaulted("transition_in", &R::transition_in), defaulted("still_duration_ms", &R::still_duration_ms),
                  defaulted("mute_audio", &R::mute_audio));
}

constexpr auto json_fields(json::Tag<MusicClip>) {
    using R = MusicClip;
    using namespace json;
    return record("MusicClip", defaulted("bed_id", &R::bed_id).omit_none(),
                  defaulted("media_id", &R::media_id).omit_none(), required("start_ms", &R::start_ms),
                  defaulted("volume_db", &R::volume_db), defaulted("fade_in_ms", &R::fade_in_ms),
                  defaulted("fade_out_ms", &R::fade_out_ms));
}

constexpr auto json_fields(json::Tag<VoiceoverClip>) {
    using R = VoiceoverClip;
    using namespace json;
    return record("VoiceoverClip", required("media_id", &R::media_id), required("start_ms", &R::start_ms),
                  required("in_ms", &R::in_ms), required("out_ms", &R::out_ms), defaulted("volume_db", &R::volume_db));
}

constexpr auto json_fields(json::Tag<FxTextPayload>) {
    using R = FxTextPayload;
    using namespace json;
    return record("FxTextPayload", defaulted("id", &R::id).omit_none(), defaulted("text", &R::text),
                  defaulted("subtitle", &R::subtitle).omit_none(), defaulted("position", &R::position).omit_none(),
                  defaulted("font_slug", &R::font_slug).omit_none(), defaulted("font_size", &R::font_size).omit_none(),
                  defaulted("text_color", &R::text_color).omit_none(), defaulted("bg_color", &R::bg_color).omit_none(),
                  defaulted("background", &R::background).omit_none(),
                  defaulted("animation", &R::animation).omit_none(),
                  defaulted("fade_in_ms", &R::fade_in_ms).omit_none(),
                  defaulted("fade_out_ms", &R::fade_out_ms).omit_none());
}

constexpr auto json_fields(json::Tag<FxClip>) {
    using R = FxClip;
    using namespace json;
    return record("FxClip", required("kind", &R::kind), required("start_ms", &R::start_ms),
                  required("duration_ms", &R::duration_ms), defaulted("payload", &R::payload));
}

constexpr auto json_fields(json::Tag<Timeline>) {
    using R = Timeline;
    using namespace json;
    return record("Timeline", defaulted("video_track", &R::video_track), defaulted("music_track", &R::music_track),
                  defaulted("voiceover_track", &R::voiceover_track), defaulted("fx_track", &R::fx_track));
}

constexpr auto json_fields(json::Tag<MusicDuckSettings>) {
    using R = MusicDuckSettings;
    using namespace json;
    return record("MusicDuckSettings", required("bed_target_lufs", &R::bed_target_lufs),
                  required("duck_ratio", &R::duck_ratio));
}

constexpr auto json_fields(json::Tag<ProjectSettings>) {
    using R = ProjectSettings;
    using namespace json;
    return record("ProjectSettings", required("aspect", &R::aspect),
                  required("default_transition", &R::default_transition),
                  required("still_duration_ms", &R::still_duration_ms), required("music_duck", &R::music_duck),
                  defaulted("hwaccel", &R::hwaccel), defaulted("end_fade_ms", &R::end_fade_ms));
}

constexpr auto json_fields(json::Tag<ProjectEvent>) {
    using R = ProjectEvent;
    using namespace json;
    return record("ProjectEvent", required("type", &R::type), required("date", &R::date),
                  required("couple_or_principals", &R::couple_or_principals));
}

constexpr auto json_fields(json::Tag<ExportRecord>) {
    using R = ExportRecord;
    using namespace json;
    return record("ExportRecord", required("id", &R::id), required("preset", &R::preset), required("path", &R::path),
                  required("rendered_at", &R::rendered_at), required("duration_ms", &R::duration_ms));
}

constexpr auto json_fields(json::Tag<Project>) {
    using R = Project;
    using namespace json;
    return record("Project", required("schema_version", &R::schema_version), required("id", &R::id),
                  required("name", &R::name), required("event", &R::event), defaulted("media_pool", &R::media_pool),
                  defaulted("timeline", &R::timeline), required("settings", &R::settings),
                  defaulted("exports", &R::exports), required("created_at", &R::created_at),
                  required("updated_at", &R::updated_at));
}

constexpr auto json_fields(json::Tag<RecentProject>) {
    using R = RecentProject;
    using namespace json;
    return record("RecentProject", required("id", &R::id), required("name", &R::name), required("path", &R::path),
                  required("last_opened", &R::last_opened), defaulted("event_date", &R::event_date));
}

// FontSize has no tag: a string is a named size, an integer 0..4294967295 a size number; anything
// else fails with "data did not match any variant of untagged enum FontSize".
void write_json(json::Writer& w, const FontSize& v);

}  // namespace vorn::project

namespace vorn::json {
template <>
struct Codec<project::FontSize> {
    static std::string expected() { return "untagged enum FontSize"; }
    static bool read(TextReader& r, project::FontSize& out);
    static bool read_value(const nlohmann::json& v, project::FontSize& out, std::string& err);
};
}  // namespace vorn::json

namespace vorn::project {

// Convenience instances of the generic readers.
inline Result<Project> project_from_json(std::string_view text) { return json::from_json<Project>(text); }
inline Result<Project> project_from_value(const nlohmann::json& v) { return json::from_value<Project>(v); }
// The record argument reader of the `project` key (project_save, auto_vorn_rebuild_timeline).
Result<Project> read_project_argument(const nlohmann::json& v);

}  // namespace vorn::project
