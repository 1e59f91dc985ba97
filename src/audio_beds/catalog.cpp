/*
 * Fetches lists of music beds and single bed details from the backend, and keeps the last stored
 * list in memory. A catalog call answers from that one entry when its event id matches and
 * otherwise fetches and replaces it; a refresh goes straight to the backend. Details bypass the
 * cache. One mutex guards the entry but is not held during a request, so concurrent misses may
 * each fetch, and the last store wins.
 */
#include "audio_beds/catalog.hpp"

#include <mutex>

#include "api/client.hpp"
#include "api/error.hpp"
#include "api/text.hpp"
#include "platform/percent.hpp"
#include "user/refresh.hpp"
#include "user/session.hpp"

namespace vorn::audio_beds {

namespace {

// BED_CATALOG_CACHE: at most one entry, the last list stored and the event id it was fetched for.
struct BedCacheEntry {
    // None is a key of its own, the general list; an absent entry is told by the outer optional
    // instead.
    std::optional<std::uint64_t> key;
    std::vector<AudioBed> beds;
};
std::mutex bed_cache_mu;
std::optional<BedCacheEntry> BED_CATALOG_CACHE;

// Answers a copy made under the lock, so the caller may move from it freely.
std::optional<std::vector<AudioBed>> cached_for(std::optional<std::uint64_t> key) {
    std::lock_guard lk(bed_cache_mu);
    if (BED_CATALOG_CACHE && BED_CATALOG_CACHE->key == key) return BED_CATALOG_CACHE->beds;
    return std::nullopt;
}

void store(std::optional<std::uint64_t> key, const std::vector<AudioBed>& beds) {
    std::lock_guard lk(bed_cache_mu);
    // Replaces the entry whole: after a store for event 7, a lookup for event 8 or for none
    // misses.
    BED_CATALOG_CACHE = BedCacheEntry{key, beds};
}

}  // namespace

std::string bed_list_path(std::optional<std::uint64_t> event_id) {
    if (!event_id) return "/audio-bed";
    return "/audio-bed?event_id=" + std::to_string(*event_id);
}

std::string bed_detail_path(std::string_view trimmed_id) {
    return "/audio-bed/" + platform::percent_encode(trimmed_id);
}

Result<std::vector<AudioBed>, api::ApiError> fetch_bed_list(std::optional<std::uint64_t> event_id,
                                                            const std::string& token) {
    return api::get_json<std::vector<AudioBed>>(bed_list_path(event_id), token, read_bed_list);
}

std::vector<AudioBed> audio_beds_catalog(std::optional<std::uint64_t> event_id) {
    if (auto hit = cached_for(event_id)) return std::move(*hit);
    std::vector<AudioBed> beds;
    // Signed out, or any failure of the request: an empty list, stored like any other.
    if (auto token = user::current_access_token()) {
        if (auto got = fetch_bed_list(event_id, *token)) beds = std::move(got).value();
    }
    store(event_id, beds);
    return beds;
}

// Unlike audio_beds_catalog, reports failures, and returns before the store on each, so the
// earlier list stays cached.
Result<std::vector<AudioBed>> audio_beds_refresh(std::optional<std::uint64_t> event_id) {
    auto token = user::current_access_token();
    if (!token) return err(kSignedInRequired);
    auto got = fetch_bed_list(event_id, *token);
    if (!got) return err(api::api_error_message(got.error()));
    // Stored before the move below empties the list.
    store(event_id, got.value());
    return std::move(got).value();
}

Result<AudioBedDetail, BedError> fetch_bed_detail(AppHandle& app, const std::string& bed_id) {
    // Trimmed first, so an id of blanks alone fails here without a request.
    std::string id = api::trim_unicode(bed_id);
    if (id.empty()) return Err{BedError::other("bed_id is required")};
    auto got = user::authorized_request<AudioBedDetail>(app, bed_detail_path(id));
    if (!got) return Err{BedError::from_api(got.error())};
    return std::move(got).value();
}

Result<AudioBedDetail> audio_beds_fetch(AppHandle& app, const std::string& bed_id) {
    auto got = fetch_bed_detail(app, bed_id);
    if (!got) return err(std::move(got).error().text);
    return std::move(got).value();
}

// Searches whichever list is cached, general or per event; the id must match exactly, untrimmed.
std::optional<std::string> cached_bed_name(const std::string& bed_id) {
    std::lock_guard lk(bed_cache_mu);
    if (!BED_CATALOG_CACHE) return std::nullopt;
    for (const auto& b : BED_CATALOG_CACHE->beds)
        if (b.id == bed_id && !b.name.empty()) return b.name;
    return std::nullopt;
}

namespace testing {
void reset_cache() {
    std::lock_guard lk(bed_cache_mu);
    BED_CATALOG_CACHE.reset();
}
}  // namespace testing

}  // namespace vorn::audio_beds
