// Hostile pictures benchmark: files of a few hundred bytes whose headers claim pictures of
// gigabytes (a 16000x16000 RGBA PNG at 16 and at 8 bits, a 65535x65535 JPEG, a 16000x16000 BMP named .tif),
// eight at a time:
//   1. imported by `media_import_paths` with eight workers: wall time and each entry's answer;
//   2. sent to eight probe helpers at once, past the editor's own header check (as a format it
//      does not read itself would be): wall time, each answer, and each helper's peak resident
//      memory (VmHWM, sampled while it runs);
//   3. `media_probe` of one: wall time.
// Targets: (1) within 10 s with every helper under 512 MB, (3) within 2 s.
//   hostile_import_bench
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/import.hpp"
#include "media/probe.hpp"
#include "media/probe_helper.hpp"
#include "platform/app_handle.hpp"

namespace fs = std::filesystem;
using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : type + data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(~crc);
}

std::string hostile_png(char depth, std::size_t data_bytes, const std::string& after) {
    std::string ihdr = be32(16000) + be32(16000) + depth + std::string("\x06\0\0\0", 4);
    return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", std::string(data_bytes, 'Z')) + png_chunk("IEND", "") + after;
}

std::string hostile_jpeg() {
    std::string j = "\xFF\xD8";
    j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    j += std::string("\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 19);
    for (const char* cls : {"\x00", "\x10"})
        j += std::string("\xFF\xC4\x00\x14", 4) + std::string(cls, 1) + "\x01" + std::string(16, '\0');
    j += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 14);
    return j + std::string(200, '*') + "\xFF\xD9";
}

std::string hostile_bmp() {
    std::string dib = le32(40) + le32(16000) + le32(16000) + std::string("\x01\x00\x20\x00", 4) + le32(0) + le32(0) +
                      le32(2835) + le32(2835) + le32(0) + le32(0);
    return "BM" + le32(54 + 64) + le32(0) + le32(54) + dib + std::string(64, '\x7F');
}

void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Peak resident memory (kB) of every probe helper of this process, sampled until stopped.
class HelperWatch {
public:
    HelperWatch() : thread_([this] { run(); }) {}
    ~HelperWatch() { stop(); }
    std::map<int, long> stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
        return peaks_;
    }

private:
    void run() {
        while (!done_) {
            sample();
            ::usleep(2000);
        }
        sample();
    }
    void sample() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string status = read_text(e.path() / "status");
            if (status.rfind("Name:\tvorn-probe\n", 0) != 0) continue;
            auto pp = status.find("PPid:\t");
            if (pp == std::string::npos || std::atoi(status.c_str() + pp + 6) != ::getpid()) continue;
            auto hwm = status.find("VmHWM:");
            if (hwm == std::string::npos) continue;
            long kb = std::atol(status.c_str() + hwm + 6);
            long& peak = peaks_[std::stoi(name)];
            if (kb > peak) peak = kb;
        }
    }
    std::atomic<bool> done_{false};
    std::map<int, long> peaks_;
    std::thread thread_;
};

void print_peaks(const std::map<int, long>& peaks) {
    long worst = 0;
    for (const auto& [pid, kb] : peaks) {
        std::printf("  helper %d: peak resident %.1f MB\n", pid, kb / 1024.0);
        worst = std::max(worst, kb);
    }
    std::printf("  helpers: %zu, highest peak %.1f MB (target: under 512 MB)\n", peaks.size(), worst / 1024.0);
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-hostile-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {".png", hostile_png(16, 28, std::string(1, '\0'))},  // 86 bytes, one after IEND
        {".png", hostile_png(8, 43, "")},                     // 100 bytes
        {".jpg", hostile_jpeg()},
        {".tif", hostile_bmp()},  // ffmpeg reads the content, whatever the name
    };
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        const auto& [ext, bytes] = kinds[static_cast<std::size_t>(i) % kinds.size()];
        fs::path p = dir / ("hostile" + std::to_string(i) + ext);
        write_bytes(p, bytes);
        paths.push_back(p.string());
    }

    // 1. The import, eight workers.
    {
        HelperWatch watch;
        NullAppHandle app;
        media::set_import_workers(8);
        auto t0 = Clock::now();
        auto entries = media::import_paths_into_project(app, dir / "p.vorn", paths);
        double took = seconds_since(t0);
        auto peaks = watch.stop();
        std::printf("import of 8 hostile files: %.2f s (target: within 10 s)\n", took);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            std::string answer;
            if (!e.ok())
                answer = "refused: " + e.error();
            else
                answer = "item " + std::to_string(e->width.value_or(0)) + "x" + std::to_string(e->height.value_or(0));
            std::printf("  %s: %s\n", fs::path(paths[i]).filename().c_str(), answer.c_str());
        }
        print_peaks(peaks);
    }

    // 2. Eight helpers at once, each given one file whole.
    {
        HelperWatch watch;
        std::vector<std::string> answers(paths.size());
        std::vector<std::thread> threads;
        auto t0 = Clock::now();
        for (std::size_t i = 0; i < paths.size(); ++i)
            threads.emplace_back([&, i] {
                auto a = media::helper_probe("file:" + paths[i], std::chrono::seconds(30));
                if (a.too_large)
                    answers[i] = "refused: too large";
                else if (a.timed_out)
                    answers[i] = "timed out";
                else if (a.json)
                    answers[i] = "answered " + a.json->value("streams", nlohmann::json::array()).dump();
                else
                    answers[i] = "declined (left to ffprobe)";
            });
        for (auto& t : threads) t.join();
        double took = seconds_since(t0);
        auto peaks = watch.stop();
        media::close_idle_probe_helpers();
        std::printf("8 helpers at once, past the header check: %.2f s\n", took);
        for (std::size_t i = 0; i < paths.size(); ++i)
            std::printf("  %s: %s\n", fs::path(paths[i]).filename().c_str(), answers[i].c_str());
        print_peaks(peaks);
    }

    // 3. One media_probe.
    {
        auto t0 = Clock::now();
        auto r = media::media_probe(paths[0]);
        double took = seconds_since(t0);
        std::printf("media_probe of %s: %.3f s (target: within 2 s): %s\n", fs::path(paths[0]).filename().c_str(), took,
                    r.ok() ? "answered" : media::error_text(r.error()).c_str());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
