// libFuzzer target for the photo header reader (built and run by scripts/fuzz.sh).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "photo_header_check.hpp"

namespace {

// Made on the first call and kept for the life of the process. The process id in the name keeps
// fuzzers running side by side from overwriting each other's photo files.
const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("vorn-photo-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        vorn::fuzz::check_photo_header(std::string_view(reinterpret_cast<const char*>(data), size), scratch());
    // libFuzzer takes the abort as a crash and saves the input that caused it.
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
