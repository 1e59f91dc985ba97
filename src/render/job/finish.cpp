// The end of a render: the working files go, the output is checked and moved into place or
// removed, and the last event says how it ended.
#include <iostream>

#include "platform/process.hpp"
#include "render/job/parts.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// ffmpeg's exit code alone is not enough: the file must hold what was asked for.
void check_output(const Job& job, const JobSetup& setup, Outcome& out) {
    if (out.error || out.failed || job.stopped() || !setup.expect) return;
    auto why = check_finished_file(setup.temp_path, *setup.expect, setup.total_ms, setup.clips);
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

}  // namespace

// Finishes a render whose runs are over: the working files go, the output is checked and moved
// into place or removed, and the last event says how it ended.
void detail::finish_job(AppHandle& app, const std::shared_ptr<Job>& job, const JobSetup& setup, Outcome out) {
    std::error_code ec;
    if (!setup.work_dir.empty()) fs::remove_all(setup.work_dir, ec);
    check_output(*job, setup, out);
    {
        auto& state = job_state();
        std::lock_guard lk(state.active_mu);
        if (state.active_render == job) state.active_render.reset();
    }
    auto error = final_error(*job, setup, out);
    if (!error) {
        fs::rename(setup.temp_path, setup.final_path, ec);
        if (ec)
            error = output_folder_gone(setup).value_or("Couldn't move the finished render into place: " +
                                                       platform::os_error_text(ec.value()));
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

}  // namespace vorn::render
