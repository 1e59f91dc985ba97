#include "media/thumbs.hpp"

namespace vorn::media {

std::string sanitize_thumb_name(const std::string& id) { return id; }
Result<std::optional<std::string>, MediaError> media_generate_thumbnail(const std::string&, const std::string&,
                                                                        const std::string&) {
    return std::optional<std::string>{};
}
void write_json(json::Writer& w, const HwAccelReport& r) {
    w.begin_object();
    w.key("platform");
    w.string(r.platform);
    w.key("preferred_encoder");
    w.string(r.preferred_encoder);
    w.key("available");
    json::write_value(w, r.available);
    w.key("gpu_name");
    json::write_value(w, r.gpu_name);
    w.end_object();
}
HwAccelReport platform_hwaccel() { return {"linux", "auto", {"software"}, std::nullopt}; }
std::vector<std::string> detect_hw_encoders() { return {}; }

}  // namespace vorn::media
