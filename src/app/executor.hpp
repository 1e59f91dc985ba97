#pragma once
// Runs command requests off the caller's thread, on three lanes:
// - short commands: a pool that grows while every worker is busy, up to a cap (about 2× cores);
// - long jobs (renders, pulls, imports, automatic builds): slots of their own, so a long job never
//   takes a short command's worker and an autosave never waits behind it;
// - one serial lane for the project-file commands, in arrival order.
// Each request wakes one worker. When no thread can be made the request waits in its lane's queue
// for a worker that exists, or, when its lane has none, is answered with an error at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/request.hpp"

namespace vorn::app {

enum class LaneKind { pool, serial, long_job };

class Executor {
public:
    // `done` runs once with the dispatcher's answer (nullopt: no such command), on a worker thread,
    // or on the submitting thread when no worker could be made for it.
    using Done = std::function<void(std::optional<Reply>)>;

    struct Options {
        std::size_t pool_cap = default_pool_cap();
        std::size_t long_cap = default_long_cap();
        // Runs one request; the dispatcher when empty.
        std::function<std::optional<Reply>(const Request&)> run;
        // The lane of a request; the command table's marks when empty.
        std::function<LaneKind(const Request&)> lane_of;
        // Starts one thread running the given body; std::thread when empty. May throw when no
        // thread can be made.
        std::function<std::thread(std::function<void()>)> start_thread;
    };

    static std::size_t default_pool_cap();
    static std::size_t default_long_cap();

    Executor();
    explicit Executor(Options opts);
    ~Executor();  // waits for queued work
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    void submit(Request rq, Done done);
    void wait_idle();
    // Worker threads made so far, all lanes together.
    std::size_t threads_started() const;

private:
    struct Job {
        Request rq;
        Done done;
    };
    struct Lane {
        std::deque<Job> queue;
        std::size_t idle = 0;
        std::size_t cap = 1;
        std::vector<std::thread> threads;
        std::condition_variable cv;
    };
    Lane& lane_for(const Request& rq);
    void worker(Lane& lane);
    void run_job(Job& job);

    Options opts_;
    mutable std::mutex mu_;
    std::condition_variable idle_cv_;
    std::size_t in_flight_ = 0;
    bool stopping_ = false;
    Lane pool_;
    Lane serial_;
    Lane long_;
};

}  // namespace vorn::app
