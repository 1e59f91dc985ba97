#include "render/job.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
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
    platform::Child child;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> replaced{false};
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

void supervise(AppHandle& app, std::shared_ptr<Job> job, JobSpec spec, int out_fd, int err_fd) {
    std::uint64_t last_ms = 0;
    bool reported = false, ended = false, stalled = false;
    auto last_advance = Clock::now();
    ErrorTail tail(8192);
    std::string out_buf, err_buf;
    auto on_progress = [&](std::string_view line) {
        auto p = parse_progress_line(line);
        if (p.kind == ProgressLine::Other) return;
        std::uint64_t ms = p.kind == ProgressLine::End ? spec.total_ms : std::min(p.ms, spec.total_ms);
        if (p.kind == ProgressLine::End) ended = true;
        if (reported && ms <= last_ms) return;
        if (ms > last_ms || !reported) last_advance = Clock::now();
        reported = true;
        last_ms = ms;
        emit(app, {job->id, ms, spec.total_ms, false, std::nullopt});
    };
    auto on_error = [&](std::string_view line) { tail.add_line(lossy_utf8(line)); };

    int fds[2] = {out_fd, err_fd};
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd p[2];
        int which[2];
        nfds_t n = 0;
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        int rc = ::poll(p, n, 500);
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
        if (!ended && !stalled && Clock::now() - last_advance > limit) {
            stalled = true;
            job->child.kill();
        }
    }
    for (int f : fds)
        if (f >= 0) ::close(f);
    auto status = job->child.wait();

    {
        std::lock_guard lk(active_mu);
        if (active_render == job) active_render.reset();
    }

    std::optional<std::string> error;
    std::error_code ec;
    if (job->cancelled)
        error = "Render cancelled.";
    else if (job->replaced)
        error = "The render was replaced by a newer one.";
    else if (stalled)
        error = stall_text(stall_limit_ms.load()) + (tail.text().empty() ? "" : "\n\n" + tail.text());
    else if (!status.success())
        error = tail.text().empty() ? std::string("ffmpeg exited with a non-zero status") : tail.text();
    else {
        fs::rename(spec.temp_path, spec.final_path, ec);
        if (ec) error = "Couldn't move the finished render into place: " + platform::os_error_text(ec.value());
    }
    if (spec.script_path) fs::remove(*spec.script_path, ec);
    if (error) {
        fs::remove(spec.temp_path, ec);
        std::cerr << "[render] " << job->id << " failed: " << error->substr(0, error->find('\n')) << std::endl;
        emit(app, {job->id, 0, spec.total_ms, true, error});
    } else {
        emit(app, {job->id, spec.total_ms, spec.total_ms, true, std::nullopt});
    }

    {
        std::lock_guard lk(jobs_mu);
        running_jobs.erase(job);
    }
    jobs_cv.notify_all();
}

}  // namespace

namespace {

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

}  // namespace

Result<std::string> start_job(AppHandle& app, JobSpec spec) {
    register_hooks_once();
    auto script = move_long_graph(spec.args);
    if (!script) return Err{script.error()};
    spec.script_path = *script;
    auto child = platform::Child::spawn(spec.program, spec.args);
    if (!child) {
        std::error_code ec;
        if (spec.script_path) fs::remove(*spec.script_path, ec);
        return err("Failed to spawn ffmpeg (" + spec.program + "): " + child.error());
    }
    auto job = std::make_shared<Job>();
    job->id = platform::new_uuid_v4();
    job->child = std::move(child).value();
    int out_fd = job->child.take_stdout();
    int err_fd = job->child.take_stderr();

    std::shared_ptr<Job> old;
    {
        std::lock_guard lk(active_mu);
        old = std::exchange(active_render, job);
    }
    if (old) {
        // Only one render runs at a time: the one it replaces is stopped and reaped here.
        old->replaced = true;
        old->child.kill();
        old->child.wait();
    }
    {
        std::lock_guard lk(jobs_mu);
        running_jobs.insert(job);
    }
    try {
        std::thread(supervise, std::ref(app), job, std::move(spec), out_fd, err_fd).detach();
    } catch (...) {
        job->child.kill();
        job->child.wait();
        ::close(out_fd);
        ::close(err_fd);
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
        active_render->cancelled = true;
        active_render->child.kill();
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
        j->cancelled = true;
        j->child.kill();
    }
    jobs_cv.wait_for(lk, std::chrono::seconds(10), [] { return running_jobs.empty(); });
}

}  // namespace vorn::render
