// The executor: one worker woken per request, a capped pool for short commands, slots of their
// own for long jobs, and no lost answer when threads cannot be made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/executor.hpp"

using namespace vorn::app;
using namespace std::chrono_literals;

namespace {

// A gate that blocks bodies until opened.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock lk(mu);
        ++waiting;
        cv.notify_all();
        cv.wait(lk, [&] { return open; });
    }
    void release() {
        std::lock_guard lk(mu);
        open = true;
        cv.notify_all();
    }
    bool wait_for_waiting(int n) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, 60s, [&] { return waiting >= n; });
    }
};

// Counts answers per request name.
struct Answers {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, int> per_name;
    std::map<std::string, std::string> last_text;
    Executor::Done done_for(std::string name) {
        return [this, name](std::optional<Reply> r) {
            std::lock_guard lk(mu);
            ++per_name[name];
            last_text[name] = r ? r->text : "<not found>";
            cv.notify_all();
        };
    }
    bool wait_for(const std::string& name) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, 60s, [&] { return per_name.count(name) > 0; });
    }
};

Request named(std::string name) { return Request{std::move(name), nlohmann::json::object()}; }

LaneKind lane_by_prefix(const Request& rq) {
    if (rq.name.rfind("long", 0) == 0) return LaneKind::long_job;
    if (rq.name.rfind("save", 0) == 0) return LaneKind::serial;
    return LaneKind::pool;
}

}  // namespace

TEST(Executor, ThousandRequestsAtOnceStayWithinThePoolCap) {
    // Real commands, as fast as they come: never more workers than the cap.
    {
        Executor ex;
        Answers answers;
        for (int i = 0; i < 1000; ++i)
            ex.submit(named(i % 2 ? "platform_app_version" : "nope"), answers.done_for(std::to_string(i)));
        ex.wait_idle();
        EXPECT_LE(ex.threads_started(), Executor::default_pool_cap());
        ASSERT_EQ(answers.per_name.size(), 1000u);
        for (const auto& [name, n] : answers.per_name) EXPECT_EQ(n, 1) << name;
        EXPECT_EQ(answers.last_text["1"], "\"0.1.0\"");
        EXPECT_EQ(answers.last_text["0"], "<not found>");
    }
    // Bodies that all block: the pool fills exactly to its cap and the rest wait their turn.
    Gate gate;
    Executor::Options o;
    o.pool_cap = 6;
    o.run = [&](const Request&) {
        gate.pass();
        return std::optional<Reply>(Reply{true, "1"});
    };
    Executor ex(o);
    Answers answers;
    for (int i = 0; i < 1000; ++i) ex.submit(named("short"), answers.done_for(std::to_string(i)));
    ASSERT_TRUE(gate.wait_for_waiting(6));
    EXPECT_EQ(ex.threads_started(), 6u);
    gate.release();
    ex.wait_idle();
    EXPECT_EQ(ex.threads_started(), 6u);
    ASSERT_EQ(answers.per_name.size(), 1000u);
    for (const auto& [name, n] : answers.per_name) EXPECT_EQ(n, 1) << name;
}

TEST(Executor, AutosavesAndShortCommandsNeverWaitBehindLongJobs) {
    Gate gate;
    Executor::Options o;
    o.pool_cap = 2;
    o.long_cap = 2;
    o.lane_of = lane_by_prefix;
    o.run = [&](const Request& rq) {
        if (rq.name.rfind("long", 0) == 0) gate.pass();
        return std::optional<Reply>(Reply{true, "\"" + rq.name + "\""});
    };
    Executor ex(o);
    Answers answers;
    // More long jobs than their slots, all blocked.
    for (int i = 0; i < 5; ++i)
        ex.submit(named("long" + std::to_string(i)), answers.done_for("long" + std::to_string(i)));
    ASSERT_TRUE(gate.wait_for_waiting(2));
    ex.submit(named("save"), answers.done_for("save"));
    ex.submit(named("short"), answers.done_for("short"));
    EXPECT_TRUE(answers.wait_for("save"));
    EXPECT_TRUE(answers.wait_for("short"));
    {
        std::lock_guard lk(answers.mu);
        EXPECT_EQ(answers.per_name.count("long0") + answers.per_name.count("long4"), 0u);
    }
    EXPECT_LE(ex.threads_started(), 2u + 1u + 2u);
    gate.release();
    ex.wait_idle();
    EXPECT_EQ(answers.per_name.size(), 7u);
}

TEST(Executor, CommandTableMarksItsLanes) {
    ASSERT_NE(find_command("render_start"), nullptr);
    EXPECT_TRUE(find_command("render_start")->long_job);
    EXPECT_FALSE(find_command("render_start")->serial);
    EXPECT_TRUE(find_command("project_save")->serial);
    EXPECT_FALSE(find_command("platform_app_version")->long_job);
}

TEST(Executor, NoThreadToMakeNeverLosesAnAnswer) {
    // Not a single thread can be made: every request is answered at once with an error.
    {
        Executor::Options o;
        o.start_thread = [](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        Executor ex(o);
        Answers answers;
        for (const char* name : {"platform_app_version", "project_save", "render_start"})
            ex.submit(named(name), answers.done_for(name));
        ex.wait_idle();
        ASSERT_EQ(answers.per_name.size(), 3u);
        for (const auto& [name, n] : answers.per_name) {
            EXPECT_EQ(n, 1) << name;
            EXPECT_EQ(answers.last_text[name].rfind("The command could not start: no worker thread could be made (", 0),
                      0u)
                << answers.last_text[name];
        }
    }
    // Only the first thread can be made: the rest of the requests queue for it and are all run.
    std::atomic<int> made{0};
    Executor::Options o;
    o.start_thread = [&](std::function<void()> body) -> std::thread {
        if (made++ > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
    Executor ex(o);
    Answers answers;
    for (int i = 0; i < 200; ++i) ex.submit(named("platform_app_version"), answers.done_for(std::to_string(i)));
    ex.wait_idle();
    EXPECT_EQ(ex.threads_started(), 1u);
    ASSERT_EQ(answers.per_name.size(), 200u);
    for (const auto& [name, n] : answers.per_name) {
        EXPECT_EQ(n, 1) << name;
        EXPECT_EQ(answers.last_text[name], "\"0.1.0\"");
    }
}
