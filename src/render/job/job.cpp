// Starting, cancelling and stopping renders: the one active render and every render thread
// still running.
#include "render/job/job.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/ids.hpp"
#include "platform/lifecycle.hpp"
#include "render/job/parts.hpp"

namespace vorn::render {

namespace fs = std::filesystem;
using namespace detail;

namespace {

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

void register_hooks_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::on_drain([] { wait_for_jobs(); });
        platform::on_quit([] { stop_all_jobs(); });
        // Whatever way the program ends, no render thread outlives main.
        std::atexit([] { stop_all_jobs(); });
    });
}

// The one active render becomes `job`; the one it replaces is stopped and reaped here.
void make_active(const std::shared_ptr<Job>& job) {
    std::shared_ptr<Job> old;
    {
        std::lock_guard lk(active_mu);
        old = std::exchange(active_render, job);
    }
    if (!old) return;
    std::vector<platform::Child> old_children;
    {
        std::lock_guard lk(old->mu);
        old->replaced = true;
        old->kill_locked();
        old_children = old->children;
    }
    for (const auto& c : old_children) c.wait();
}

}  // namespace

// Never destroyed: a render thread may still be finishing while static objects are destroyed
// (it is joined before, but a thread that ignores its kill must not touch freed state).
JobState& detail::job_state() {
    static JobState* s = new JobState;
    return *s;
}

// The end of a render thread: it leaves the running set, and whoever waits is told.
void detail::unregister(const std::shared_ptr<Job>& job) {
    std::lock_guard lk(jobs_mu);
    running_jobs.erase(job);
    jobs_cv.notify_all();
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

    make_active(job);
    return job->id;
}

namespace {

// A render that ends before its runs start: its claim goes, and its last event says why.
void end_unstarted(AppHandle& app, const std::shared_ptr<Job>& job, const fs::path& temp, std::uint64_t total_ms,
                   const std::string& error) {
    std::error_code ec;
    if (job->claim_fd >= 0) fs::remove(temp, ec);
    release_claim(*job);
    {
        std::lock_guard lk(active_mu);
        if (active_render == job) active_render.reset();
    }
    std::cerr << "[render] " << job->id << " failed: " << error.substr(0, error.find('\n')) << std::endl;
    emit(app, {job->id, 0, total_ms, true, error});
    unregister(job);
}

// The render's thread when its first step comes after the answer: the step, then the runs.
void prepare_and_supervise(AppHandle& app, std::shared_ptr<Job> job, fs::path temp, std::uint64_t total_ms,
                           Prepare prepare) {
    Preparation prep;
    prep.step = [&app, id = job->id, total_ms](const std::string& step) {
        emit(app, {id, 0, total_ms, false, std::nullopt, step});
    };
    prep.stopped = [&job] { return job->stopped(); };
    auto stopped_text = [&job] {
        return std::string(job->cancelled ? "Render cancelled." : "The render was replaced by a newer one.");
    };
    Result<JobSetup> setup = err("Nothing to render.");
    try {
        setup = prepare(prep);
    } catch (const std::exception& e) {
        setup = err(std::string("The render could not be prepared: ") + e.what());
    }
    if (job->stopped()) return end_unstarted(app, job, temp, total_ms, stopped_text());
    if (!setup) return end_unstarted(app, job, temp, total_ms, setup.error());
    if (setup->runs.empty()) return end_unstarted(app, job, temp, total_ms, "Nothing to render.");
    if (auto w = write_files(*setup); !w) {
        std::error_code ec;
        if (!setup->work_dir.empty()) fs::remove_all(setup->work_dir, ec);
        return end_unstarted(app, job, temp, total_ms, w.error());
    }
    total_ms = setup->total_ms;
    std::promise<Status<>> started;
    auto first = started.get_future();
    // Runs the render to its end; a first run that can't start has been cleaned up and unregistered.
    supervise(app, job, std::move(setup).value(), std::move(started));
    if (auto s = first.get(); !s) {
        {
            std::lock_guard lk(active_mu);
            if (active_render == job) active_render.reset();
        }
        emit(app, {job->id, 0, total_ms, true, s.error()});
    }
}

}  // namespace

Result<std::string> start_job_after(AppHandle& app, const fs::path& temp_path, std::uint64_t total_ms,
                                    Prepare prepare) {
    register_hooks_once();
    join_finished_threads();
    auto job = std::make_shared<Job>();
    job->id = platform::new_uuid_v4();
    job->claim_fd = claim_output(temp_path);
    // Active before its thread runs, so a cancel during the first step reaches it.
    make_active(job);
    std::lock_guard lk(jobs_mu);
    running_jobs.insert(job);
    try {
        job_state().threads.emplace_back(job, std::thread(prepare_and_supervise, std::ref(app), job, temp_path,
                                                          total_ms, std::move(prepare)));
    } catch (...) {
        running_jobs.erase(job);
        std::error_code ec;
        if (job->claim_fd >= 0) fs::remove(temp_path, ec);
        release_claim(*job);
        std::lock_guard alk(active_mu);
        if (active_render == job) active_render.reset();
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
            active_render->kill_locked();
        }
        active_render.reset();
    }
}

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
