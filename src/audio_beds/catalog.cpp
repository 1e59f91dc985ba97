#include "audio_beds/catalog.hpp"

#include <mutex>

#include "audio_beds/text.hpp"

namespace vorn::audio_beds {

namespace {

// BED_CATALOG_CACHE: at most one entry, the last list stored and the event id it was fetched for.
struct BedCacheEntry {
    std::optional<std::uint64_t> key;
    std::vector<AudioBed> beds;
};
std::mutex bed_cache_mu;
std::optional<BedCacheEntry> BED_CATALOG_CACHE;

std::optional<std::vector<AudioBed>> cached_for(std::optional<std::uint64_t> key) {
    std::lock_guard lk(bed_cache_mu);
    if (BED_CATALOG_CACHE && BED_CATALOG_CACHE->key == key) return BED_CATALOG_CACHE->beds;
    return std::nullopt;
}

void store(std::optional<std::uint64_t> key, const std::vector<AudioBed>& beds) {
    std::lock_guard lk(bed_cache_mu);
    BED_CATALOG_CACHE = BedCacheEntry{key, beds};
}

}  // namespace

std::string bed_list_path(std::optional<std::uint64_t> event_id) {
    if (!event_id) return "/audio-bed";
    return "/audio-bed?event_id=" + std::to_string(*event_id);
}

std::string bed_detail_path(std::string_view trimmed_id) { return "/audio-bed/" + percent_encode(trimmed_id); }

namespace testing {
void reset_cache() {
    std::lock_guard lk(bed_cache_mu);
    BED_CATALOG_CACHE.reset();
}
}  // namespace testing

}  // namespace vorn::audio_beds
