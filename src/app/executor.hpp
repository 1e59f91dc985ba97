#pragma once
// Runs command requests off the caller's thread: a pool of workers that grows when all are busy
// (a long pull never starves an autosave), and one serial lane for the project-file commands.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/request.hpp"

namespace vorn::app {

class Executor {
public:
    // `done` runs on a worker thread with the dispatcher's answer (nullopt: no such command).
    using Done = std::function<void(std::optional<Reply>)>;

    Executor();
    ~Executor();  // waits for queued work
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    void submit(Request rq, Done done);
    void wait_idle();

private:
    struct Job {
        Request rq;
        Done done;
    };
    struct Lane {
        std::deque<Job> queue;
        std::size_t idle = 0;
        std::vector<std::thread> threads;
        bool grows = true;
    };
    void worker(Lane& lane);
    static void run_job(Job& job);

    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::size_t in_flight_ = 0;
    bool stopping_ = false;
    Lane pool_;
    Lane serial_;
};

}  // namespace vorn::app
