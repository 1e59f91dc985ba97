// Media import benchmark: `media_import_paths` over generated small files (half 2 s clips, half
// JPEGs), with the worker pool and with one worker, timed against a plain sequential loop of the
// same ffprobe command over the same files in the same run. CPU seconds (this process and its
// children) are printed beside the wall seconds: on a shared machine they are the steadier figure.
//   media_import_bench [--files N | --tiny]   (default 300; --tiny: 4)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "media/import.hpp"
#include "media/probe.hpp"
#include "platform/app_handle.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

// Puts the shared flags before the caller's arguments. `-loglevel error` keeps progress text out
// of stderr, so what gets printed on failure is the error itself, and `-y` stops ffmpeg from
// asking before it overwrites.
bool ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y"};
    a.insert(a.end(), args.begin(), args.end());
    auto r = platform::run_capture("ffmpeg", a);
    // `r` is tested before `r->status`: without a result there is only `r.error()` to print, while
    // a run that ended badly has its own stderr in `r->err`.
    if (!r || !r->status.success()) {
        std::cerr << "ffmpeg failed: " << (r ? r->err : r.error()) << "\n";
        return false;
    }
    return true;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// User and system CPU seconds of this process and of its children waited for so far.
double cpu_seconds() {
    // A timeval holds whole seconds and microseconds apart: 2 s and 500000 us become 2.5.
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return sec(self.ru_utime) + sec(self.ru_stime) + sec(children.ru_utime) + sec(children.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 300;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--tiny") files = 4;
        // Text that is not a number parses as 0 and is then raised to the minimum below. Arguments
        // are read in order, so the last one wins: `--tiny --files 10` gives 10.
        if (std::string(argv[i]) == "--files" && i + 1 < argc) files = std::strtoul(argv[i + 1], nullptr, 10);
    }
    // Two files are the least that cover both kinds, one clip and one photo.
    if (files < 2) files = 2;

    std::string tmpl = (fs::temp_directory_path() / "vorn-media-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in `tmpl`, so `dir` may only be built from it
    // afterwards.
    if (!::mkdtemp(tmpl.data())) return 1;
    fs::path dir = tmpl;
    fs::path src = dir / "src";
    fs::create_directories(src);
    // Each kind is encoded once and then copied under many names, which keeps the setup short
    // however many files are asked for.
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=2", "-f", "lavfi", "-i", "sine=d=2", "-shortest",
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                 (dir / "clip.mp4").string()}) ||
        !ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", (dir / "photo.jpg").string()}))
        return 1;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files; ++i) {
        // Even indexes are clips, so an odd count has one clip more: 5 files are clip0, photo1,
        // clip2, photo3 and clip4.
        bool clip = i % 2 == 0;
        fs::path p = src / ((clip ? "clip" : "photo") + std::to_string(i) + (clip ? ".mp4" : ".jpg"));
        fs::copy_file(dir / (clip ? "clip.mp4" : "photo.jpg"), p);
        paths.push_back(p.string());
    }

    auto t0 = Clock::now();
    double c0 = cpu_seconds();
    std::size_t probed = 0;
    for (const auto& p : paths) {
        // The `file:` prefix makes ffprobe take the rest as a plain path, even if it contains a
        // colon.
        auto r = platform::run_capture(media::ffprobe_program(), {"-v", "error", "-print_format", "json",
                                                                  "-show_format", "-show_streams", "file:" + p});
        probed += r && r->status.success();
    }
    double baseline = seconds_since(t0);
    double baseline_cpu = cpu_seconds() - c0;

    NullAppHandle app;
    bool all_imported = true;
    // Returns the wall seconds and hands the CPU seconds back through `cpu`. A failed entry
    // doesn't stop the benchmark; it clears `all_imported`, which decides the exit status.
    auto timed_import = [&](unsigned workers, const char* name, double& cpu) {
        media::set_import_workers(workers);
        auto t = Clock::now();
        double c = cpu_seconds();
        // Each run gets a project path of its own, named after the run, so the second does not
        // start from the first one's project.
        auto entries = media::import_paths_into_project(app, dir / name / "p.vorn", paths);
        double s = seconds_since(t);
        cpu = cpu_seconds() - c;
        std::size_t ok = 0;
        for (const auto& e : entries) ok += e.ok();
        if (ok != paths.size()) std::cerr << name << ": " << ok << " of " << paths.size() << " imported\n";
        all_imported = all_imported && ok == paths.size();
        return s;
    };
    double pool_cpu = 0, one_cpu = 0;
    double pool = timed_import(0, "pool", pool_cpu);
    double one = timed_import(1, "one", one_cpu);

    // hardware_concurrency may return 0 when the count is unknown. The worker figure printed is
    // worked out here, not asked of the importer: 0 cores print 1, 4 print 4 and 16 print 8.
    unsigned cores = std::thread::hardware_concurrency();
    std::printf("files: %zu (probed in the baseline: %zu), cores: %u, pool workers: %u\n", files, probed, cores,
                std::min(8u, std::max(1u, cores)));
    std::printf("sequential ffprobe loop: %.2f s, CPU %.2f s (baseline)\n", baseline, baseline_cpu);
    // With a loop of 10 s and an import of 4 s this prints ratio 0.40 and 2.50x.
    std::printf("import, pool:       %.2f s  ratio %.2f (%.2fx faster than the loop), CPU %.2f s\n", pool,
                pool / baseline, baseline / pool, pool_cpu);
    std::printf("import, one worker: %.2f s  ratio %.2f, CPU %.2f s\n", one, one / baseline, one_cpu);
    // With an error code remove_all reports failure without throwing, so a failed cleanup leaves
    // the exit status alone.
    std::error_code ec;
    fs::remove_all(dir, ec);
    // Only failed imports or probes make the status 1; slow timings do not.
    return all_imported && probed == paths.size() ? 0 : 1;
}
