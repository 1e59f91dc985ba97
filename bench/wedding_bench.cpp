// The whole job of a wedding, from files to film, as the page drives it: vorn-invoke signed in to
// a loopback backend offering one bed, `auto_vorn_build_project` over camera-size photos and 1080p
// clips with sound, then `render_start` with youtube_1080p; and in the same run a plain libx264
// encode of a generated picture of the film's length at the preset's codec and bit rates.
// Prints the wall and CPU time of each stage (and of each kind of ffmpeg run inside the render),
// the ratios of the whole job and of the render alone to the plain encode, and the peak memory of
// all ffmpeg children together; for the render also the largest one run of each kind reached and
// the cores kept busy over time, with the runs going.
//   wedding_bench [--photos N] [--clips N] [--media DIR] [--rounds N] [--tiny]   (--tiny: 4 photos and 1 clip)
//     defaults: 300 photos of 4000x3000, 20 clips of 8 s, 1 round; --media keeps the generated media
//     in DIR and uses what is there already (the same counts), so that repeated runs skip making it.
//     With --rounds N the whole job and the plain encode take turns N times and the medians are
//     compared (a busy machine slows the one or the other).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/fields.hpp"
#include "plain_encode.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "project/records.hpp"
#include "render/plan/plan.hpp"
#include "render/presets.hpp"
#include "render/job/schedule.hpp"
#include "support/fake_backend.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using vorn::test::FakeBackend;
using vorn::test::FakeResponse;
using vorn::test::HttpRequest;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const double kTick = static_cast<double>(::sysconf(_SC_CLK_TCK));
const long kPageKb = ::sysconf(_SC_PAGESIZE) / 1024;

std::string load_text() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

bool ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y"};
    a.insert(a.end(), args.begin(), args.end());
    auto r = vorn::platform::run_capture(vorn::platform::locate_ffmpeg(), a);
    if (!r || !r->status.success()) {
        std::cerr << "ffmpeg failed: " << (r ? r->err : r.error()) << "\n";
        return false;
    }
    return true;
}

// /proc/PID/stat: parent, CPU seconds (own and of waited-for children), resident kB.
struct ProcStat {
    int ppid = 0;
    double cpu = 0, child_cpu = 0;
    long rss_kb = 0;
    bool ok = false;
};
ProcStat proc_stat(int pid) {
    ProcStat s;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return s;
    auto close = line.rfind(')');
    if (close == std::string::npos) return s;
    std::istringstream in(line.substr(close + 2));
    std::vector<std::string> v;
    for (std::string w; in >> w;) v.push_back(w);
    // Fields from the state on: state(3) ppid(4) … utime(14) stime(15) cutime(16) cstime(17) … rss(24).
    if (v.size() < 22) return s;
    s.ppid = std::atoi(v[1].c_str());
    s.cpu = (std::atof(v[11].c_str()) + std::atof(v[12].c_str())) / kTick;
    s.child_cpu = (std::atof(v[13].c_str()) + std::atof(v[14].c_str())) / kTick;
    s.rss_kb = std::atol(v[21].c_str()) * kPageKb;
    s.ok = true;
    return s;
}

std::string cmdline(int pid) {
    std::string s = vorn::platform::read_proc_text("/proc/" + std::to_string(pid) + "/cmdline");
    for (auto& c : s)
        if (c == '\0') c = ' ';
    return s;
}

// What kind of run a child is, from its command line.
std::string kind_of(const std::string& cmd) {
    auto prog = cmd.substr(0, cmd.find(' '));
    if (prog.find("ffprobe") != std::string::npos) return "probes";
    if (prog.find("ffmpeg") == std::string::npos) return "other programs";
    auto tail = cmd.substr(cmd.rfind(' ', cmd.size() - 2) + 1);
    if (tail.find(".yuv") != std::string::npos) return "photo runs";
    if (tail.find("/part") != std::string::npos) return "picture runs";
    if (tail.find("/sound.mov") != std::string::npos) return "film sound";
    if (tail.find("/sound") != std::string::npos) return "sound runs";
    if (cmd.find(" concat ") != std::string::npos) return "join";
    return "other ffmpeg";
}

// Every descendant of a process, sampled every 20 ms: their memory together, and per kind of
// run the first and last time seen and the CPU seconds last seen.
class Sampler {
public:
    struct Kind {
        std::size_t count = 0;
        double first = 1e18, last = 0, cpu = 0;
        long peak_kb = 0;  // the largest one run of the kind reached
    };
    // One slice of the stage: the cores its runs kept busy on average, and the runs of each kind
    // going at its end.
    struct Slice {
        double at = 0, cores = 0;
        std::map<std::string, int> going;
    };
    explicit Sampler(int root) : root_(root) {
        thread_ = std::thread([this] {
            while (!over_) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Sampler() { stop(); }
    void stop() {
        over_ = true;
        if (thread_.joinable()) thread_.join();
        if (!dump_) return;
        // Beside each run's arguments, its own peak and CPU.
        for (const auto& [pid, p] : seen_)
            if (p.kind != "other programs")
                std::ofstream(std::string(dump_) + "/" + std::to_string(pid) + ".peak")
                    << p.kind << " " << p.first << " " << p.last << " " << p.cpu << " " << p.peak_kb / 1024 << "\n";
    }
    // A new stage: peaks and kinds from now on.
    void mark(Clock::time_point t0) {
        std::lock_guard lk(mu_);
        t0_ = t0;
        peak_kb_ = 0;
        seen_.clear();
        slices_.clear();
    }
    // The busy cores over the stage in slices of `step` seconds.
    std::vector<Slice> profile(double step) {
        std::lock_guard lk(mu_);
        std::vector<Slice> out;
        double t = step, before = 0;
        std::size_t k = 0;
        while (k < slices_.size()) {
            while (k + 1 < slices_.size() && slices_[k + 1].at <= t) ++k;
            Slice s = slices_[k];
            s.cores = (s.cores - before) / step;
            before = slices_[k].cores;
            s.at = t;
            out.push_back(s);
            if (k + 1 == slices_.size()) break;
            t += step;
        }
        return out;
    }
    long peak_kb() {
        std::lock_guard lk(mu_);
        return peak_kb_;
    }
    std::map<std::string, Kind> kinds() {
        std::lock_guard lk(mu_);
        std::map<std::string, Kind> out;
        for (const auto& [pid, p] : seen_) {
            auto& k = out[p.kind];
            ++k.count;
            k.first = std::min(k.first, p.first);
            k.last = std::max(k.last, p.last);
            k.cpu += p.cpu;
            k.peak_kb = std::max(k.peak_kb, p.peak_kb);
        }
        return out;
    }

private:
    struct Seen {
        std::string kind;
        double first = 0, last = 0, cpu = 0;
        long peak_kb = 0;
    };
    void sample() {
        std::map<int, ProcStat> all;
        for (const auto& e : fs::directory_iterator("/proc")) {
            auto name = e.path().filename().string();
            if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
            int pid = std::atoi(name.c_str());
            auto s = proc_stat(pid);
            if (s.ok) all[pid] = s;
        }
        std::set<int> tree = {root_};
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [pid, s] : all)
                if (!tree.count(pid) && tree.count(s.ppid)) tree.insert(pid), grew = true;
        }
        long total = 0;
        std::lock_guard lk(mu_);
        double now = std::chrono::duration<double>(Clock::now() - t0_).count();
        for (int pid : tree) {
            if (pid == root_) continue;
            const auto& s = all[pid];
            total += s.rss_kb;
            auto [it, fresh] = seen_.try_emplace(pid);
            if (fresh) it->second.first = now;
            // Between fork and exec a child still shows its parent's command line.
            if (it->second.kind.empty() || it->second.kind == "other programs") {
                it->second.kind = kind_of(cmdline(pid));
                if (dump_ && it->second.kind != "other programs") {
                    // The run's arguments as they were, one file per child, for replaying it by hand.
                    std::ofstream(std::string(dump_) + "/" + std::to_string(pid) + ".args", std::ios::binary)
                        << vorn::platform::read_proc_text("/proc/" + std::to_string(pid) + "/cmdline");
                }
            }
            it->second.last = now;
            it->second.cpu = std::max(it->second.cpu, s.cpu);
            it->second.peak_kb = std::max(it->second.peak_kb, s.rss_kb);
        }
        peak_kb_ = std::max(peak_kb_, total);
        // The CPU of every run seen so far, ended ones included, and what goes now.
        Slice now_slice;
        now_slice.at = now;
        for (const auto& [pid, p] : seen_) {
            now_slice.cores += p.cpu;
            if (tree.count(pid) && p.kind != "other programs") ++now_slice.going[p.kind];
        }
        slices_.push_back(std::move(now_slice));
    }

    int root_;
    const char* dump_ = std::getenv("WEDDING_BENCH_DUMP");
    std::atomic<bool> over_{false};
    std::mutex mu_;
    Clock::time_point t0_ = Clock::now();
    long peak_kb_ = 0;
    std::map<int, Seen> seen_;
    std::vector<Slice> slices_;  // cumulative CPU in `cores`
    std::thread thread_;
};

// vorn-invoke as a child with its own environment: one request at a time, lines read back.
class Invoke {
public:
    Invoke(const std::string& program, const std::map<std::string, std::string>& env) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            int null = ::open("/dev/null", O_WRONLY);
            if (!std::getenv("WEDDING_BENCH_VERBOSE")) ::dup2(null, 2);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~Invoke() { finish(); }
    int pid() const { return pid_; }
    void send(const std::string& cmd, const json& args) {
        std::string line = json{{"id", ++next_}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
        std::fputs(line.c_str(), to_);
        std::fflush(to_);
    }
    // The next line that matches, or null when the process ends first.
    template <class F>
    json until(F&& match) {
        char* buf = nullptr;
        std::size_t cap = 0;
        json found;
        while (::getline(&buf, &cap, from_) > 0) {
            auto j = json::parse(buf, nullptr, false);
            if (j.is_object() && match(j)) {
                found = std::move(j);
                break;
            }
        }
        std::free(buf);
        return found;
    }
    json call(const std::string& cmd, const json& args) {
        send(cmd, args);
        int id = next_;
        return until([id](const json& j) { return j.contains("id") && j["id"] == id; });
    }
    void finish() {
        if (to_) std::fclose(to_), to_ = nullptr;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0), pid_ = -1;
        if (from_) std::fclose(from_), from_ = nullptr;
    }

private:
    int pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    int next_ = 0;
};

double invoke_cpu(int pid) {
    auto s = proc_stat(pid);
    return s.cpu + s.child_cpu;
}

// The largest estimated peak of each kind of run, as the render plans the project on the cores
// this process may use (the same as vorn-invoke's: it inherits them).
std::map<std::string, std::uint64_t> estimates_by_kind(const json& project_json, const fs::path& film) {
    std::map<std::string, std::uint64_t> out;
    auto project = vorn::json::from_value<vorn::project::Project>(project_json);
    auto preset = vorn::render::find_preset("youtube_1080p");
    if (!project || !preset) return out;
    const unsigned cores = vorn::render::machine_cores();
    auto shape = vorn::render::shape_runs(cores, vorn::render::kRenderMemoryBudgetMb,
                                          vorn::render::build_segments(*project), *preset);
    auto passes = vorn::render::build_render_passes(*project, *preset, film.string(), {},
                                                    (film.parent_path() / ".plan.parts").string(), shape.clips_per_run,
                                                    {}, shape.encoder_threads);
    if (!passes) return out;
    std::printf("    planned for %u cores: clips per run %zu, encoder threads %d, places %zu\n", cores,
                shape.clips_per_run, shape.encoder_threads, shape.places);
    for (const auto& pass : passes->passes) {
        std::string cmd = "ffmpeg";
        for (const auto& a : pass.args) cmd += " " + a;
        auto& mb = out[kind_of(cmd)];
        mb = std::max(mb, pass.memory_mb);
    }
    return out;
}

void print_kinds(Sampler& sampler, const std::map<std::string, std::uint64_t>& estimates = {}) {
    for (const auto& [name, k] : sampler.kinds()) {
        std::printf("    %-15s %4zu run(s)  %7.1f s .. %7.1f s  CPU %7.1f s (sampled)  largest %5.0f MB", name.c_str(),
                    k.count, k.first, k.last, k.cpu, k.peak_kb / 1024.0);
        if (auto e = estimates.find(name); e != estimates.end())
            std::printf("  estimated %5llu MB (%.2f of it used)", static_cast<unsigned long long>(e->second),
                        e->second ? k.peak_kb / 1024.0 / static_cast<double>(e->second) : 0.0);
        std::printf("\n");
    }
}

// Busy cores over the stage, and the runs going, one line per slice.
void print_profile(Sampler& sampler, double step) {
    std::printf("    busy cores every %.0f s (runs going at the slice's end):\n", step);
    for (const auto& s : sampler.profile(step)) {
        std::printf("    %6.0f s %4.1f |", s.at, s.cores);
        for (int i = 0; i < static_cast<int>(s.cores * 4 + 0.5); ++i) std::putchar('#');
        std::printf(" ");
        for (const auto& [kind, n] : s.going) std::printf(" %s %d", kind.c_str(), n);
        std::printf("\n");
    }
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The photos (one ffmpeg run writing them all), the clips (a few at once) and the bed, unless
// they are there already.
bool make_media(const fs::path& dir, int photos, int clips) {
    fs::create_directories(dir / "in");
    auto t0 = Clock::now();
    int have = 0;
    for (int i = 1; i <= photos; ++i)
        have += fs::exists(dir / "in" / ("photo" + std::to_string(10000 + i).substr(1) + ".jpg"));
    if (have < photos) {
        // Moving test pictures in changing hues, so that every photo differs.
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=4000x3000:r=1:d=" + std::to_string(photos), "-vf", "hue=h=t*37",
                     "-q:v", "3", "-start_number", "1", (dir / "in" / "photo%04d.jpg").string()}))
            return false;
    }
    std::vector<std::thread> pool;
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    for (int w = 0; w < 3; ++w)
        pool.emplace_back([&] {
            for (int i; (i = next++) < clips;) {
                auto p = dir / "in" / ("clip" + std::to_string(100 + i).substr(1) + ".mp4");
                if (fs::exists(p)) continue;
                if (!ffmpeg({"-f",   "lavfi",   "-i",        "testsrc2=s=1920x1080:r=30:d=8",
                             "-f",   "lavfi",   "-i",        "sine=f=" + std::to_string(300 + 20 * i) + ":d=8",
                             "-c:v", "libx264", "-preset",   "veryfast",
                             "-b:v", "12000k",  "-pix_fmt",  "yuv420p",
                             "-c:a", "aac",     "-shortest", p.string() + ".part.mp4"}))
                    ok = false;
                else
                    fs::rename(p.string() + ".part.mp4", p);
            }
        });
    for (auto& t : pool) t.join();
    if (!fs::exists(dir / "bed.m4a") &&
        !ffmpeg({"-f", "lavfi", "-i", "sine=f=220:d=240", "-ac", "2", "-c:a", "aac", (dir / "bed.m4a").string()}))
        return false;
    std::printf("media: %d photos of 4000x3000, %d clips of 1080p 8 s with sound, in %s (%.1f s to make)\n", photos,
                clips, dir.c_str(), since(t0));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int photos = 300, clips = 20, rounds = 1;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--tiny")
            photos = 4, clips = 1;
        else if (i + 1 == argc)
            break;
        else if (a == "--photos")
            photos = std::atoi(argv[++i]);
        else if (a == "--clips")
            clips = std::atoi(argv[++i]);
        else if (a == "--media")
            keep = argv[++i];
        else if (a == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    photos = std::max(photos, 0), clips = std::max(clips, 0);
    if (photos + clips == 0) return 1;
    ::signal(SIGPIPE, SIG_IGN);

    std::string tmpl = (fs::temp_directory_path() / "vorn-wedding-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path work = tmpl;
    const fs::path media = keep.empty()
                               ? work / "media"
                               : fs::path(keep) / ("flat-p" + std::to_string(photos) + "c" + std::to_string(clips));
    if (!make_media(media, photos, clips)) return 1;
    const fs::path invoke = fs::canonical("/proc/self/exe").parent_path() / "vorn-invoke";

    // The backend: one account, one bed in the catalog, its detail and its file.
    FakeBackend backend;
    backend.add_user({"", "bench@example.com", "pw-123456", std::nullopt, true, false});
    const std::uint64_t bed_ms = 240000;
    backend.on("GET", "/audio-bed", [&](const HttpRequest&) {
        return FakeResponse{200, R"([{"id":"bed1","name":"Bed","duration_ms":)" + std::to_string(bed_ms) + "}]"};
    });
    backend.on("GET", "/audio-bed/bed1", [&](const HttpRequest&) {
        return FakeResponse{200,
                            R"({"id":"bed1","name":"Bed","duration_ms":)" + std::to_string(bed_ms) +
                                R"(,"version":1,"size_bytes":1,"mime_type":"audio/mp4","download_url":"/files/bed1",)"
                                R"("expires_at":"2099-01-01T00:00:00Z"})"};
    });
    std::string bed = bytes_of(media / "bed.m4a");
    backend.on("GET", "/files/bed1", [&](const HttpRequest&) {
        return FakeResponse{200, bed, {{"content-type", "audio/mp4"}}};
    });

    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(media / "in"))
        if (e.path().extension() == ".jpg" || e.path().extension() == ".mp4") paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());

    struct Round {
        double job_s, render_s, plain_s;
        long peak_kb;
    };
    std::error_code ec;
    auto one_round = [&](int round) -> std::optional<Round> {
        const fs::path home = work / ("round" + std::to_string(round));
        fs::create_directories(home, ec);
        Invoke vi(invoke.string(), {{"HOME", (home / "home").string()},
                                    {"XDG_DATA_HOME", (home / "home" / "data").string()},
                                    {"VORN_API_BASE", backend.base()},
                                    {"VORN_MUSIC_CACHE", (home / "music").string()}});
        Sampler sampler(vi.pid());
        auto signed_in = vi.call("user_sign_in", {{"email", "bench@example.com"}, {"password", "pw-123456"}});
        if (!signed_in.contains("ok")) {
            std::cerr << "sign-in failed: " << signed_in.dump() << "\n";
            return std::nullopt;
        }

        // Build: import (placing and probing every file), the starter timeline, the bed's download.
        const fs::path project_path = home / "Wedding.vorn";
        json req = {{"paths", paths},
                    {"name", "Wedding"},
                    {"event_type", "wedding"},
                    {"event_date", "2026-06-20"},
                    {"principals", json::array({"Ana", "Ben"})},
                    {"project_path", project_path.string()}};
        auto t_build = Clock::now();
        sampler.mark(t_build);
        double cpu0 = invoke_cpu(vi.pid());
        auto built = vi.call("auto_vorn_build_project", {{"req", req}});
        double build_s = since(t_build);
        double build_cpu = invoke_cpu(vi.pid()) - cpu0;
        long build_peak = sampler.peak_kb();
        auto build_kinds = sampler.kinds();
        if (!built.contains("ok")) {
            std::cerr << "build failed: " << built.dump().substr(0, 400) << "\n";
            return std::nullopt;
        }
        const json project = built["ok"];
        std::printf("build: %zu files, %zu clips, %.1f s, CPU %.1f s, peak of all children together %.0f MB\n",
                    paths.size(), project["timeline"]["video_track"].size(), build_s, build_cpu, build_peak / 1024.0);
        for (const auto& [name, k] : build_kinds)
            std::printf("    %-15s %4zu run(s)  %7.1f s .. %7.1f s  CPU %7.1f s (sampled)\n", name.c_str(), k.count,
                        k.first, k.last, k.cpu);
        std::fflush(stdout);

        // Render: as the page starts it; done at the final progress report.
        const fs::path film = home / "film.mp4";
        auto t_render = Clock::now();
        sampler.mark(t_render);
        cpu0 = invoke_cpu(vi.pid());
        auto started =
            vi.call("render_start",
                    {{"req", {{"project", project}, {"preset_id", "youtube_1080p"}, {"out_path", film.string()}}}});
        if (!started.contains("ok")) {
            std::cerr << "render_start failed: " << started.dump().substr(0, 400) << "\n";
            return std::nullopt;
        }
        auto done = vi.until([](const json& j) {
            return j.value("event", "") == "render:progress" && j["payload"].value("done", false);
        });
        double render_s = since(t_render);
        double render_cpu = invoke_cpu(vi.pid()) - cpu0;
        long render_peak = sampler.peak_kb();
        if (done.is_null() || !done["payload"]["error"].is_null()) {
            std::cerr << "render failed: " << done.dump().substr(0, 800) << "\n";
            return std::nullopt;
        }
        const double film_s = done["payload"]["total_ms"].get<double>() / 1000.0;
        std::printf("render: %.1f s of film, %.1f s, CPU %.1f s, peak of all ffmpeg together %.0f MB\n", film_s,
                    render_s, render_cpu, render_peak / 1024.0);
        print_kinds(sampler, estimates_by_kind(project, film));
        print_profile(sampler, render_s > 120 ? 10.0 : 5.0);
        std::fflush(stdout);
        sampler.stop();
        vi.finish();

        // The plain encode: a generated picture and sound of the film's length, the preset's codec
        // and bit rates, encoded once.
        auto t_plain = Clock::now();
        const std::string len = std::to_string(film_s);
        const auto plain = vorn::bench::plain_1080p_encode(len, (home / "plain.mp4").string());
        vorn::platform::SpawnOptions opts;
        opts.pipe_stdout = false;
        opts.pipe_stderr = false;
        auto child = vorn::platform::Child::spawn(vorn::platform::locate_ffmpeg(), plain, opts);
        if (!child) return std::nullopt;
        int status = 0;
        struct rusage ru {};
        while (::wait4(child->pid(), &status, 0, &ru) < 0 && errno == EINTR) {
        }
        double plain_s = since(t_plain);
        double plain_cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        std::printf("plain encode: %.1f s, CPU %.1f s, peak %.0f MB\n", plain_s, plain_cpu, ru.ru_maxrss / 1024.0);
        std::printf("round %d: whole job %.1f s / plain %.1f s: ratio %.2f; render alone %.1f s: ratio %.2f\n",
                    round + 1, build_s + render_s, plain_s, (build_s + render_s) / plain_s, render_s,
                    render_s / plain_s);
        std::printf("peak of all ffmpeg children together: %.0f MB (build %.0f MB, render %.0f MB)\n",
                    std::max(build_peak, render_peak) / 1024.0, build_peak / 1024.0, render_peak / 1024.0);
        std::fflush(stdout);
        fs::remove_all(home, ec);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return Round{build_s + render_s, render_s, plain_s, std::max(build_peak, render_peak)};
    };

    std::printf("load before: %s\n", load_text().c_str());
    std::fflush(stdout);
    std::vector<double> job, render, plain;
    long peak_kb = 0;
    std::string each;
    for (int r = 0; r < rounds; ++r) {
        auto got = one_round(r);
        if (!got) {
            fs::remove_all(work, ec);
            return 1;
        }
        job.push_back(got->job_s), render.push_back(got->render_s), plain.push_back(got->plain_s);
        peak_kb = std::max(peak_kb, got->peak_kb);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.2f", r ? " " : "", got->job_s / got->plain_s);
        each += buf;
    }
    const double job_s = median(job), render_s = median(render), plain_s = median(plain);
    std::printf(
        "whole job %d photos + %d clips on %u cores: ratio %.2f (%.1f s / plain %.1f s, medians of %d round(s): %s), "
        "render alone %.2f, peak of all ffmpeg together %.0f MB\n",
        photos, clips, vorn::render::machine_cores(), job_s / plain_s, job_s, plain_s, rounds, each.c_str(),
        render_s / plain_s, peak_kb / 1024.0);
    std::printf("load after: %s\n", load_text().c_str());
    fs::remove_all(work, ec);
    return 0;
}
