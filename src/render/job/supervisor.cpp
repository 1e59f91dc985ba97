// Follows the runs of one render: starts them as the schedule says, reads their pipes, reports
// progress, stops a run that stalls and reaps the ones that end.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>

#include "platform/process.hpp"
#include "platform/text_rules.hpp"
#include "render/job/parts.hpp"
#include "render/job/schedule.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using namespace detail;

namespace {

std::atomic<long long> stall_limit_ms{60000};

// VORN_RENDER_STALL_TIMEOUT_MS, when a whole number above 0, else the limit set in the program.
long long current_stall_limit_ms() {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
    if (auto n = platform::env_number("VORN_RENDER_STALL_TIMEOUT_MS", 1, most)) return static_cast<long long>(*n);
    return stall_limit_ms.load();
}

// How much a process has done so far: its CPU time in clock ticks plus the bytes it has read and
// written. None when it can't be looked at (it has ended).
std::optional<std::uint64_t> process_activity(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string text = platform::read_proc_text(proc + "/stat");
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    std::uint64_t total = 0;
    // After the name: state (3rd field of the line) ... utime and stime are the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i >= 14) total += std::strtoull(f.c_str(), nullptr, 10);
    std::istringstream io(platform::read_proc_text(proc + "/io"));
    for (std::string key; io >> key;) {
        std::uint64_t n = 0;
        io >> n;
        if (key == "rchar:" || key == "wchar:") total += n;
    }
    return total;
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

Result<Started> start_run(const std::string& setup_program, const JobRun& run) {
    const std::string& program = run.program.empty() ? setup_program : run.program;
    std::vector<std::string> args = run.args;
    auto script = move_long_graph(args);
    if (!script) return Err{script.error()};
    // ffmpeg dies with the render thread that starts it, so with the program however it ends.
    platform::SpawnOptions opts;
    opts.kill_with_parent = true;
    opts.address_space_limit = run.address_space_limit;
    auto child = platform::Child::spawn(program, args, opts);
    if (!child) {
        std::error_code ec;
        if (*script) fs::remove(**script, ec);
        if (!run.program.empty())
            return err("The photo tool could not be started (" + program + "): " + child.error() +
                       ". It is installed beside the program; install Vorn Studio again.");
        return err(spawn_failure_text(program, child.error()));
    }
    Started s{std::move(child).value(), -1, -1, *script};
    s.out_fd = s.child.take_stdout();
    s.err_fd = s.child.take_stderr();
    return s;
}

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
        auto s = start_run(setup_.program, setup_.runs.front());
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
            watch_write_failures();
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
        for (std::size_t i : runs_to_start_now(
                 setup_.runs, state_, {setup_.memory_budget_mb, setup_.max_side_by_side, setup_.picture_places})) {
            std::lock_guard lk(job_.mu);
            if (job_.stopped()) {
                out_.failed = true;
                return;
            }
            auto s = start_run(setup_.program, setup_.runs[i]);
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
        if (out_.failed_tail) return;
        out_.failed_tail = r.tail.text();
        out_.failed_args = setup_.runs[r.index].args;
        out_.write_error = r.write_error;
    }
    // A run that can't write has failed now: its own cause ends the render, not a wait for it.
    void watch_write_failures() {
        for (auto& r : running_)
            if (r->write_error && !out_.failed && !out_.error) {
                out_.failed = true;
                keep_failure(*r);
                job_.kill();
            }
    }
    // Only a run that has done nothing at all for the whole limit has stalled: one that computes,
    // reads or writes without reporting progress (a slow machine, a long decode) goes on. Once the
    // render has failed, the runs being stopped are not watched.
    void watch_stalls() {
        if (out_.failed || out_.error) return;
        auto limit = std::chrono::milliseconds(out_.stall_limit);
        for (auto& r : running_) {
            if (r->ended || r->stalled || Clock::now() - r->last_advance <= limit) continue;
            if (auto now = process_activity(r->run.child.pid()); now && *now != r->activity) {
                r->activity = *now;
                r->last_advance = Clock::now();
                continue;
            }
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
        if (auto big = out_.failed ? std::nullopt
                                   : pixel_limit_refusal(r.tail.text(), setup_.runs[r.index].args, setup_.sources)) {
            // A clip whose picture grew past the pixel limit stopped decoding there: the run failed,
            // by that file, whatever its exit code.
            out_.unmade = *big;
            status.code = 1;
        } else if (status.success() && !out_.failed) {
            // A photo that can't be decoded may leave its run without the picture and still exit 0.
            if (auto why = missing_pictures(setup_, r.index)) {
                out_.unmade = *why;
                status.code = 1;
            } else if (auto short_why = r.frames ? short_run_picture(setup_, r.index, *r.frames) : std::nullopt) {
                // A clip that can't be decoded at its in point leaves the run short and still exits 0;
                // the run's own count of frames tells, so the next run need not wait for a probe.
                out_.unmade = *short_why;
                status.code = 1;
            }
        }
        if (!status.success() && !out_.failed) {
            out_.failed = true;
            out_.failed_signal = status.signal;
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
                    out_.troubled.emplace(input_sentence(src->second, c->gone
                                                                          ? InputProblem::gone()
                                                                          : InputProblem::unreadable("can't be read")),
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

}  // namespace

void detail::supervise(AppHandle& app, std::shared_ptr<Job> job, JobSetup setup, std::promise<Status<>> started) {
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

void set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ms = limit.count(); }

}  // namespace vorn::render
