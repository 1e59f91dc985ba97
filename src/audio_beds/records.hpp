#pragma once
// Music-bed records as the backend lists and details them, and the page's form of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.hpp"
#include "platform/result.hpp"

namespace vorn::audio_beds {

// One entry of the bed catalog ("/audio-bed").
struct AudioBed {
    std::string id;
    std::string name;
    std::optional<std::string> mood;
    std::uint64_t duration_ms = 0;
    std::optional<std::string> preview_url;
    std::optional<std::uint32_t> version;
    std::string source = "curated";
    std::optional<std::uint64_t> event_id;
    std::optional<std::uint32_t> duration_bucket;

    bool operator==(const AudioBed&) const = default;
};

// Everything needed to download one bed ("/audio-bed/{id}").
struct AudioBedDetail {
    std::string id;
    std::string name;
    std::optional<std::string> mood;
    std::uint64_t duration_ms = 0;
    std::optional<std::uint32_t> duration_bucket;
    std::uint32_t version = 0;
    std::string source = "curated";
    std::optional<std::uint64_t> event_id;
    std::uint64_t size_bytes = 0;
    std::string mime_type;
    std::string download_url;
    std::string expires_at;

    bool operator==(const AudioBedDetail&) const = default;
};

// Written with every member in declaration order, a none as null; read by key or by position.
constexpr auto json_fields(json::Tag<AudioBed>) {
    using namespace vorn::json;
    return record("AudioBed", required("id", &AudioBed::id), required("name", &AudioBed::name),
                  defaulted("mood", &AudioBed::mood), required("duration_ms", &AudioBed::duration_ms),
                  defaulted("preview_url", &AudioBed::preview_url), defaulted("version", &AudioBed::version),
                  defaulted("source", &AudioBed::source), defaulted("event_id", &AudioBed::event_id),
                  defaulted("duration_bucket", &AudioBed::duration_bucket));
}
constexpr auto json_fields(json::Tag<AudioBedDetail>) {
    using namespace vorn::json;
    using D = AudioBedDetail;
    return record("AudioBedDetail", required("id", &D::id), required("name", &D::name), defaulted("mood", &D::mood),
                  required("duration_ms", &D::duration_ms), defaulted("duration_bucket", &D::duration_bucket),
                  required("version", &D::version), defaulted("source", &D::source),
                  defaulted("event_id", &D::event_id), required("size_bytes", &D::size_bytes),
                  required("mime_type", &D::mime_type), required("download_url", &D::download_url),
                  required("expires_at", &D::expires_at));
}

inline constexpr const char* kUntaggedRespError = "data did not match any variant of untagged enum Resp";

// The bed-list answer: a bare array of beds, or an object whose `beds` holds that array.
// Any other shape, or one unreadable bed, fails with kUntaggedRespError.
Result<std::vector<AudioBed>> read_bed_list(std::string_view body);
// One detail from a JSON body; failures carry the JSON reader's message.
Result<AudioBedDetail> read_bed_detail(std::string_view body);

}  // namespace vorn::audio_beds
