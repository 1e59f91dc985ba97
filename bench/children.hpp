/*
 * Adds up the resident memory of child processes from their status text under /proc, either once
 * on request or repeatedly from a thread. The single reading counts direct children only, while
 * the watcher follows parent links and so includes deeper descendants. The watcher's thread starts
 * on construction and writes its results without a lock, so call stop(), which joins it, before
 * reading them.
 */
#pragma once
// What this benchmark's children hold in memory, read from /proc.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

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
        // A status text without a PPid row leaves `ppid` empty, which never matches, and one
        // without VmRSS adds 0.
        if (ppid == self) total += rss;
    }
    return total;
}

// This process's children, or another's (and theirs): resident memory, summed at each sample,
// and the highest sum and single peak seen until stopped.
class ChildrenWatch {
public:
    explicit ChildrenWatch(pid_t root = ::getpid()) : root_(root), thread_([this] { run(); }) {}
    ~ChildrenWatch() { stop(); }
    void stop() {
        // After the first join the thread is no longer joinable, so the destructor does nothing
        // after an explicit stop().
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
    }
    long total_peak_kb() const { return total_peak_; }
    long single_peak_kb() const { return single_peak_; }
    std::size_t seen() const { return seen_.size(); }

private:
    void run() {
        while (!done_) {
            sample();
            ::usleep(2000);
        }
    }
    void sample() {
        // Both maps are filled before any parent is followed, because a child can be listed before
        // its parent.
        std::map<int, int> parent;
        std::map<int, long> rss;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string status = platform::read_proc_text(e.path() / "status");
            auto pp = status.find("PPid:\t");
            auto rs = status.find("VmRSS:");
            if (pp == std::string::npos) continue;
            parent[std::stoi(name)] = std::atoi(status.c_str() + pp + 6);
            if (rs != std::string::npos) rss[std::stoi(name)] = std::atol(status.c_str() + rs + 6);
        }
        long total = 0;
        for (const auto& [pid, kb] : rss) {
            int p = parent[pid];
            // With root 100, process 200 under it and 300 under 200, the walk for 300 goes from
            // 200 to 100 and stops. An unknown parent yields 0 and ends the walk, and the hop
            // limit bounds it in any case. The root itself is not counted.
            for (int hops = 0; hops < 16 && p > 1 && p != root_; ++hops) p = parent[p];
            if (p != root_) continue;
            total += kb;
            single_peak_ = std::max(single_peak_, kb);
            seen_.insert(pid);
        }
        total_peak_ = std::max(total_peak_, total);
    }
    pid_t root_;
    std::atomic<bool> done_{false};
    long total_peak_ = 0, single_peak_ = 0;
    std::set<int> seen_;
    // Declared last so that it is initialised last: the thread uses the other members as soon as
    // it starts.
    std::thread thread_;
};

}  // namespace vorn::bench
