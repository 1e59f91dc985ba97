#include "app/executor.hpp"

#include "app/dispatcher.hpp"

namespace vorn::app {

Executor::Executor() {
    serial_.grows = false;
    serial_.threads.emplace_back([this] { worker(serial_); });
}

Executor::~Executor() {
    {
        std::unique_lock lk(mu_);
        idle_cv_.wait(lk, [&] { return in_flight_ == 0; });
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto* lane : {&pool_, &serial_})
        for (auto& t : lane->threads) t.join();
}

void Executor::run_job(Job& job) {
    std::optional<Reply> reply = invoke_dispatch(job.rq);
    try {
        job.done(std::move(reply));
    } catch (...) {
        // An answer that cannot be delivered must not take the worker down.
    }
}

void Executor::submit(Request rq, Done done) {
    const Command* c = find_command(rq.name);
    std::unique_lock lk(mu_);
    Lane& lane = (c && c->serial) ? serial_ : pool_;
    lane.queue.push_back(Job{std::move(rq), std::move(done)});
    ++in_flight_;
    if (lane.grows && lane.idle == 0) lane.threads.emplace_back([this, &lane] { worker(lane); });
    lk.unlock();
    cv_.notify_all();
}

void Executor::worker(Lane& lane) {
    std::unique_lock lk(mu_);
    for (;;) {
        ++lane.idle;
        cv_.wait(lk, [&] { return stopping_ || !lane.queue.empty(); });
        --lane.idle;
        if (lane.queue.empty()) return;  // stopping
        Job job = std::move(lane.queue.front());
        lane.queue.pop_front();
        lk.unlock();
        run_job(job);
        lk.lock();
        if (--in_flight_ == 0) idle_cv_.notify_all();
    }
}

void Executor::wait_idle() {
    std::unique_lock lk(mu_);
    idle_cv_.wait(lk, [&] { return in_flight_ == 0; });
}

}  // namespace vorn::app
