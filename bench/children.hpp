#pragma once
// What this benchmark's children hold in memory, read from /proc.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/process.hpp"

namespace vorn::bench {

// The resident memory of every direct child of this process now, in kB.
inline long children_rss_kb() {
    long total = 0;
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::istringstream st(platform::read_proc_text(it->path() / "status"));
        std::string line, ppid;
        long rss = 0;
        while (std::getline(st, line)) {
            if (line.rfind("PPid:", 0) == 0) ppid = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
        }
        if (ppid == self) total += rss;
    }
    return total;
}

}  // namespace vorn::bench
