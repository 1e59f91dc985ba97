#include "render/job.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/lifecycle.hpp"
#include "json/writer.hpp"
#include "platform/ids.hpp"
#include "platform/process.hpp"
#include "platform/text_rules.hpp"
#include "render/presets.hpp"
#include "render/probe.hpp"
#include "render/schedule.hpp"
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
    std::vector<platform::Child> children;  // the runs going now
    std::atomic<bool> cancelled{false};
    std::atomic<bool> replaced{false};
    int claim_fd = -1;  // holds a lock on the hidden output while the render runs
    bool stopped() const { return cancelled || replaced; }
    void kill_locked() const {
        for (const auto& c : children) c.kill();
    }
    void kill() {
        std::lock_guard lk(mu);
        kill_locked();
    }
};

// Never destroyed: a render thread may still be finishing while static objects are destroyed
// (it is joined before, but a thread that ignores its kill must not touch freed state).
struct JobState {
    // ACTIVE_RENDER: the one render the system still controls.
    std::mutex active_mu;
    std::shared_ptr<Job> active_render;
    // Every render whose thread still runs, for drain and quit, and the threads to join.
    std::mutex jobs_mu;
    std::condition_variable jobs_cv;
    std::set<std::shared_ptr<Job>> running_jobs;
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> threads;
};
JobState& job_state() {
    static JobState* s = new JobState;
    return *s;
}
std::mutex& active_mu = job_state().active_mu;
std::shared_ptr<Job>& active_render = job_state().active_render;
std::mutex& jobs_mu = job_state().jobs_mu;
std::condition_variable& jobs_cv = job_state().jobs_cv;
std::set<std::shared_ptr<Job>>& running_jobs = job_state().running_jobs;

// Joins the threads of renders that have ended.
void join_finished_threads() {
    std::vector<std::thread> done;
    {
        std::lock_guard lk(jobs_mu);
        auto& threads = job_state().threads;
        for (auto it = threads.begin(); it != threads.end();) {
            if (running_jobs.count(it->first) == 0) {
                done.push_back(std::move(it->second));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : done)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
}

std::atomic<long long> stall_limit_ms{60000};

// VORN_RENDER_STALL_TIMEOUT_MS, when a whole number above 0, else the limit set in the program.
long long current_stall_limit_ms() {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
    if (auto n = platform::env_number("VORN_RENDER_STALL_TIMEOUT_MS", 1, most)) return static_cast<long long>(*n);
    return stall_limit_ms.load();
}

void register_hooks_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::on_drain([] { wait_for_jobs(); });
        platform::on_quit([] { stop_all_jobs(); });
        // Whatever way the program ends, no render thread outlives main.
        std::atexit([] { stop_all_jobs(); });
    });
}

void emit(AppHandle& app, const RenderProgress& p) { app.emit("render:progress", json::to_compact(p)); }

std::string quoted_path(const fs::path& p);

std::string stall_text(long long ms, const std::optional<std::string>& input) {
    // `input` is the user's name of the file, already quoted.
    long long s = ms / 1000;
    std::string span = s >= 60 && s % 60 == 0 ? std::to_string(s / 60) + (s == 60 ? " minute" : " minutes")
                       : ms < 1000            ? std::to_string(ms) + " ms"
                                              : std::to_string(s) + (s == 1 ? " second" : " seconds");
    if (!input) return "ffmpeg made no progress for " + span + ", so the render was stopped.";
    return "ffmpeg made no progress for " + span + " while reading " + *input +
           ", so the render was stopped. A file that never ends (a pipe or a device) or a network folder that "
           "stopped answering does this.";
}

// The input a stalled ffmpeg run is stuck on: one that may never end (a pipe, a socket, a
// device), else the first it has not opened yet (inputs are opened in order), else none.
std::optional<std::string> stalled_input(const std::vector<std::string>& args, int pid) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i" && args[i + 1].rfind("file:", 0) == 0) inputs.push_back(args[i + 1].substr(5));
    for (const auto& in : inputs) {
        struct stat st {};
        if (::stat(in.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return in;
    }
    std::set<std::string> open;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code lec;
        auto target = fs::read_symlink(it->path(), lec);
        if (!lec) open.insert(target.string());
    }
    for (const auto& in : inputs) {
        std::error_code cec;
        auto canon = fs::weakly_canonical(in, cec);
        if (!open.count(in) && (cec || !open.count(canon.string()))) return in;
    }
    return std::nullopt;
}

std::string quoted_path(const fs::path& p) { return "“" + lossy_utf8(p.string()) + "”"; }

// The line of ffmpeg's words that holds `what`, or nothing.
std::optional<std::string> line_with(const std::string& text, std::string_view what) {
    auto at = text.find(what);
    if (at == std::string::npos) return std::nullopt;
    auto b = text.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    auto e = text.find('\n', at);
    return text.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The name the user knows an input by, or none for a file of this program's own.
std::optional<std::string> source_name_of(const std::string& path, const JobSetup& setup) {
    auto it = setup.sources.find(path);
    if (it == setup.sources.end()) return std::nullopt;
    return it->second.music ? "the music “" + it->second.name + "”" : "“" + it->second.name + "”";
}

// The sentence that opens a failed render's error: the cause in the user's words, naming the file
// the user chose or the one of theirs that failed (the hidden working files are this program's
// business). ffmpeg's lines follow.
std::string failure_lead(const std::string& raw, const JobSetup& setup, const std::vector<std::string>& args) {
    if (raw.find("No space left on device") != std::string::npos ||
        raw.find("Disk quota exceeded") != std::string::npos)
        return output_write_error(ENOSPC, setup.final_path);
    if (raw.find("Read-only file system") != std::string::npos) return output_write_error(EROFS, setup.final_path);
    if (auto line = line_with(raw, ": Permission denied")) {
        const std::string temp = setup.temp_path.string();
        const std::string work = setup.work_dir.empty() ? std::string("\x01") : setup.work_dir.string();
        if (line->find(temp) != std::string::npos || line->find(work) != std::string::npos)
            return output_write_error(EACCES, setup.final_path);
        std::string in = line->substr(0, line->find(": Permission denied"));
        if (in.rfind("file:", 0) == 0) in.erase(0, 5);
        if (auto src = setup.sources.find(in); src != setup.sources.end())
            return input_sentence(src->second, "can't be read (permission denied)");
        return "Can't read " + quoted_path(in) + ": permission denied.";
    }
    if (auto c = failing_input(raw, args, setup.sources))
        if (auto src = setup.sources.find(c->path); src != setup.sources.end())
            return input_sentence(src->second, c->gone ? "is missing" : "can't be read");
    return "ffmpeg stopped with an error while rendering " + quoted_path(setup.final_path) + ".";
}

// The failure's whole text: its sentence, then the last few of ffmpeg's lines.
std::string failure_text(const std::string& raw, const JobSetup& setup, const std::vector<std::string>& args) {
    std::string lead = failure_lead(raw, setup, args);
    bool named = lead.rfind("ffmpeg stopped", 0) != 0;
    std::string detail = short_detail(raw, setup, named ? 4 : 12);
    return lead + "\n\n" + (detail.empty() ? std::string("ffmpeg exited with a non-zero status") : detail);
}

// Whether a path is one of this render's own working files (hidden output, prepared pictures, parts).
bool is_working_file(const std::string& path, const JobSetup& setup) {
    if (path == setup.temp_path.string()) return true;
    const std::string work = setup.work_dir.string();
    return !work.empty() && path.size() > work.size() && path.compare(0, work.size(), work) == 0 &&
           path[work.size()] == '/';
}

// The sentence for a run that exited 0 without a picture it had to make: the photo it comes from,
// or, when the run read several through one decoder, those photos.
std::optional<std::string> missing_pictures(const JobSetup& setup, std::size_t run) {
    auto it = setup.makes.find(run);
    if (it == setup.makes.end()) return std::nullopt;
    bool lacking = false;
    for (const auto& f : it->second) {
        std::error_code ec;
        auto size = fs::file_size(f, ec);
        lacking = lacking || ec || size == 0;
    }
    if (!lacking) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& f : it->second)
        if (auto src = setup.sources.find(f); src != setup.sources.end())
            if (std::find(names.begin(), names.end(), src->second.name) == names.end())
                names.push_back(src->second.name);
    if (names.size() == 1) return input_sentence({names[0], false}, "can't be read");
    if (names.empty()) return "A photo of this film can't be read \xE2\x80\x94 relink or remove it";
    // One decoder read them in turn: which one failed is not told apart.
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
    return "One of these photos can't be read: " + list + " \xE2\x80\x94 relink or remove it";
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
    // ffmpeg dies with the render thread that starts it, so with the program however it ends.
    platform::SpawnOptions opts;
    opts.kill_with_parent = true;
    auto child = platform::Child::spawn(program, args, opts);
    if (!child) {
        std::error_code ec;
        if (*script) fs::remove(**script, ec);
        return err(spawn_failure_text(program, child.error()));
    }
    Started s{std::move(child).value(), -1, -1, *script};
    s.out_fd = s.child.take_stdout();
    s.err_fd = s.child.take_stderr();
    return s;
}

// One ffmpeg run being followed: its pipes, its progress and its error lines.
struct Running {
    std::size_t index = 0;
    Started run;
    int fds[2] = {-1, -1};
    std::string out_buf, err_buf;
    ErrorTail tail{8192};
    Clock::time_point last_advance = Clock::now();
    std::uint64_t run_last = 0;
    double done_s = 0;  // how far the run has come, in seconds of its output
    bool ended = false;
    bool stalled = false;
    explicit Running(std::size_t i, Started s) : index(i), run(std::move(s)) {
        fds[0] = run.out_fd, fds[1] = run.err_fd;
        run.out_fd = run.err_fd = -1;
    }
    ~Running() {
        for (int f : fds)
            if (f >= 0) ::close(f);
    }
};

// Reads what one run wrote; progress lines move the run on (never back), error lines are kept.
void read_run(Running& r, int which, double length, double weight) {
    std::string& buf = which == 0 ? r.out_buf : r.err_buf;
    auto on_progress = [&](std::string_view line) {
        auto p = parse_progress_line(line);
        if (p.kind == ProgressLine::Other) return;
        if (p.kind == ProgressLine::End) r.ended = true;
        if (p.ms > r.run_last || p.kind == ProgressLine::End) r.last_advance = Clock::now(), r.run_last = p.ms;
        double s = p.kind == ProgressLine::End ? weight : std::min(p.ms / 1000.0 / length, 1.0) * weight;
        r.done_s = std::max(r.done_s, s);
    };
    auto on_error = [&](std::string_view line) { r.tail.add_line(lossy_utf8(line)); };
    if (platform::read_some(r.fds[which], buf)) {
        if (which == 0)
            take_lines(buf, on_progress);
        else
            take_lines(buf, on_error);
        return;
    }
    if (!buf.empty()) {
        if (which == 0)
            on_progress(buf);
        else
            on_error(buf);
        buf.clear();
    }
    ::close(r.fds[which]);
    r.fds[which] = -1;
}

std::string three_decimals_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// Creates the hidden output and locks it for the life of the render, so that a later render
// into the same folder can tell it from the leftovers of a render that died. The file appears
// already locked where the file system allows it. Best effort: without it ffmpeg still creates
// the file (and reports why it can't).
int claim_output(const fs::path& temp) {
    std::string dir = temp.parent_path().empty() ? std::string(".") : temp.parent_path().string();
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return fd;
        ::close(fd);
    }
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

void release_claim(Job& job) {
    if (job.claim_fd >= 0) ::close(job.claim_fd);
    job.claim_fd = -1;
}

// The end of a render thread: it leaves the running set, and whoever waits is told.
void unregister(const std::shared_ptr<Job>& job) {
    std::lock_guard lk(jobs_mu);
    running_jobs.erase(job);
    jobs_cv.notify_all();
}

// What the runs of a render came to, for the one that finishes it.
struct Outcome {
    bool stalled = false, failed = false;
    std::optional<std::string> error, failed_tail, stalled_on;
    // The arguments of the run that failed, and the first run that ended well while saying it
    // could not read one of the user's files (its sentence and lines).
    std::vector<std::string> failed_args;
    std::optional<std::pair<std::string, std::string>> troubled;
    // Set when a run ended well without making a picture it had to make.
    std::optional<std::string> unmade;
    long long stall_limit = 0;
};

// Follows the runs of one render: starts them as the schedule says, reads their pipes, reports
// progress, stops a run that stalls and reaps the ones that end.
class Supervisor {
public:
    Supervisor(AppHandle& app, Job& job, const JobSetup& setup) : app_(app), job_(job), setup_(setup) {
        for (const auto& r : setup.runs) {
            length_.push_back(std::max(static_cast<double>(r.length_s), 0.001));
            weight_.push_back(r.weight >= 0 ? std::max(static_cast<double>(r.weight), 0.001) : length_.back());
            all_weight_ += weight_.back();
            for (const auto& f : r.reads) ++readers_[f];
        }
        state_.assign(setup.runs.size(), RunState::Waiting);
        out_.stall_limit = current_stall_limit_ms();
    }
    // Starts the first run; only then does the render count as started.
    Status<> start_first() {
        std::lock_guard lk(job_.mu);
        auto s = start_run(setup_.program, setup_.runs.front().args);
        if (!s) return err(s.error());
        add(0, std::move(s).value());
        return Unit{};
    }
    Outcome run() {
        for (;;) {
            if (!out_.failed && !out_.error) start_next();
            if (running_.empty()) break;
            poll_once();
            report();
            watch_stalls();
            reap();
        }
        if (!out_.error && std::find(state_.begin(), state_.end(), RunState::Waiting) != state_.end())
            out_.failed = true;
        return std::move(out_);
    }

private:
    // Every run is started from the render's thread, which outlives it (see kill_with_parent).
    void add(std::size_t i, Started s) {
        running_.push_back(std::make_unique<Running>(i, std::move(s)));
        job_.children.push_back(running_.back()->run.child);
        state_[i] = RunState::Going;
    }
    void start_next() {
        for (std::size_t i :
             runs_to_start_now(setup_.runs, state_, {setup_.memory_budget_mb, setup_.max_side_by_side})) {
            std::lock_guard lk(job_.mu);
            if (job_.stopped()) {
                out_.failed = true;
                return;
            }
            auto s = start_run(setup_.program, setup_.runs[i].args);
            if (!s) {
                out_.error = s.error();
                job_.kill_locked();
                return;
            }
            add(i, std::move(s).value());
        }
    }
    void poll_once() {
        std::vector<pollfd> pfds;
        std::vector<std::pair<Running*, int>> which;
        for (auto& r : running_)
            for (int k = 0; k < 2; ++k)
                if (r->fds[k] >= 0) pfds.push_back({r->fds[k], POLLIN, 0}), which.emplace_back(r.get(), k);
        int rc = pfds.empty() ? 0 : ::poll(pfds.data(), pfds.size(), 250);
        if (rc < 0 && errno != EINTR) {
            out_.error = "Couldn't follow ffmpeg: " + platform::os_error_text(errno);
            job_.kill();
        }
        for (std::size_t k = 0; rc > 0 && k < pfds.size(); ++k)
            if (pfds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                auto i = which[k].first->index;
                read_run(*which[k].first, which[k].second, length_[i], weight_[i]);
            }
    }
    void report() {
        double at = done_weight_;
        for (const auto& r : running_) at += r->done_s;
        auto ms = static_cast<std::uint64_t>(static_cast<double>(setup_.total_ms) * at / all_weight_);
        ms = std::min(ms, setup_.total_ms);
        if (reported_ && ms <= last_ms_) return;
        reported_ = true;
        last_ms_ = ms;
        emit(app_, {job_.id, ms, setup_.total_ms, false, std::nullopt});
    }
    void keep_failure(const Running& r) {
        if (!out_.failed_tail) out_.failed_tail = r.tail.text(), out_.failed_args = setup_.runs[r.index].args;
    }
    void watch_stalls() {
        auto limit = std::chrono::milliseconds(out_.stall_limit);
        for (auto& r : running_)
            if (!r->ended && !r->stalled && Clock::now() - r->last_advance > limit) {
                r->stalled = out_.stalled = true;
                keep_failure(*r);
                if (!out_.stalled_on) out_.stalled_on = stalled_input(setup_.runs[r->index].args, r->run.child.pid());
                job_.kill();
            }
    }
    // Runs whose pipes have closed are reaped; a failed one ends the render.
    void reap() {
        for (auto it = running_.begin(); it != running_.end();) {
            if ((*it)->fds[0] >= 0 || (*it)->fds[1] >= 0) {
                ++it;
                continue;
            }
            ended(**it);
            it = running_.erase(it);
        }
    }
    void ended(Running& r) {
        auto status = r.run.child.wait();
        std::error_code ec;
        if (r.run.script) fs::remove(*r.run.script, ec);
        {
            std::lock_guard lk(job_.mu);
            auto& ch = job_.children;
            ch.erase(std::remove_if(ch.begin(), ch.end(),
                                    [&](const platform::Child& c) { return c.pid() == r.run.child.pid(); }),
                     ch.end());
        }
        if (status.success() && !out_.failed) {
            // A photo that can't be decoded may leave its run without the picture and still exit 0.
            if (auto why = missing_pictures(setup_, r.index)) {
                out_.unmade = *why;
                status.code = 1;
            }
        }
        if (!status.success() && !out_.failed) {
            out_.failed = true;
            keep_failure(r);
            job_.kill();  // the runs beside it are of no use now
        }
        if (status.success())
            ended_well(r);
        else
            state_[r.index] = RunState::Failed;
    }
    void ended_well(const Running& r) {
        if (!out_.troubled)
            if (auto c = failing_input(r.tail.text(), setup_.runs[r.index].args, setup_.sources))
                if (auto src = setup_.sources.find(c->path); src != setup_.sources.end())
                    out_.troubled.emplace(input_sentence(src->second, c->gone ? "is missing" : "can't be read"),
                                          short_detail(r.tail.text(), setup_, 4));
        done_weight_ += weight_[r.index];
        state_[r.index] = RunState::Ended;
        // A prepared picture no later run reads takes no more room.
        std::error_code ec;
        for (const auto& f : setup_.runs[r.index].reads)
            if (--readers_[f] == 0) fs::remove(f, ec);
    }

    AppHandle& app_;
    Job& job_;
    const JobSetup& setup_;
    std::vector<std::unique_ptr<Running>> running_;
    std::vector<RunState> state_;
    std::vector<double> weight_, length_;
    double all_weight_ = 0, done_weight_ = 0;
    std::uint64_t last_ms_ = 0;
    bool reported_ = false;
    std::map<std::string, std::size_t> readers_;  // how many runs still have to read each file
    Outcome out_;
};

// The error a render ends with, in the order the causes matter to the user; none when it went well.
std::optional<std::string> final_error(const Job& job, const JobSetup& setup, Outcome& out) {
    const std::string tail_text = out.failed_tail.value_or("");
    if (job.cancelled) return "Render cancelled.";
    if (job.replaced) return "The render was replaced by a newer one.";
    if (out.stalled) {
        std::optional<std::string> named;
        if (out.stalled_on) named = source_name_of(*out.stalled_on, setup);
        if (out.stalled_on && !named && !is_working_file(*out.stalled_on, setup)) named = quoted_path(*out.stalled_on);
        std::string detail = short_detail(tail_text, setup, 4);
        return stall_text(out.stall_limit, named) + (detail.empty() ? "" : "\n\n" + detail);
    }
    if (out.failed && !out.error && out.unmade) {
        std::string detail = short_detail(tail_text, setup, 4);
        return *out.unmade + (detail.empty() ? "" : "\n\n" + detail);
    }
    if (out.failed && !out.error) return failure_text(tail_text, setup, out.failed_args);
    return out.error;
}

// ffmpeg's exit code alone is not enough: the file must hold what was asked for.
void check_output(const Job& job, const JobSetup& setup, Outcome& out) {
    if (out.error || out.failed || job.stopped() || !setup.expect) return;
    auto why = check_finished_file(setup.temp_path, *setup.expect, setup.total_ms);
    if (!why) return;
    // A file that came out short often comes of an input that could not be decoded.
    std::string error = *why;
    // ffprobe's words about the file name the file the user chose, not the hidden one.
    const std::string temp = setup.temp_path.string(), chosen = setup.final_path.string();
    for (auto at = error.find(temp); !temp.empty() && at != std::string::npos;
         at = error.find(temp, at + chosen.size()))
        error.replace(at, temp.size(), chosen);
    if (out.troubled)
        error = out.troubled->first + "\n\n" + error +
                (out.troubled->second.empty() ? "" : "\n" + out.troubled->second);
    out.error = error;
}

// Finishes a render whose runs are over: the working files go, the output is checked and moved
// into place or removed, and the last event says how it ended.
void finish_job(AppHandle& app, const std::shared_ptr<Job>& job, const JobSetup& setup, Outcome out) {
    std::error_code ec;
    if (!setup.work_dir.empty()) fs::remove_all(setup.work_dir, ec);
    check_output(*job, setup, out);
    {
        std::lock_guard lk(active_mu);
        if (active_render == job) active_render.reset();
    }
    auto error = final_error(*job, setup, out);
    if (!error) {
        fs::rename(setup.temp_path, setup.final_path, ec);
        if (ec) error = "Couldn't move the finished render into place: " + platform::os_error_text(ec.value());
    }
    if (error) fs::remove(setup.temp_path, ec);
    release_claim(*job);
    if (error) {
        std::cerr << "[render] " << job->id << " failed: " << error->substr(0, error->find('\n')) << std::endl;
        emit(app, {job->id, 0, setup.total_ms, true, error});
    } else {
        emit(app, {job->id, setup.total_ms, setup.total_ms, true, std::nullopt});
    }
    unregister(job);
}

void supervise(AppHandle& app, std::shared_ptr<Job> job, JobSetup setup, std::promise<Status<>> started) {
    Supervisor sup(app, *job, setup);
    if (auto s = sup.start_first(); !s) {
        std::error_code ec;
        if (!setup.work_dir.empty()) fs::remove_all(setup.work_dir, ec);
        if (job->claim_fd >= 0) fs::remove(setup.temp_path, ec);
        release_claim(*job);
        started.set_value(Err{s.error()});
        unregister(job);
        return;
    }
    started.set_value(Unit{});
    finish_job(app, job, setup, sup.run());
}

Status<> write_files(const JobSetup& setup) {
    std::error_code ec;
    if (!setup.work_dir.empty()) {
        fs::create_directory(setup.work_dir, ec);
        if (ec) return err(output_write_error(ec.value(), setup.final_path));
    }
    for (const auto& [path, content] : setup.files) {
        errno = 0;
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << content;
        if (!f.flush()) return err(output_write_error(errno ? errno : EIO, setup.final_path));
    }
    return Unit{};
}

// A hidden output of this program: ".<name>.rendering-<8 hex digits>" then an extension or
// ".parts". Answers the name up to the digits (what one render's files share), or nothing.
std::optional<std::string> temporary_group(const std::string& name) {
    static const std::string mark = ".rendering-";
    if (name.size() < 2 || name[0] != '.') return std::nullopt;
    auto at = name.rfind(mark);
    if (at == std::string::npos || at == 0) return std::nullopt;
    std::size_t tag = at + mark.size();
    if (name.size() < tag + 8) return std::nullopt;
    for (std::size_t i = tag; i < tag + 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return std::nullopt;
    std::string rest = name.substr(tag + 8);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() > 12) return std::nullopt;
        for (std::size_t i = 1; i < rest.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return std::nullopt;
    }
    return name.substr(0, tag + 8);
}

// Whether some process holds the lock of a render's hidden output.
bool locked_by_someone(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace

std::string output_write_error(int code, const fs::path& chosen) {
    const std::string f = quoted_path(chosen);
    switch (code) {
        case ENOSPC:
        case EDQUOT: return "The disk is full: " + f + " could not be written. Free some space and render again.";
        case EROFS: return "Can't write to " + f + ": the disk is read-only.";
        case EACCES:
        case EPERM: return "Can't write to " + f + ": permission denied.";
        case ENOENT:
        case ENOTDIR: return "Can't write to " + f + ": its folder does not exist.";
        default: return "Can't write to " + f + ": " + platform::os_error_text(code);
    }
}

std::string input_sentence(const InputSource& source, std::string_view problem) {
    if (source.music)
        return "The music \xE2\x80\x9C" + source.name + "\xE2\x80\x9D " + std::string(problem) +
               " \xE2\x80\x94 choose other music or remove it";
    return source.name + " " + std::string(problem) + " \xE2\x80\x94 relink or remove it";
}

namespace {

// The input number K of "stream #K:n" in one of ffmpeg's lines about reading an input.
std::optional<std::size_t> stream_input(std::string_view line) {
    static const std::string_view marks[] = {"Error while decoding stream #", "Error demuxing input file #", "Input #"};
    for (auto m : marks) {
        auto at = line.find(m);
        if (at == std::string_view::npos) continue;
        std::size_t k = 0, i = at + m.size();
        if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
        for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
            k = k * 10 + static_cast<std::size_t>(line[i] - '0');
        return k;
    }
    return std::nullopt;
}

// Lines that say an input could not be read, without naming it.
bool says_unreadable(std::string_view line) {
    static const std::string_view marks[] = {"Invalid data found when processing input",
                                             "No JPEG data found",
                                             "Could not find codec parameters",
                                             "moov atom not found",
                                             "Error while decoding",
                                             "Invalid PNG signature"};
    for (auto m : marks)
        if (line.find(m) != std::string_view::npos) return true;
    return false;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < text.size();) {
        auto nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        if (nl > at) out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

}  // namespace

std::optional<Culprit> failing_input(const std::string& error_lines, const std::vector<std::string>& args,
                                     const std::map<std::string, InputSource>& sources) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") inputs.push_back(args[i + 1].rfind("file:", 0) == 0 ? args[i + 1].substr(5) : args[i + 1]);
    // Longer paths first, so that a path is never taken for another that begins it.
    std::vector<std::string> known;
    for (const auto& [path, src] : sources) known.push_back(path);
    for (const auto& in : inputs) known.push_back(in);
    std::sort(known.begin(), known.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    auto lines = split_lines(error_lines);
    bool unreadable = false;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        for (const auto& p : known)
            if (!p.empty() && it->find(p) != std::string_view::npos)
                return Culprit{p, it->find("No such file or directory") != std::string_view::npos};
        if (auto k = stream_input(*it); k && *k < inputs.size()) return Culprit{inputs[*k], false};
        unreadable = unreadable || says_unreadable(*it);
    }
    // A run of one input of the user's that says it can't read an input: that one.
    std::optional<std::string> only;
    for (const auto& in : inputs) {
        if (!sources.count(in)) continue;
        if (only && *only != in) return std::nullopt;
        only = in;
    }
    if (only && unreadable) return Culprit{*only, false};
    return std::nullopt;
}

std::string short_detail(const std::string& error_lines, const JobSetup& setup, std::size_t max_lines) {
    static const std::string_view noise[] = {"deprecated pixel format used", "Consider increasing the value for the",
                                             "Last message repeated"};
    std::vector<std::pair<std::string, std::string>> names;  // path and what stands for it
    names.emplace_back(setup.temp_path.string(), setup.final_path.string());
    for (const auto& [path, src] : setup.sources) names.emplace_back(path, "\xE2\x80\x9C" + src.name + "\xE2\x80\x9D");
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    const std::string work = setup.work_dir.string();
    std::vector<std::string> kept;
    for (auto raw : split_lines(error_lines)) {
        bool skip = false;
        for (auto n : noise) skip = skip || raw.find(n) != std::string_view::npos;
        if (skip) continue;
        std::string line(raw);
        // "[mjpeg @ 0x55d0c1a2b3c0]": the address tells the user nothing.
        for (auto at = line.find(" @ 0x"); at != std::string::npos; at = line.find(" @ 0x", at)) {
            auto end = at + 5;
            while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
            line.erase(at, end - at);
        }
        for (const auto& [path, shown] : names) {
            if (path.empty()) continue;
            for (auto at = line.find(path); at != std::string::npos; at = line.find(path, at)) {
                std::size_t from = at >= 5 && line.compare(at - 5, 5, "file:") == 0 ? at - 5 : at;
                line.replace(from, at + path.size() - from, shown);
                at = from + shown.size();
            }
        }
        if (!work.empty())
            for (auto at = line.find(work); at != std::string::npos; at = line.find(work, at)) {
                std::size_t from = at >= 5 && line.compare(at - 5, 5, "file:") == 0 ? at - 5 : at;
                std::size_t end = at + work.size();
                while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != ':' &&
                       line[end] != '\'' && line[end] != '"')
                    ++end;
                line.replace(from, end - from, "a working file");
                at = from;
            }
        // Whatever still names a hidden working file is left out.
        if (line.find(".rendering-") != std::string::npos || line.find(".parts") != std::string::npos ||
            line.find("vorn-graph-") != std::string::npos)
            continue;
        if (line.size() > 300) line = lossy_utf8(line.substr(0, 300)) + "\xE2\x80\xA6";
        // Each line once, where it last appeared.
        kept.erase(std::remove(kept.begin(), kept.end(), line), kept.end());
        kept.push_back(std::move(line));
    }
    std::string out;
    for (std::size_t i = kept.size() > max_lines ? kept.size() - max_lines : 0; i < kept.size(); ++i)
        out += kept[i] + "\n";
    return out;
}

std::string spawn_failure_text(const std::string& program, const std::string& why) {
    return "ffmpeg could not be started (" + program + "): " + why +
           ". Install ffmpeg, or set VORN_FFMPEG to the program's path.";
}

void remove_stale_temporaries(const fs::path& folder) {
    std::error_code ec;
    fs::path dir = folder.empty() ? fs::path(".") : folder;
    std::map<std::string, std::vector<fs::directory_entry>> groups;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        auto group = temporary_group(name);
        if (!group) continue;
        auto st = it->symlink_status(ec);
        if (ec) continue;
        bool parts = name.size() > 6 && name.compare(name.size() - 6, 6, ".parts") == 0;
        if ((parts && fs::is_directory(st)) || (!parts && fs::is_regular_file(st))) groups[*group].push_back(*it);
    }
    for (const auto& [group, entries] : groups) {
        bool live = false;
        for (const auto& e : entries)
            if (fs::is_regular_file(e.symlink_status(ec)) && locked_by_someone(e.path())) live = true;
        if (live) continue;
        for (const auto& e : entries) fs::remove_all(e.path(), ec);
    }
}

std::optional<std::string> check_finished_file(const fs::path& file, const JobSetup::Expect& expect,
                                               std::uint64_t total_ms) {
    auto probed = probe_file(file.string(), std::chrono::seconds(60));
    if (!probed) return "The finished video couldn't be checked: " + probed.error();
    std::vector<std::string> wrong;
    if (!probed->has_video)
        wrong.push_back("it has no picture");
    else if (probed->width != expect.width || probed->height != expect.height)
        wrong.push_back("its picture is " + std::to_string(probed->width) + "x" + std::to_string(probed->height) +
                        " instead of " + std::to_string(expect.width) + "x" + std::to_string(expect.height));
    if (!probed->has_audio) wrong.push_back("it has no sound");
    auto length = probed->video_duration_s ? probed->video_duration_s : probed->duration_s;
    double two_frames_ms = 2000.0 / std::max<std::uint32_t>(expect.fps, 1);
    if (probed->has_video) {
        if (!length)
            wrong.push_back("its length can't be read");
        else if (std::fabs(*length * 1000.0 - static_cast<double>(total_ms)) > two_frames_ms + 1.0)
            wrong.push_back("it lasts " + three_decimals_text(*length) + " s instead of " +
                            three_decimals_text(static_cast<double>(total_ms) / 1000.0) + " s");
    }
    if (wrong.empty()) return std::nullopt;
    std::string text = "The render did not give the video that was asked for: ";
    for (std::size_t i = 0; i < wrong.size(); ++i) text += (i ? ", " : "") + wrong[i];
    return text + ".";
}

Result<std::string> start_job(AppHandle& app, JobSetup setup) {
    register_hooks_once();
    join_finished_threads();
    if (setup.runs.empty()) return err("Nothing to render.");
    auto job = std::make_shared<Job>();
    job->id = platform::new_uuid_v4();
    job->claim_fd = claim_output(setup.temp_path);
    fs::path temp = setup.temp_path, work_dir = setup.work_dir;
    auto undo = [&] {
        std::error_code ec;
        if (!work_dir.empty()) fs::remove_all(work_dir, ec);
        if (job->claim_fd >= 0) fs::remove(temp, ec);
        release_claim(*job);
    };
    if (auto w = write_files(setup); !w) {
        undo();
        return Err{w.error()};
    }

    std::promise<Status<>> started;
    auto first = started.get_future();
    {
        std::lock_guard lk(jobs_mu);
        running_jobs.insert(job);
        try {
            job_state().threads.emplace_back(job, std::thread(supervise, std::ref(app), job, std::move(setup),
                                                              std::move(started)));
        } catch (...) {
            running_jobs.erase(job);
            undo();
            return err("Couldn't start the render thread.");
        }
    }
    if (auto s = first.get(); !s) {
        join_finished_threads();
        return Err{s.error()};
    }

    std::shared_ptr<Job> old;
    {
        std::lock_guard lk(active_mu);
        old = std::exchange(active_render, job);
    }
    if (old) {
        // Only one render runs at a time: the one it replaces is stopped and reaped here.
        std::vector<platform::Child> old_children;
        {
            std::lock_guard lk(old->mu);
            old->replaced = true;
            old->kill_locked();
            old_children = old->children;
        }
        for (const auto& c : old_children) c.wait();
    }
    return job->id;
}

void cancel_job(const std::string& render_id) {
    std::lock_guard lk(active_mu);
    if (active_render && active_render->id == render_id) {
        {
            std::lock_guard jl(active_render->mu);
            active_render->cancelled = true;
            active_render->kill_locked();
        }
        active_render.reset();
    }
}

void set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ms = limit.count(); }

void wait_for_jobs() {
    {
        std::unique_lock lk(jobs_mu);
        jobs_cv.wait(lk, [] { return running_jobs.empty(); });
    }
    join_finished_threads();
}

void stop_all_jobs() {
    {
        std::unique_lock lk(jobs_mu);
        for (auto& j : running_jobs) {
            std::lock_guard jl(j->mu);
            j->cancelled = true;
            j->kill_locked();
        }
        jobs_cv.wait_for(lk, std::chrono::seconds(10), [] { return running_jobs.empty(); });
    }
    join_finished_threads();
}

}  // namespace vorn::render
