#pragma once
// The bed catalog (general or per event) with its process-wide cache, and bed details.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/error.hpp"
#include "audio_beds/bed_error.hpp"
#include "audio_beds/records.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"

namespace vorn::audio_beds {

inline constexpr const char* kSignedInRequired =
    "Music library requires a signed-in account. You're currently in a simulated session — sign in with a real "
    "account to load beds.";

// "/audio-bed", or "/audio-bed?event_id={id}".
std::string bed_list_path(std::optional<std::uint64_t> event_id);
// "/audio-bed/{percent-encoded id}".
std::string bed_detail_path(std::string_view trimmed_id);

// GET of the bed list with the given bearer token; the answer read in either of its shapes.
Result<std::vector<AudioBed>, api::ApiError> fetch_bed_list(std::optional<std::uint64_t> event_id,
                                                            const std::string& token);

// Command bodies.
std::vector<AudioBed> audio_beds_catalog(std::optional<std::uint64_t> event_id);
Result<std::vector<AudioBed>> audio_beds_refresh(std::optional<std::uint64_t> event_id);
Result<AudioBedDetail> audio_beds_fetch(AppHandle& app, const std::string& bed_id);
// audio_beds_fetch with the kind of its failure.
Result<AudioBedDetail, BedError> fetch_bed_detail(AppHandle& app, const std::string& bed_id);

// The name of a bed in the catalog this process holds already (no request), to name it to the user.
std::optional<std::string> cached_bed_name(const std::string& bed_id);

namespace testing {
// Empties BED_CATALOG_CACHE, as at process start.
void reset_cache();
}  // namespace testing

}  // namespace vorn::audio_beds
