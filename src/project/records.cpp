/*
 * Supplies the default project settings and the JSON form of FontSize, which is a string for a
 * named size or a whole number for a numeric one. One reader works on text and the other on an
 * already parsed value; both take a string or a number from 0 to UINT32_MAX and share one message
 * for a wrong shape, so a change to one belongs in the other.
 */
#include "project/records.hpp"

#include "project/defaults.hpp"

namespace vorn::project {
namespace {
constexpr const char* kNoVariant = "data did not match any variant of untagged enum FontSize";
}

ProjectSettings default_project_settings() {
    ProjectSettings s;
    s.aspect = "16:9";
    s.default_transition = kJoinTransition;
    s.still_duration_ms = kPhotoMs;
    s.music_duck.bed_target_lufs = -23.0f;
    s.music_duck.duck_ratio = 2.67f;
    s.hwaccel = "auto";
    return s;
}

void write_json(json::Writer& w, const FontSize& v) {
    if (const auto* name = v.name())
        w.string(*name);
    else
        w.u64(*v.size());
}

Result<Project> read_project_argument(const nlohmann::json& v) { return json::from_value<Project>(v); }

}  // namespace vorn::project

namespace vorn::json {

// The whole value is read first, so malformed text fails with its syntax message; only then
// is the shape judged.
bool Codec<project::FontSize>::read(TextReader& r, project::FontSize& out) {
    int c = r.skip_ws();
    if (c == '"') {
        std::string s;
        if (!r.read_string(s)) return false;
        out.value = std::move(s);
        return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.read_number(n)) return false;
        // A minus sign passes only with magnitude 0. 4294967296 is refused here, before the cast
        // could wrap it to 0.
        if (n.kind == Number::Int && (!n.negative || n.magnitude == 0) && n.magnitude <= UINT32_MAX) {
            out.value = static_cast<std::uint32_t>(n.magnitude);
            return true;
        }
        return r.fail_content(project::kNoVariant);
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (!r.skip_value()) return false;
    return r.fail_content(project::kNoVariant);
}

bool Codec<project::FontSize>::read_value(const nlohmann::json& v, project::FontSize& out, std::string& err) {
    if (v.is_string()) {
        out.value = v.get<std::string>();
        return true;
    }
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX) {
        out.value = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        return true;
    }
    // is_number_integer is also true for unsigned numbers, hence the exclusion. This branch takes
    // values stored as signed, which can still be zero or more.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        auto i = v.get<std::int64_t>();
        if (i >= 0 && i <= static_cast<std::int64_t>(UINT32_MAX)) {
            out.value = static_cast<std::uint32_t>(i);
            return true;
        }
    }
    err = project::kNoVariant;
    return false;
}

}  // namespace vorn::json
