#include "app/executor.hpp"

#include <algorithm>
#include <exception>

#include "app/dispatcher.hpp"

namespace vorn::app {

std::size_t Executor::default_pool_cap() {
    return std::max<std::size_t>(4, 2 * std::size_t{std::thread::hardware_concurrency()});
}

std::size_t Executor::default_long_cap() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

Executor::Executor() : Executor(Options{}) {}

Executor::Executor(Options opts) : opts_(std::move(opts)) {
    if (!opts_.run) opts_.run = [](const Request& rq) { return invoke_dispatch(rq); };
    if (!opts_.lane_of)
        opts_.lane_of = [](const Request& rq) {
            const Command* c = find_command(rq.name);
            if (!c) return LaneKind::pool;
            if (c->serial) return LaneKind::serial;
            return c->long_job ? LaneKind::long_job : LaneKind::pool;
        };
    if (!opts_.start_thread)
        opts_.start_thread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    pool_.cap = std::max<std::size_t>(1, opts_.pool_cap);
    long_.cap = std::max<std::size_t>(1, opts_.long_cap);
    serial_.cap = 1;
}

Executor::~Executor() {
    std::unique_lock lk(mu_);
    idle_cv_.wait(lk, [&] { return in_flight_ == 0; });
    stopping_ = true;
    // Notified under the lock: no worker can miss the stop between its check and its wait.
    for (auto* lane : {&pool_, &serial_, &long_}) lane->cv.notify_all();
    lk.unlock();
    for (auto* lane : {&pool_, &serial_, &long_})
        for (auto& t : lane->threads) t.join();
}

Executor::Lane& Executor::lane_for(const Request& rq) {
    switch (opts_.lane_of(rq)) {
        case LaneKind::serial: return serial_;
        case LaneKind::long_job: return long_;
        case LaneKind::pool: break;
    }
    return pool_;
}

void Executor::run_job(Job& job) {
    std::optional<Reply> reply;
    try {
        reply = opts_.run(job.rq);
    } catch (const std::exception& e) {
        reply = Reply{false, std::string("internal error: ") + e.what()};
    } catch (...) {
        reply = Reply{false, "internal error"};
    }
    try {
        job.done(std::move(reply));
    } catch (...) {
        // An answer that cannot be delivered must not take the worker down.
    }
}

void Executor::submit(Request rq, Done done) {
    Lane& lane = lane_for(rq);
    std::unique_lock lk(mu_);
    lane.queue.push_back(Job{std::move(rq), std::move(done)});
    ++in_flight_;
    // A new worker only when the waiting ones cannot take every queued job.
    if (lane.queue.size() > lane.idle && lane.threads.size() < lane.cap) {
        try {
            lane.threads.push_back(opts_.start_thread([this, &lane] { worker(lane); }));
        } catch (const std::exception& e) {
            if (lane.threads.empty()) {
                // Nobody would ever take the job: answer it now rather than lose it.
                Job job = std::move(lane.queue.back());
                lane.queue.pop_back();
                if (--in_flight_ == 0) idle_cv_.notify_all();
                lk.unlock();
                try {
                    job.done(Reply{false, std::string("The command could not start: no worker thread could be made (") +
                                              e.what() + ")."});
                } catch (...) {
                }
                return;
            }
            // Otherwise an existing worker takes it in turn.
        }
    }
    lane.cv.notify_one();
}

void Executor::worker(Lane& lane) {
    std::unique_lock lk(mu_);
    for (;;) {
        ++lane.idle;
        lane.cv.wait(lk, [&] { return stopping_ || !lane.queue.empty(); });
        --lane.idle;
        if (lane.queue.empty()) return;  // stopping
        Job job = std::move(lane.queue.front());
        lane.queue.pop_front();
        lk.unlock();
        run_job(job);
        job = Job{};  // the request and its answer go before the count says idle
        lk.lock();
        if (--in_flight_ == 0) idle_cv_.notify_all();
    }
}

void Executor::wait_idle() {
    std::unique_lock lk(mu_);
    idle_cv_.wait(lk, [&] { return in_flight_ == 0; });
}

std::size_t Executor::threads_started() const {
    std::lock_guard lk(mu_);
    return pool_.threads.size() + serial_.threads.size() + long_.threads.size();
}

}  // namespace vorn::app
