#pragma once
// What the files of the running render share: the job and the one process-wide state of renders,
// a run being followed, and what the runs came to. Used by the render job's own files only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"
#include "render/job/job.hpp"
#include "render/presets.hpp"

namespace vorn::render::detail {

using Clock = std::chrono::steady_clock;

// One render: its runs going now, and whether it was stopped.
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

// The renders of the process, one value for all (job_state(), never destroyed).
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
JobState& job_state();
// The end of a render thread: it leaves the running set, and whoever waits is told.
void unregister(const std::shared_ptr<Job>& job);

void emit(AppHandle& app, const RenderProgress& p);

struct Started {
    platform::Child child;
    int out_fd, err_fd;
    std::optional<std::filesystem::path> script;
};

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
    // The frames the run has written, as its own progress output says (none before it says).
    std::optional<std::uint64_t> frames;
    bool ended = false;
    bool stalled = false;
    // ffmpeg said it can't write (write_error_in): the run has failed, whether or not it exits.
    int write_error = 0;
    // What the process had done (CPU time and bytes read and written) when it last moved on.
    std::uint64_t activity = 0;
    explicit Running(std::size_t i, Started s) : index(i), run(std::move(s)) {
        fds[0] = run.out_fd, fds[1] = run.err_fd;
        run.out_fd = run.err_fd = -1;
    }
    ~Running();
};
// Reads what one run wrote; progress lines move the run on (never back), error lines are kept.
void read_run(Running& r, int which, double length, double weight);
// What one of ffmpeg's error lines says about writing its output, as the errno it stands for:
// ENOSPC for a full disk (or a spent quota), EROFS for a read-only one, 0 for any other line.
// The one place that reads these words; the kind travels on with the run.
int write_error_in(std::string_view line);

// What the runs of a render came to, for the one that finishes it.
struct Outcome {
    bool stalled = false, failed = false;
    std::optional<std::string> error, failed_tail, stalled_on;
    // The arguments of the run that failed, and the first run that ended well while saying it
    // could not read one of the user's files (its sentence and lines).
    std::vector<std::string> failed_args;
    // What the failed run said about writing (write_error_in), 0 when it said nothing.
    int write_error = 0;
    std::optional<std::pair<std::string, std::string>> troubled;
    // Set when a run ended well without making a picture it had to make.
    std::optional<std::string> unmade;
    long long stall_limit = 0;
    // The signal that ended the run that failed (0 when it exited by itself).
    int failed_signal = 0;
};

// Claims the hidden output for the life of the render (the descriptor holding its lock, or -1).
int claim_output(const std::filesystem::path& temp);
void release_claim(Job& job);
// Creates the work folder and writes the files the runs read.
Status<> write_files(const JobSetup& setup);

// The input a stalled ffmpeg run is stuck on, if one can be told.
std::optional<std::string> stalled_input(const std::vector<std::string>& args, int pid);
// The sentence for a run that exited 0 without a picture it had to make.
std::optional<std::string> missing_pictures(const JobSetup& setup, std::size_t run);
// The sentence for a run of clips whose pictures came out short or without a picture (it wrote
// `frames` frames, by its own progress output), naming the clip they stop at.
std::optional<std::string> short_run_picture(const JobSetup& setup, std::size_t run, std::uint64_t frames);
// The sentence for a run whose decoder met a frame beyond the pixel limit (a stream whose picture
// grows mid-file), naming the clip's file; none when its lines tell of no such frame.
std::optional<std::string> pixel_limit_refusal(const std::string& error_lines, const std::vector<std::string>& args,
                                               const std::map<std::string, InputSource>& sources);
// The error a render ends with; none when it went well.
std::optional<std::string> final_error(const Job& job, const JobSetup& setup, Outcome& out);

// Finishes a render whose runs are over.
void finish_job(AppHandle& app, const std::shared_ptr<Job>& job, const JobSetup& setup, Outcome out);
// The render's thread: starts the first run (answered through `started`), follows the runs, finishes.
void supervise(AppHandle& app, std::shared_ptr<Job> job, JobSetup setup, std::promise<Status<>> started);

}  // namespace vorn::render::detail
