#pragma once
// Probing through vorn-probe, a prober of our own that stays running beside the core, so a long
// import costs one process start per worker rather than one ffprobe start per file. It answers
// what ffprobe prints for the file; what it cannot answer as ffprobe would, it declines, and the
// caller runs ffprobe, which then speaks for the file in its own words. A picture claiming more
// than any camera makes it refuses without decoding it. A helper that crashes or hangs on a file
// costs only itself; each runs under an address-space limit, so a file that drives a decoder to
// allocate without bound costs only that file too.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vorn::media {

struct HelperAnswer {
    std::optional<nlohmann::json> json;  // ffprobe's output for the file
    bool timed_out = false;              // ran past the limit: the helper was killed
    bool too_large = false;              // a picture claims more pixels than any camera makes
};

// None set: no helper answered (none to run, ffprobe chosen by the user, declined or died).
HelperAnswer helper_probe(const std::string& url, std::chrono::milliseconds limit);

// The helper program. By default vorn-probe beside the program, unless VORN_FFPROBE names the
// prober or a bundled ffprobe lies beside the program: that program answers every file then.
// Tests point it elsewhere; an empty text turns helpers off; nullopt restores the default.
void set_probe_helper_program(std::optional<std::string> program);

// The address-space limit each helper runs under: kProbeAddressSpace, or none when this program
// (and so vorn-probe) is built with AddressSanitizer, which reserves terabytes of shadow memory
// before main and could not start under any limit. Its decoders still refuse a picture beyond
// the pixel limit before allocating it.
std::optional<std::uint64_t> probe_helper_address_space();

// Ends the helpers waiting for work (an import calls it when it is done).
void close_idle_probe_helpers();

// Helpers running now, busy or idle (for tests).
std::size_t probe_helpers_running();

}  // namespace vorn::media
