/*
 * Holds the plain value types of a bridge pull and the tables that map them to JSON. A
 * BridgeManifest gathers the event details, assets, beds and optional settings; a request wraps it
 * with a target folder and project name, a result answers it, and progress records describe the
 * work in between. Each struct has its own json_fields overload, picked by its Tag type, and
 * nested records go through their own tables. Since records can be read by position, the order of
 * a table's entries is part of the format, as much as the names are.
 */
#pragma once
// The event package as the backend describes it, and the three records that carry a pull
// between the page and the core. Every record is read by name or by position, with aliases.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/fields.hpp"
#include "platform/result.hpp"

namespace vorn::bridge {

// The folder scan fills this with a positional brace list, so the members must keep their order:
// type, date, an empty couple_or_principals, then the event id again as name.
struct BridgeEventMeta {
    std::string event_type;
    std::string date;
    std::vector<std::string> couple_or_principals;
    std::string name;
    bool operator==(const BridgeEventMeta&) const = default;
};

// Also built from braces in member order by the folder scan. Neighbours such as id, kind and
// filename share a type, so swapping two would still compile and put values under the wrong names.
struct BridgeManifestAsset {
    std::string id;
    std::string kind;
    std::string filename;
    // The folder scan stores 0 when the size can't be read, so 0 does not prove an empty file.
    std::uint64_t size_bytes = 0;
    // An empty optional differs from 0 under the defaulted comparison: an asset without a duration
    // does not equal one of 0 ms.
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::string url;
    std::optional<std::string> local_path;
    std::optional<std::string> captured_at;
    bool operator==(const BridgeManifestAsset&) const = default;
};

// Unlike an asset, a bed has a plain duration_ms, so "length unknown" cannot be expressed. The
// folder scan puts audio of 30 seconds or more here.
struct BridgeManifestBed {
    std::string id;
    std::string title;
    std::string url;
    std::uint64_t size_bytes = 0;
    std::uint64_t duration_ms = 0;
    // The folder scan leaves version and expires_at empty.
    std::optional<std::uint32_t> version;
    std::optional<std::string> expires_at;
    std::optional<std::string> local_path;
    bool operator==(const BridgeManifestBed&) const = default;
};

struct BridgeTitleCard {
    std::optional<std::string> front;
    std::optional<std::string> back;
    std::optional<std::string> font_slug;
    bool operator==(const BridgeTitleCard&) const = default;
};

struct BridgeTextOverlay {
    std::string id;
    std::string text;
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    std::string position;
    std::optional<std::string> font_slug;
    std::string font_size;
    std::optional<std::string> color;
    // These two initialisers count when reading: neither field is required in the table, so an
    // overlay that names no background or animation keeps "none".
    std::string background = "none";
    std::string animation = "none";
    bool operator==(const BridgeTextOverlay&) const = default;
};

struct BridgeSettings {
    std::optional<BridgeTitleCard> title_card;
    std::vector<BridgeTextOverlay> text_overlays;
    bool operator==(const BridgeSettings&) const = default;
};

struct BridgeManifest {
    // From a folder scan this is the last part of the path, so /a/shoot and /b/shoot both give
    // "shoot"; it is not unique across folders.
    std::string event_id;
    BridgeEventMeta event;
    std::vector<BridgeManifestAsset> assets;
    std::vector<BridgeManifestBed> beds;
    std::string issued_at;
    std::string expires_at;
    // Empty after a folder scan. Empty is not equal to a BridgeSettings that holds no card and no
    // overlays.
    std::optional<BridgeSettings> settings;
    // A scanned folder's files that could not be read as media (no picture, empty, broken), by
    // name; left out when none. A backend's manifest has none.
    std::vector<std::string> skipped;
    bool operator==(const BridgeManifest&) const = default;
};

// Holds the manifest by value, so a request does not depend on the object it was built from.
struct BridgePullRequest {
    BridgeManifest manifest;
    std::string project_dir;
    std::string project_name;
    bool operator==(const BridgePullRequest&) const = default;
};

struct BridgePullResult {
    std::string project_path;
    std::string project_id;
    std::uint64_t assets_downloaded = 0;
    bool operator==(const BridgePullResult&) const = default;
};

// bytes_done belongs to the one item in asset_id, while completed_assets and total_assets count
// items.
struct BridgeProgress {
    std::string event_id;
    std::string asset_id;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::uint64_t completed_assets = 0;
    std::uint64_t total_assets = 0;
    bool done = false;
    std::optional<std::string> error;
    // While a download receives nothing: how long nothing has arrived (left out otherwise).
    std::optional<std::uint64_t> waiting_ms;
    bool operator==(const BridgeProgress&) const = default;
};

// Argument-dependent lookup finds these overloads because the Tag's template argument lives in
// this namespace; a table moved elsewhere would no longer be found that way.
constexpr auto json_fields(json::Tag<BridgeEventMeta>) {
    using namespace vorn::json;
    using R = BridgeEventMeta;
    return record("BridgeEventMeta", required("event_type", &R::event_type), required("date", &R::date),
                  required("couple_or_principals", &R::couple_or_principals), required("name", &R::name));
}
constexpr auto json_fields(json::Tag<BridgeManifestAsset>) {
    using namespace vorn::json;
    using R = BridgeManifestAsset;
    // In the positional form url is the eighth entry, behind duration_ms, width and height, so
    // those three need their slots even when they have no value.
    return record("BridgeManifestAsset", required("id", &R::id), required("kind", &R::kind),
                  required("filename", &R::filename), required("size_bytes", &R::size_bytes),
                  defaulted("duration_ms", &R::duration_ms).kept_in_array(),
                  defaulted("width", &R::width).kept_in_array(), defaulted("height", &R::height).kept_in_array(),
                  required("url", &R::url), defaulted("local_path", &R::local_path).omit_none(),
                  defaulted("captured_at", &R::captured_at).omit_none());
}
constexpr auto json_fields(json::Tag<BridgeManifestBed>) {
    using namespace vorn::json;
    using R = BridgeManifestBed;
    // Four entries carry the meaning under either of two names or none: {"bed_id": "b1", "name":
    // "Intro"} fills id and title just as "id" and "title" would.
    return record("BridgeManifestBed", required("id", &R::id).also("bed_id"), required("title", &R::title).also("name"),
                  required("url", &R::url).also("download_url"), required("size_bytes", &R::size_bytes),
                  required("duration_ms", &R::duration_ms), defaulted("version", &R::version),
                  defaulted("expires_at", &R::expires_at), defaulted("local_path", &R::local_path).omit_none());
}
constexpr auto json_fields(json::Tag<BridgeTitleCard>) {
    using namespace vorn::json;
    using R = BridgeTitleCard;
    return record("BridgeTitleCard", defaulted("front", &R::front).omit_none(), defaulted("back", &R::back).omit_none(),
                  defaulted("font_slug", &R::font_slug).omit_none());
}
constexpr auto json_fields(json::Tag<BridgeTextOverlay>) {
    using namespace vorn::json;
    using R = BridgeTextOverlay;
    return record("BridgeTextOverlay", required("id", &R::id), required("text", &R::text),
                  required("start_ms", &R::start_ms), required("end_ms", &R::end_ms),
                  required("position", &R::position), defaulted("font_slug", &R::font_slug).omit_none(),
                  required("font_size", &R::font_size), defaulted("color", &R::color).omit_none(),
                  defaulted("background", &R::background), defaulted("animation", &R::animation));
}
constexpr auto json_fields(json::Tag<BridgeSettings>) {
    using namespace vorn::json;
    using R = BridgeSettings;
    return record("BridgeSettings", defaulted("title_card", &R::title_card).omit_none(),
                  defaulted("text_overlays", &R::text_overlays));
}
constexpr auto json_fields(json::Tag<BridgeManifest>) {
    using namespace vorn::json;
    using R = BridgeManifest;
    // Assets must be given, beds may be left out. The positional form ends with settings, the
    // seventh entry, because skipped is by name only; a new positional field put before settings
    // would shift the later ones.
    return record("BridgeManifest", required("event_id", &R::event_id), required("event", &R::event),
                  required("assets", &R::assets), defaulted("beds", &R::beds).also("music_beds"),
                  required("issued_at", &R::issued_at), required("expires_at", &R::expires_at),
                  defaulted("settings", &R::settings).omit_none(),
                  defaulted("skipped", &R::skipped).omit_empty().by_name_only());
}
constexpr auto json_fields(json::Tag<BridgePullRequest>) {
    using namespace vorn::json;
    using R = BridgePullRequest;
    // By position a request is the manifest, then the folder, then the name. The last two are both
    // strings, so swapped values would pass unnoticed.
    return record("BridgePullRequest", required("manifest", &R::manifest), required("project_dir", &R::project_dir),
                  required("project_name", &R::project_name));
}
constexpr auto json_fields(json::Tag<BridgePullResult>) {
    using namespace vorn::json;
    using R = BridgePullResult;
    return record("BridgePullResult", required("project_path", &R::project_path),
                  required("project_id", &R::project_id), required("assets_downloaded", &R::assets_downloaded));
}
constexpr auto json_fields(json::Tag<BridgeProgress>) {
    using namespace vorn::json;
    using R = BridgeProgress;
    // Only waiting_ms asks to be omitted when empty; error does not, so the two are not
    // interchangeable for whoever reads the event.
    return record("BridgeProgress", required("event_id", &R::event_id), required("asset_id", &R::asset_id),
                  required("bytes_done", &R::bytes_done), required("bytes_total", &R::bytes_total),
                  required("completed_assets", &R::completed_assets), required("total_assets", &R::total_assets),
                  required("done", &R::done), defaulted("error", &R::error),
                  defaulted("waiting_ms", &R::waiting_ms).omit_none());
}

// The command argument `req` of bridge_pull (a parsed value: object or positional form).
Result<BridgePullRequest> read_bridge_pull_request_argument(const nlohmann::json& v);

}  // namespace vorn::bridge
