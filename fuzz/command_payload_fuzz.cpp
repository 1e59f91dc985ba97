// libFuzzer target for the command-payload path (built and run by scripts/fuzz.sh).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "payload_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = vorn::fuzz::check_project_payload(std::string_view(reinterpret_cast<const char*>(data),
                                                                                   size));
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
