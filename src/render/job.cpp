#include "render/job.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/lifecycle.hpp"
#include "json/writer.hpp"
#include "platform/ids.hpp"
#include "platform/process.hpp"
#include "render/presets.hpp"
#include "render/ustr.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ProgressLine parse_progress_line(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    auto key = trim_unicode(line.substr(0, eq));
    auto value = trim_unicode(line.substr(eq + 1));
    if (key == "progress") return value == "end" ? ProgressLine{ProgressLine::End, 0} : ProgressLine{};
    if (key != "out_time_us" && key != "out_time_ms") return {};
    if (!value.empty() && value[0] == '+') value.remove_prefix(1);
    if (value.empty()) return {};
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return {};
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return {};
        n = n * 10 + d;
    }
    return {ProgressLine::OutTime, n / 1000};
}

void ErrorTail::add_line(std::string_view line) {
    text_.append(line);
    text_ += '\n';
    if (text_.size() <= limit_) return;
    // Drop whole lines from the front; a single over-long line keeps its end.
    std::size_t cut = text_.size() - limit_;
    if (text_[cut - 1] != '\n') {
        std::size_t nl = text_.find('\n', cut);
        if (nl != std::string::npos && nl + 1 < text_.size()) cut = nl + 1;
    }
    text_.erase(0, cut);
    text_ = lossy_utf8(text_);
}

namespace {

struct Job {
    std::string id;
    std::mutex mu;
    platform::Child child;  // the current run
    std::atomic<bool> cancelled{false};
    std::atomic<bool> replaced{false};
    bool stopped() const { return cancelled || replaced; }
    void kill() {
        std::lock_guard lk(mu);
        child.kill();
    }
};

// ACTIVE_RENDER: the one render the system still controls.
std::mutex active_mu;
std::shared_ptr<Job> active_render;

// Every render whose thread still runs, for drain and quit.
std::mutex jobs_mu;
std::condition_variable jobs_cv;
std::set<std::shared_ptr<Job>> running_jobs;

std::atomic<long long> stall_limit_ms{120000};

void register_hooks_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        app::on_drain([] { wait_for_jobs(); });
        app::on_quit([] { stop_all_jobs(); });
    });
}

void emit(AppHandle& app, const RenderProgress& p) { app.emit("render:progress", json::to_compact(p)); }

std::string stall_text(long long ms) {
    long long s = ms / 1000;
    std::string span = s >= 60 && s % 60 == 0 ? std::to_string(s / 60) + (s == 60 ? " minute" : " minutes")
                                                : std::to_string(s) + (s == 1 ? " second" : " seconds");
    return "ffmpeg made no progress for " + span + ", so the render was stopped.";
}

// Splits buffered bytes into lines; a carriage return before the line feed is dropped.
template <class F>
void take_lines(std::string& buf, F&& on_line) {
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = buf.find('\n', start);
        if (nl == std::string::npos) break;
        std::string_view line(buf.data() + start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        on_line(line);
        start = nl + 1;
    }
    buf.erase(0, start);
}

// A graph too long for one argument (the kernel's limit is 128 KiB) goes through a script file.
Result<std::optional<fs::path>> move_long_graph(std::vector<std::string>& args) {
    constexpr std::size_t kLimit = 128 * 1024 - 1;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "-filter_complex" || args[i + 1].size() < kLimit) continue;
        std::string tmpl = (fs::temp_directory_path() / "vorn-graph-XXXXXX").string();
        int fd = ::mkstemp(tmpl.data());
        if (fd < 0) return err("Couldn't write the filter graph: " + platform::os_error_text(errno));
        const std::string& g = args[i + 1];
        std::size_t done = 0;
        while (done < g.size()) {
            ssize_t n = ::write(fd, g.data() + done, g.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int e = errno;
                ::close(fd);
                ::unlink(tmpl.c_str());
                return err("Couldn't write the filter graph: " + platform::os_error_text(e));
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        args[i] = "-filter_complex_script";
        args[i + 1] = tmpl;
        return std::optional<fs::path>(tmpl);
    }
    return std::optional<fs::path>();
}

struct Started {
    platform::Child child;
    int out_fd, err_fd;
    std::optional<fs::path> script;
};

Result<Started> start_run(const std::string& program, std::vector<std::string> args) {
    auto script = move_long_graph(args);
    if (!script) return Err{script.error()};
    auto child = platform::Child::spawn(program, args);
    if (!child) {
        std::error_code ec;
        if (*script) fs::remove(**script, ec);
        return err("Failed to spawn ffmpeg (" + program + "): " + child.error());
    }
    Started s{std::move(child).value(), -1, -1, *script};
    s.out_fd = s.child.take_stdout();
    s.err_fd = s.child.take_stderr();
    return s;
}

struct RunOutcome {
    platform::ExitStatus status;
    bool stalled = false;
};

// Follows one ffmpeg run to its end: progress lines become reports (scaled into the whole
// render), error lines are kept, and a run whose output time stops moving is ended.
RunOutcome follow_run(AppHandle& app, Job& job, const JobSetup& setup, Started& run, ErrorTail& tail,
                      std::uint64_t& last_ms, bool& reported, double done_weight, double weight, double all_weight) {
    RunOutcome outcome;
    bool ended = false;
    auto last_advance = Clock::now();
    std::uint64_t run_last = 0;
    std::string out_buf, err_buf;
    auto on_progress = [&](std::string_view line) {
        auto p = parse_progress_line(line);
        if (p.kind == ProgressLine::Other) return;
        double run_s = p.kind == ProgressLine::End ? weight : std::min(p.ms / 1000.0, weight);
        if (p.kind == ProgressLine::End) ended = true;
        if (p.ms > run_last || p.kind == ProgressLine::End) last_advance = Clock::now(), run_last = p.ms;
        auto ms = static_cast<std::uint64_t>(static_cast<double>(setup.total_ms) * (done_weight + run_s) / all_weight);
        ms = std::min(ms, setup.total_ms);
        if (reported && ms <= last_ms) return;
        reported = true;
        last_ms = ms;
        emit(app, {job.id, ms, setup.total_ms, false, std::nullopt});
    };
    auto on_error = [&](std::string_view line) { tail.add_line(lossy_utf8(line)); };

    int fds[2] = {run.out_fd, run.err_fd};
    run.out_fd = run.err_fd = -1;
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd p[2];
        int which[2];
        nfds_t n = 0;
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        int rc = ::poll(p, n, 250);
        if (rc < 0 && errno != EINTR) break;
        for (nfds_t k = 0; rc > 0 && k < n; ++k) {
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int i = which[k];
            std::string& buf = i == 0 ? out_buf : err_buf;
            if (platform::read_some(fds[i], buf)) {
                if (i == 0)
                    take_lines(buf, on_progress);
                else
                    take_lines(buf, on_error);
            } else {
                if (!buf.empty()) {
                    if (i == 0)
                        on_progress(buf);
                    else
                        on_error(buf);
                    buf.clear();
                }
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
        auto limit = std::chrono::milliseconds(stall_limit_ms.load());
        if (!ended && !outcome.stalled && Clock::now() - last_advance > limit) {
            outcome.stalled = true;
            job.kill();
        }
    }
    for (int f : fds)
        if (f >= 0) ::close(f);
    outcome.status = run.child.wait();
    std::error_code ec;
    if (run.script) fs::remove(*run.script, ec);
    return outcome;
}

void supervise(AppHandle& app, std::shared_ptr<Job> job, JobSetup setup, Started first) {
    ErrorTail tail(8192);
    std::uint64_t last_ms = 0;
    bool reported = false, stalled = false, failed = false;
    std::optional<std::string> error;
    double all_weight = 0;
    for (const auto& r : setup.runs) all_weight += std::max(static_cast<double>(r.length_s), 0.001);
    double done_weight = 0;
    std::optional<Started> current(std::move(first));
    for (std::size_t i = 0; i < setup.runs.size(); ++i) {
        double weight = std::max(static_cast<double>(setup.runs[i].length_s), 0.001);
        if (!current) {
            std::lock_guard lk(job->mu);
            if (job->stopped()) break;
            auto s = start_run(setup.program, setup.runs[i].args);
            if (!s) {
                error = s.error();
                break;
            }
            current.emplace(std::move(s).value());
            job->child = current->child;
        }
        auto outcome = follow_run(app, *job, setup, *current, tail, last_ms, reported, done_weight, weight, all_weight);
        current.reset();
        done_weight += weight;
        if (outcome.stalled) stalled = true;
        if (stalled || !outcome.status.success()) {
            failed = true;
            break;
        }
    }

    {
        std::lock_guard lk(active_mu);
        if (active_render == job) active_render.reset();
    }

    std::error_code ec;
    if (job->cancelled)
        error = "Render cancelled.";
    else if (job->replaced)
        error = "The render was replaced by a newer one.";
    else if (stalled)
        error = stall_text(stall_limit_ms.load()) + (tail.text().empty() ? "" : "\n\n" + tail.text());
    else if (failed)
        error = tail.text().empty() ? std::string("ffmpeg exited with a non-zero status") : tail.text();
    if (!error) {
        fs::rename(setup.temp_path, setup.final_path, ec);
        if (ec) error = "Couldn't move the finished render into place: " + platform::os_error_text(ec.value());
    }
    if (error) fs::remove(setup.temp_path, ec);
    if (!setup.work_dir.empty()) fs::remove_all(setup.work_dir, ec);
    if (error) {
        std::cerr << "[render] " << job->id << " failed: " << error->substr(0, error->find('\n')) << std::endl;
        emit(app, {job->id, 0, setup.total_ms, true, error});
    } else {
        emit(app, {job->id, setup.total_ms, setup.total_ms, true, std::nullopt});
    }

    {
        // Notified under the lock: once the waiter sees the set empty it may return and let the
        // program end, so the condition variable must not be touched after the lock is released.
        std::lock_guard lk(jobs_mu);
        running_jobs.erase(job);
        jobs_cv.notify_all();
    }
}

Status<> write_files(const JobSetup& setup) {
    std::error_code ec;
    if (!setup.work_dir.empty()) {
        fs::create_directory(setup.work_dir, ec);
        if (ec) return err("Couldn't prepare the render folder: " + platform::os_error_text(ec.value()));
    }
    for (const auto& [path, content] : setup.files) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << content;
        if (!f.flush()) return err("Couldn't prepare the render folder: " + path);
    }
    return Unit{};
}

}  // namespace

Result<std::string> start_job(AppHandle& app, JobSetup setup) {
    register_hooks_once();
    if (setup.runs.empty()) return err("Nothing to render.");
    if (auto w = write_files(setup); !w) {
        std::error_code ec;
        if (!setup.work_dir.empty()) fs::remove_all(setup.work_dir, ec);
        return Err{w.error()};
    }
    auto first = start_run(setup.program, setup.runs.front().args);
    if (!first) {
        std::error_code ec;
        if (!setup.work_dir.empty()) fs::remove_all(setup.work_dir, ec);
        return Err{first.error()};
    }
    auto job = std::make_shared<Job>();
    job->id = platform::new_uuid_v4();
    job->child = first->child;

    std::shared_ptr<Job> old;
    {
        std::lock_guard lk(active_mu);
        old = std::exchange(active_render, job);
    }
    if (old) {
        // Only one render runs at a time: the one it replaces is stopped and reaped here.
        platform::Child old_child;
        {
            std::lock_guard lk(old->mu);
            old->replaced = true;
            old->child.kill();
            old_child = old->child;
        }
        old_child.wait();
    }
    {
        std::lock_guard lk(jobs_mu);
        running_jobs.insert(job);
    }
    try {
        std::thread(supervise, std::ref(app), job, std::move(setup), std::move(first).value()).detach();
    } catch (...) {
        job->child.kill();
        job->child.wait();
        {
            std::lock_guard lk(active_mu);
            if (active_render == job) active_render.reset();
        }
        {
            std::lock_guard lk(jobs_mu);
            running_jobs.erase(job);
        }
        return err("Couldn't start the render thread.");
    }
    return job->id;
}

void cancel_job(const std::string& render_id) {
    std::lock_guard lk(active_mu);
    if (active_render && active_render->id == render_id) {
        {
            std::lock_guard jl(active_render->mu);
            active_render->cancelled = true;
            active_render->child.kill();
        }
        active_render.reset();
    }
}

void set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ms = limit.count(); }

void wait_for_jobs() {
    std::unique_lock lk(jobs_mu);
    jobs_cv.wait(lk, [] { return running_jobs.empty(); });
}

void stop_all_jobs() {
    std::unique_lock lk(jobs_mu);
    for (auto& j : running_jobs) {
        std::lock_guard jl(j->mu);
        j->cancelled = true;
        j->child.kill();
    }
    jobs_cv.wait_for(lk, std::chrono::seconds(10), [] { return running_jobs.empty(); });
}

}  // namespace vorn::render
