#include "media/probe.hpp"

namespace vorn::media {

ChildLimits child_limits() { return {}; }
void set_child_limits(ChildLimits) {}
std::string ffprobe_program() { return "ffprobe"; }
Result<nlohmann::json, MediaError> run_ffprobe(const std::filesystem::path&) {
    return Err{MediaError::probe_failed("not built yet")};
}
ParsedProbe parse_probe_output(const nlohmann::json&, std::string_view) { return {}; }
Result<project::MediaProbe, MediaError> media_probe(const std::string&) {
    return Err{MediaError::probe_failed("not built yet")};
}

}  // namespace vorn::media
