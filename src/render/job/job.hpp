#pragma once
// The running render: ffmpeg as a child, its progress turned into "render:progress" events,
// cancel, the one process-wide active render, and the watchdog for renders that stall.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "render/job/picture_stop.hpp"

namespace vorn::render {

struct ProgressLine {
    enum Kind { Other, OutTime, End } kind = Other;
    std::uint64_t ms = 0;
};
// One line of `-progress` output (without its line ending).
ProgressLine parse_progress_line(std::string_view line);
// The frame count of a `-progress` line ("frame=N"), none for any other line.
std::optional<std::uint64_t> progress_frames(std::string_view line);

// Keeps the last `limit` bytes of an error output, cut at a line start.
class ErrorTail {
public:
    explicit ErrorTail(std::size_t limit = 8192) : limit_(limit) {}
    void add_line(std::string_view line);
    const std::string& text() const { return text_; }

private:
    std::size_t limit_;
    std::string text_;
};

struct JobRun {
    std::vector<std::string> args;
    float length_s = 0;  // output length of the run
    // Its share of the progress of the whole render (its length when negative).
    float weight = -1;
    // A parallel run may go side by side with the parallel runs around it; any other run starts
    // once every run before it has ended, and holds up the runs after it.
    bool parallel = false;
    std::uint64_t memory_mb = 0;     // estimated peak memory
    std::vector<std::size_t> after;  // runs (earlier in the list) that must have ended first
    // Intermediate files this run reads; each is removed once every run reading it has ended.
    std::vector<std::string> reads;
    // A run of clips' pictures: a run whose file comes out short or without a picture has failed.
    std::optional<RunPicture> picture = {};
    // Another program than the setup's (the photo tool), and the address space it may take.
    std::string program = {};
    std::optional<std::uint64_t> address_space_limit = {};
};

// One file of the user's that ffmpeg reads, as the user knows it: a clip or photo by its file
// name, the music by its name.
struct InputSource {
    std::string name;
    bool music = false;
};
// What is wrong with one of the user's files: gone from its place, or there but not to be read
// as it is. The advice follows from the kind; the words tell it ("is missing", "is empty").
struct InputProblem {
    enum class Kind { Gone, Unreadable };
    Kind kind = Kind::Unreadable;
    std::string words;
    static InputProblem gone() { return {Kind::Gone, "is missing"}; }
    static InputProblem unreadable(std::string words) { return {Kind::Unreadable, std::move(words)}; }
};
// The sentence telling what is wrong with one of the user's files: "IMG_0003.jpg is missing —
// put the file back at its place or remove its clip", "The music “Golden Hour” can't be read — choose other
// music".
std::string input_sentence(const InputSource& source, const InputProblem& problem);

struct JobSetup {
    std::string program;
    std::vector<JobRun> runs;  // ffmpeg runs, in order
    // Parallel runs go side by side while their estimated peaks together stay within this
    // (at least one runs at a time).
    std::uint64_t memory_budget_mb = 3072;
    // At most this many runs at once (0: no limit but the memory).
    std::size_t max_side_by_side = 0;
    // Runs of clips (those making a picture) at once at most (0: no limit of their own).
    std::size_t picture_places = 0;
    std::uint64_t total_ms = 0;
    // ffmpeg writes `temp_path`; it is renamed to `final_path` only after the last run exited 0.
    std::filesystem::path temp_path;
    std::filesystem::path final_path;
    // Intermediate files: written before the first run, and the folder removed at the end.
    std::filesystem::path work_dir;
    std::vector<std::pair<std::string, std::string>> files;
    // What the finished file must hold before it counts as done (checked with ffprobe).
    // The user's files among the runs' inputs, by path (a prepared picture by its photo's), so
    // that a failure on one is told by the user's name and no working file is ever named.
    std::map<std::string, InputSource> sources;
    // The prepared pictures each run makes, by run: a run that exits 0 without one has failed.
    std::map<std::size_t, std::vector<std::string>> makes;
    // The film's clips, to name the one a short picture stopped at.
    std::vector<ClipInFilm> clips;
    struct Expect {
        std::uint32_t width = 0, height = 0, fps = 30;
    };
    std::optional<Expect> expect;
};

// Whether a finished file holds what was asked: a picture of the expected size, sound, and a
// length within two frames of `total_ms`. Answers the reason when it does not, naming the clip of
// `clips` where a picture that is missing or short stops.
std::optional<std::string> check_finished_file(const std::filesystem::path& file, const JobSetup::Expect& expect,
                                               std::uint64_t total_ms, const std::vector<ClipInFilm>& clips = {});

// The input of a failed run that its error lines blame (a path of `sources` or of the run's
// inputs), and whether they say it is gone; none when they blame no input.
struct Culprit {
    std::string path;
    bool gone = false;
};
std::optional<Culprit> failing_input(const std::string& error_lines, const std::vector<std::string>& args,
                                     const std::map<std::string, InputSource>& sources);
// The last few of ffmpeg's lines worth showing, each once, with the user's names in place of
// paths and no hidden working file named.
std::string short_detail(const std::string& error_lines, const JobSetup& setup, std::size_t max_lines);

// The sentence for an output that can't be written (an errno), naming the file the user chose.
std::string output_write_error(int code, const std::filesystem::path& chosen);
// The sentence for an output folder that is no longer there; none while it is.
std::optional<std::string> output_folder_gone(const JobSetup& setup);
// The sentence for an ffmpeg that can't be started at all.
std::string spawn_failure_text(const std::string& program, const std::string& why);

// Removes what earlier renders of this program left in `folder` (hidden outputs and their
// ".parts" folders) when no running render, of this process or another, still owns them.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Starts the first ffmpeg run, makes it the active render (stopping and reaping one still running) and answers
// the new render id. Fails only when ffmpeg can't be started.
Result<std::string> start_job(AppHandle& app, JobSetup setup);
// What a render's first step is given: a way to tell the page the step it is at, and whether the
// render has been cancelled or replaced meanwhile.
struct Preparation {
    std::function<void(const std::string& step)> step;
    std::function<bool()> stopped;
};
using Prepare = std::function<Result<JobSetup>(const Preparation&)>;
// Makes a new render the active one (stopping one still running) and answers its id at once:
// `prepare` runs on the render's own thread as its first step, then its runs go as start_job's do.
// A failure of either arrives as the render's last event, with `done` and the error. The step
// events carry `total_ms`, the film's length as planned before the step.
Result<std::string> start_job_after(AppHandle& app, const std::filesystem::path& temp_path, std::uint64_t total_ms,
                                    Prepare prepare);

// Kills the active render when it has this id; any other id changes nothing.
void cancel_job(const std::string& render_id);

// How long a render may go without progress before it is ended (1 minute unless changed;
// VORN_RENDER_STALL_TIMEOUT_MS overrides it).
void set_stall_limit(std::chrono::milliseconds limit);
// Blocks until no render is running.
void wait_for_jobs();
// Kills every running render and waits until they are reaped and their threads have ended.
void stop_all_jobs();

}  // namespace vorn::render
