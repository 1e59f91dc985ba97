// Runs of one render side by side: as many as the memory budget allows, the joining run only
// after all of them, progress that never goes back, and cancel that stops every run.
#include <signal.h>

#include <algorithm>
#include <thread>

#include "render/helpers.hpp"
#include "render/job/job.hpp"

using namespace vorn;
using namespace std::chrono_literals;

namespace {

// A stand-in ffmpeg: logs its start and end, reports progress, sleeps, and writes its output
// (the last argument) when it is the joining run; "hang" sleeps an hour (as its own process,
// so that a kill ends it: a render that ends at all was stopped, not waited out).
//   ffmpeg LOG NAME SECONDS|hang [OUT]
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "echo \"start $2\" >> \"$1\"\n"
    "echo out_time_us=200000\n"
    "[ \"$3\" = hang ] && exec sleep 3600\n"
    "sleep \"$3\"\n"
    "echo out_time_us=400000\n"
    "echo progress=end\n"
    "echo \"end $2\" >> \"$1\"\n"
    "[ -n \"$4\" ] && echo film > \"$4\"\n"
    "exit 0\n";

struct Timeline {
    std::vector<std::string> order;  // "start a", "end a", ...
    std::size_t most_at_once = 0;
};

Timeline read_log(const rt::fs::path& log) {
    Timeline t;
    std::ifstream in(log);
    std::size_t now = 0;
    for (std::string line; std::getline(in, line);) {
        t.order.push_back(line);
        if (line.rfind("start ", 0) == 0)
            t.most_at_once = std::max(t.most_at_once, ++now);
        else if (now > 0)
            --now;
    }
    return t;
}

render::JobSetup setup_for(const rt::fs::path& dir, const rt::fs::path& script, std::size_t parts,
                           std::uint64_t part_mb, std::uint64_t budget_mb, const std::string& seconds) {
    render::JobSetup s;
    s.program = script.string();
    auto log = (dir / "log").string();
    for (std::size_t i = 0; i < parts; ++i)
        s.runs.push_back({{log, "part" + std::to_string(i), seconds}, 1.0f, -1, true, part_mb, {}, {}});
    s.temp_path = dir / ".film.rendering-00000000.mp4";
    s.final_path = dir / "film.mp4";
    s.runs.push_back({{log, "join", "0.1", s.temp_path.string()}, 1.0f, -1, false, 100, {}, {}});
    s.total_ms = static_cast<std::uint64_t>(parts + 1) * 1000;
    s.memory_budget_mb = budget_mb;
    s.work_dir = dir / ".film.rendering-00000000.parts";
    return s;
}

// Runs a render to its end; it must succeed.
void run_to_success(render::JobSetup s) {
    rt::Recorder rec;
    auto id = render::start_job(rec, std::move(s));
    ASSERT_TRUE(id.ok()) << id.error();
    auto done = rec.wait_done(id.value(), 60s);
    ASSERT_FALSE(done.is_null());
    EXPECT_TRUE(done["error"].is_null()) << done["error"];
    render::wait_for_jobs();
}

}  // namespace

TEST(RenderRuns, SideBySideWithinTheBudgetThenTheJoin) {
    struct Case {
        std::uint64_t part_mb, budget_mb;
        std::size_t at_once;
    } cases[] = {
        {1000, 3000, 3},  // as many as fit
        {1000, 2500, 2},
        {4000, 3000, 1},  // larger than the budget: still one at a time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("budget " + std::to_string(c.budget_mb));
        rt::TempDir dir("runs");
        auto script = rt::write_script(dir / "ffmpeg", kStandIn);
        rt::Recorder rec;
        auto id = render::start_job(rec, setup_for(dir.path, script, 5, c.part_mb, c.budget_mb, "0.6"));
        ASSERT_TRUE(id.ok()) << id.error();
        auto done = rec.wait_done(id.value(), 60s);
        ASSERT_FALSE(done.is_null());
        EXPECT_TRUE(done["error"].is_null()) << done["error"];
        render::wait_for_jobs();

        auto t = read_log(dir / "log");
        ASSERT_EQ(t.order.size(), 12u);
        EXPECT_EQ(t.most_at_once, c.at_once);
        // The join starts after every run has ended, and the film is in place.
        EXPECT_EQ(t.order[10], "start join");
        EXPECT_TRUE(rt::fs::exists(dir / "film.mp4"));
        EXPECT_FALSE(rt::fs::exists(dir / ".film.rendering-00000000.parts"));

        // Progress of runs going at once adds up and never goes back.
        std::uint64_t last = 0;
        auto events = rec.of(id.value());
        ASSERT_GE(events.size(), 3u);
        for (const auto& e : events) {
            std::uint64_t ms = e["out_time_ms"];
            EXPECT_GE(ms, last);
            last = ms;
        }
        EXPECT_EQ(events.back()["out_time_ms"], 6000);
    }
}

TEST(RenderRuns, ARunWaitingForRoomIsNotOvertakenByLaterOnes) {
    // Within 3000 MB: parts 0 and 1 go; part 2 (2000 MB) waits for room and keeps it, so that
    // parts 3 and 4 (1000 MB each, later in the list) start only after it; part 5 (a small run
    // of 300 MB) still goes beside parts 0 and 1.
    rt::TempDir dir("room");
    auto script = rt::write_script(dir / "ffmpeg", kStandIn);
    auto s = setup_for(dir.path, script, 6, 1000, 3000, "0.3");
    // Part 1 outlasts part 5's start by far (they are started together), whatever the machine's pace.
    s.runs[0].args[2] = "2.0";
    s.runs[1].args[2] = "1.5";
    s.runs[2].memory_mb = 2000;
    s.runs[5].memory_mb = 300;
    run_to_success(std::move(s));
    auto t = read_log(dir / "log");
    ASSERT_EQ(t.order.size(), 14u);
    auto at = [&](const std::string& line) {
        return std::find(t.order.begin(), t.order.end(), line) - t.order.begin();
    };
    EXPECT_LT(at("start part2"), at("start part3"));
    EXPECT_LT(at("start part2"), at("start part4"));
    EXPECT_GT(at("start part2"), at("end part1"));
    EXPECT_LT(at("start part5"), at("end part1"));
}

TEST(RenderRuns, RunsWaitForWhatTheyReadAndStayWithinTheCount) {
    // Four short preparing runs, two runs each reading two of them, then the join.
    rt::TempDir dir("after");
    auto script = rt::write_script(dir / "ffmpeg", kStandIn);
    auto s = setup_for(dir.path, script, 0, 100, 3000, "0");
    auto join = s.runs.back();
    s.runs.clear();
    auto log = (dir / "log").string();
    const char* prep_seconds[] = {"0.2", "1.5", "0.2", "0.2"};
    for (int i = 0; i < 4; ++i)
        s.runs.push_back({{log, "prep" + std::to_string(i), prep_seconds[i]}, 1.0f, 0.1f, true, 100, {}, {}});
    s.runs.push_back({{log, "part0", "0.3"}, 1.0f, -1, true, 100, {0, 1}, {}});
    s.runs.push_back({{log, "part1", "0.3"}, 1.0f, -1, true, 100, {2, 3}, {}});
    s.runs.push_back(join);
    s.max_side_by_side = 3;
    s.total_ms = 3000;
    run_to_success(std::move(s));

    auto t = read_log(dir / "log");
    ASSERT_EQ(t.order.size(), 14u);
    EXPECT_LE(t.most_at_once, 3u);
    auto at = [&](const std::string& line) {
        return std::find(t.order.begin(), t.order.end(), line) - t.order.begin();
    };
    EXPECT_GT(at("start part0"), at("end prep0"));
    EXPECT_GT(at("start part0"), at("end prep1"));  // the slow one
    EXPECT_GT(at("start part1"), at("end prep3"));
    EXPECT_LT(at("start part1"), at("end prep1"));  // it need not wait behind the run before it
    EXPECT_EQ(t.order[12], "start join");
    EXPECT_TRUE(rt::fs::exists(dir / "film.mp4"));
}

TEST(RenderRuns, APreparedFileGoesOnceItsLastReaderHasEnded) {
    // A stand-in that writes or reads a file after its sleep: a reader fails when it is gone.
    //   ffmpeg LOG NAME SECONDS write|read FILE
    rt::TempDir dir("reads");
    auto script = rt::write_script(dir / "ffmpeg",
                                   "#!/bin/sh\n"
                                   "echo \"start $2\" >> \"$1\"\n"
                                   "sleep \"$3\"\n"
                                   "if [ \"$4\" = write ]; then echo picture > \"$5\"; fi\n"
                                   "if [ \"$4\" = read ] && [ ! -f \"$5\" ]; then echo \"$5 is gone\" >&2; exit 3; fi\n"
                                   "echo progress=end\n"
                                   "echo \"end $2\" >> \"$1\"\n"
                                   "exit 0\n");
    auto s = setup_for(dir.path, script, 0, 100, 3000, "0");
    auto join = s.runs.back();
    auto log = (dir / "log").string(), photo = (dir / "photo0.yuv").string();
    s.runs = {{{log, "prep", "0.1", "write", photo}, 1.0f, 0.1f, true, 100, {}, {}},
              {{log, "part0", "0.1", "read", photo}, 1.0f, -1, true, 100, {0}, {photo}},
              {{log, "part1", "1.0", "read", photo}, 1.0f, -1, true, 100, {0}, {photo}},
              join};
    s.total_ms = 3000;
    run_to_success(std::move(s));
    EXPECT_FALSE(rt::fs::exists(photo));
    EXPECT_TRUE(rt::fs::exists(dir / "film.mp4"));
}

TEST(RenderRuns, CancelStopsEveryRunAndAFailureStopsTheRest) {
    rt::TempDir dir("cancel");
    auto script = rt::write_script(dir / "ffmpeg", kStandIn);
    rt::Recorder rec;
    auto id = render::start_job(rec, setup_for(dir.path, script, 4, 100, 3000, "hang"));
    ASSERT_TRUE(id.ok()) << id.error();
    // Only a guard against a hang: the four runs start whatever the machine's pace.
    auto guard = std::chrono::steady_clock::now() + 120s;
    while (read_log(dir / "log").most_at_once < 4 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(read_log(dir / "log").most_at_once, 4u);
    render::cancel_job(id.value());
    auto done = rec.wait_done(id.value(), 120s);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["error"], "Render cancelled.");
    render::wait_for_jobs();
    // No run ended by itself, and nothing is left behind.
    for (const auto& line : read_log(dir / "log").order) EXPECT_EQ(line.rfind("end ", 0), std::string::npos) << line;
    for (const auto& e : rt::fs::directory_iterator(dir.path)) {
        auto n = e.path().filename().string();
        EXPECT_TRUE(n == "ffmpeg" || n == "log") << "left behind: " << n;
    }

    // One run failing ends the runs beside it, and the render reports its words.
    auto failing = rt::write_script(dir / "ffmpeg-fail",
                                    "#!/bin/sh\ncase \"$2\" in part1) echo 'part1 broke' >&2; exit 1;; esac\n"
                                    "echo \"start $2\" >> \"$1\"\nexec sleep 3600\n");
    rt::fs::remove(dir / "log");
    id = render::start_job(rec, setup_for(dir.path, failing, 4, 100, 3000, "3600"));
    ASSERT_TRUE(id.ok()) << id.error();
    done = rec.wait_done(id.value(), 120s);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["error"],
              "ffmpeg stopped with an error while rendering “" + (dir / "film.mp4").string() + "”.\n\npart1 broke\n");
    render::wait_for_jobs();
    EXPECT_FALSE(rt::fs::exists(dir / "film.mp4"));
    EXPECT_FALSE(rt::fs::exists(dir / ".film.rendering-00000000.mp4"));
}
