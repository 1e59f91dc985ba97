// Hostile pictures benchmark: files of a few hundred bytes whose headers claim pictures of
// gigabytes.
//   1. Eight at a time (a 16000x16000 RGBA PNG at 16 and at 8 bits, a 65535x65535 JPEG, a
//      16000x16000 BMP named .tif) imported by `media_import_paths` with eight workers: wall
//      time and each entry's answer;
//   2. the same sent to eight probe helpers at once, past the editor's own header check (as a
//      format it does not read itself would be): wall time, each answer, each helper's peak
//      resident memory (VmHWM, sampled while it runs);
//   3. `media_probe` of one: wall time;
//   4. four 196-megapixel bombs (two PNGs, two TIFFs: 14000x14000 RGBA at 16 bits) imported,
//      their thumbnails (and one of the BMP, whose header no reader of ours knows) asked at once,
//      and a film of three of them rendered, all through vorn-invoke as the page calls them:
//      each answer's time and the peak resident memory of the program's children, read from
//      /proc while they run.
// Targets: (1) within 10 s with every helper under 512 MB, (3) within 2 s, (4) every answer
// within 30 s, the children together under 1.5 GiB, each bomb refused or failed by name.
//   hostile_import_bench [--tiny]   (--tiny: each hostile kind once, two bombs)
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "children.hpp"
#include "media/import.hpp"
#include "media/probe.hpp"
#include "media/probe_helper.hpp"
#include "platform/process.hpp"
#include "platform/app_handle.hpp"
#include "support/hostile_pictures.hpp"

namespace fs = std::filesystem;
using namespace vorn;
using Clock = std::chrono::steady_clock;
using namespace vorn::test;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Under /proc a process may end between the open and the read: read without a stream.
std::string read_text(const fs::path& p) { return platform::read_proc_text(p); }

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

// One vorn-invoke run of these request lines; answers and events as its lines.
struct Invoked {
    std::vector<nlohmann::json> lines;
    double seconds = 0;
    long children_total_kb = 0, children_single_kb = 0;
    std::size_t children = 0;
};
Invoked invoke(const fs::path& dir, const std::vector<nlohmann::json>& requests) {
    {
        std::ofstream f(dir / "requests.jsonl");
        for (const auto& r : requests) f << r.dump() << "\n";
    }
    const fs::path out = dir / "answers.jsonl";
    Invoked got;
    auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen((dir / "requests.jsonl").c_str(), "r", stdin);
        std::freopen(out.c_str(), "w", stdout);
        ::execl(VORN_INVOKE_PATH, "vorn-invoke", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    {
        bench::ChildrenWatch watch(pid);
        int status = 0;
        ::waitpid(pid, &status, 0);
        watch.stop();
        got.children_total_kb = watch.total_peak_kb();
        got.children_single_kb = watch.single_peak_kb();
        got.children = watch.seen();
    }
    got.seconds = seconds_since(t0);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) got.lines.push_back(nlohmann::json::parse(line));
    return got;
}

void print_children(const Invoked& r) {
    std::printf(
        "  children seen: %zu, together at most %.1f MB resident, the largest %.1f MB (target: under 1536 MB)\n",
        r.children, r.children_total_kb / 1024.0, r.children_single_kb / 1024.0);
}

void four_bombs(const fs::path& dir, int count) {
    const fs::path proj = dir / "bombs.vorn";
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const bool png = i % 2 == 0;
        fs::path p = dir / ("bomb" + std::to_string(i) + (png ? ".png" : ".tif"));
        write_bytes(p, png ? hostile_png(14000, 14000, 16, 28, std::string(1, '\0')) : hostile_tiff(14000, 14000));
        paths.push_back(p.string());
    }
    const fs::path bmp = dir / "unknown.tif";
    write_bytes(bmp, hostile_bmp());

    // 4a. The import.
    auto imported = invoke(
        dir,
        {{{"id", 1}, {"cmd", "media_import_paths"}, {"args", {{"projectPath", proj.string()}, {"paths", paths}}}}});
    std::printf("import of %d bombs of 196 megapixels: %.2f s (target: within 30 s)\n", count, imported.seconds);
    if (!imported.lines.empty())
        for (const auto& e : imported.lines.back().value("ok", nlohmann::json::array()))
            std::printf("  %s\n", e.contains("Err") ? ("refused: " + e["Err"].get<std::string>()).c_str() : "imported");
    print_children(imported);

    // 4b. Their thumbnails at once, as the media pool asks them (one program per request, so
    // that they run side by side), and one of a file whose header no reader of ours knows.
    std::vector<std::string> thumbed = paths;
    thumbed.push_back(bmp.string());
    std::vector<Invoked> thumbs(thumbed.size());
    std::vector<std::thread> askers;
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < thumbed.size(); ++i) {
        fs::path sub = dir / ("thumb" + std::to_string(i));
        fs::create_directories(sub);
        askers.emplace_back([&, i, sub] {
            thumbs[i] = invoke(sub, {{{"id", 1},
                                      {"cmd", "media_generate_thumbnail"},
                                      {"args",
                                       {{"projectPath", proj.string()},
                                        {"mediaId", "m" + std::to_string(i)},
                                        {"sourcePath", thumbed[i]}}}}});
        });
    }
    for (auto& t : askers) t.join();
    std::printf("thumbnails of the %d bombs and the unknown one at once: %.2f s (target: within 30 s)\n", count,
                seconds_since(t0));
    long together = 0;
    for (std::size_t i = 0; i < thumbed.size(); ++i) {
        const auto& r = thumbs[i];
        std::string answer = r.lines.empty() ? "no answer" : r.lines.back().dump();
        std::printf("  %s: %.2f s: %s\n", fs::path(thumbed[i]).filename().c_str(), r.seconds, answer.c_str());
        together += r.children_single_kb;
    }
    std::printf("  their children: at most %.1f MB resident together (target: under 1536 MB)\n", together / 1024.0);

    // 4c. A film of three of them.
    nlohmann::json pool = nlohmann::json::array(), track = nlohmann::json::array();
    const int filmed = std::min(count, 3);
    for (int i = 0; i < filmed; ++i) {
        const std::string id = "0000000" + std::to_string(i) + "-0000-4000-8000-000000000000";
        pool.push_back({{"id", id},
                        {"path", paths[static_cast<std::size_t>(i)]},
                        {"kind", "photo"},
                        {"duration_ms", 2500},
                        {"imported_at", "2026-01-01T00:00:00+00:00"}});
        track.push_back({{"id", "c" + std::to_string(i)}, {"media_id", id}, {"in_ms", 0}, {"out_ms", 1000}});
    }
    auto made = invoke(dir, {{{"id", 1},
                              {"cmd", "project_new"},
                              {"args",
                               {{"name", "Bombs"},
                                {"eventType", "wedding"},
                                {"eventDate", "2026-06-01"},
                                {"principals", nlohmann::json::array()}}}}});
    if (made.lines.empty() || !made.lines.back().contains("ok")) {
        std::printf("film: no project\n");
        return;
    }
    auto project = made.lines.back()["ok"];
    project["media_pool"] = pool;
    project["timeline"]["video_track"] = track;
    nlohmann::json req = {{"project", project},
                          {"preset_id", "youtube_1080p"},
                          {"out_path", (dir / "film.mp4").string()}};
    auto film = invoke(dir, {{{"id", 1}, {"cmd", "render_start"}, {"args", {{"req", req}}}}});
    std::printf("a film of %d bombs: %.2f s (target: within 30 s)\n", filmed, film.seconds);
    for (const auto& l : film.lines)
        if (l.contains("err") || l.contains("event")) std::printf("  %s\n", l.dump().c_str());
    print_children(film);
}

}  // namespace

int main(int argc, char** argv) {
    // --tiny: each hostile kind once and two bombs, so the suite runs every path of the benchmark.
    const bool tiny = argc > 1 && std::string(argv[1]) == "--tiny";
    const int hostile = tiny ? 4 : 8;
    std::string tmpl = (fs::temp_directory_path() / "vorn-hostile-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {".png", hostile_png(16000, 16000, 16, 28, std::string(1, '\0'))},  // 86 bytes, one after IEND
        {".png", hostile_png(16000, 16000, 8, 43, "")},                     // 100 bytes
        {".jpg", hostile_jpeg()},
        {".tif", hostile_bmp()},  // ffmpeg reads the content, whatever the name
    };
    std::vector<std::string> paths;
    for (int i = 0; i < hostile; ++i) {
        const auto& [ext, bytes] = kinds[static_cast<std::size_t>(i) % kinds.size()];
        fs::path p = dir / ("hostile" + std::to_string(i) + ext);
        write_bytes(p, bytes);
        paths.push_back(p.string());
    }

    // 1. The import, eight workers.
    {
        HelperWatch watch;
        NullAppHandle app;
        media::set_import_workers(static_cast<unsigned>(hostile));
        auto t0 = Clock::now();
        auto entries = media::import_paths_into_project(app, dir / "p.vorn", paths);
        double took = seconds_since(t0);
        auto peaks = watch.stop();
        std::printf("import of %d hostile files: %.2f s (target: within 10 s)\n", hostile, took);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            std::string answer;
            if (!e.ok())
                answer = "refused: " + media::error_text(e.error());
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
        std::printf("%d helpers at once, past the header check: %.2f s\n", hostile, took);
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

    // 4. Four 196-megapixel bombs through the command driver.
    four_bombs(dir, tiny ? 2 : 4);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
