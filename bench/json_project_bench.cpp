// A large project (2,000 media items, 2,000 clips on each track): our typed text read and our
// pretty write, each against nlohmann-json parsing and dumping the same text in the same run,
// simdjson's DOM parse as the floor, and the save path (write, flush to disk, rename).
//   json_project_bench [--tiny]   (--tiny: 20 items, each step once)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#ifdef VORN_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include "project/files.hpp"
#include "project/records.hpp"

using namespace vorn;
using namespace vorn::project;

namespace {

// Everything is derived from the index, so the same n gives the same project. Each pass adds one
// media item and one entry to each of the four tracks.
Project make_project(int n) {
    Project p = project_new("Bench wedding", "wedding", "2025-06-14", {"Ana", "Ben"});
    for (int i = 0; i < n; ++i) {
        const std::string id = "media-" + std::to_string(i);
        MediaPoolItem m;
        m.id = id;
        m.path = "/home/user/Events/Garden Wedding.media/IMG_" + std::to_string(10000 + i) + ".MOV";
        // Indexes divisible by 3 become photos and the rest videos, so 0, 3 and 6 are photos.
        m.kind = i % 3 ? "video" : "photo";
        m.duration_ms = 2500 + static_cast<std::uint64_t>(i) * 37;
        m.width = 1920;
        m.height = 1080;
        MediaProbe probe;
        probe.format = "mov,mp4,m4a,3gp,3g2,mj2";
        probe.duration_sec = 12.345 + i;
        probe.width = 1920;
        probe.height = 1080;
        probe.rotation = i % 4 ? 0 : -90;
        // This value has no short decimal form, so the writer must keep enough digits for the
        // equality check in main to hold.
        probe.fps = 29.97002997002997;
        probe.v_codec = "h264";
        probe.a_codec = "aac";
        m.probe = probe;
        m.imported_at = "2025-06-14T09:30:05.123456+00:00";
        p.media_pool.push_back(m);
        // These entries are filled by position, so they depend on the order of the fields in the
        // record. The two numbers stay 2500 apart: index 5 gives 50 and 2550.
        p.timeline.video_track.push_back({id, static_cast<std::uint64_t>(i) * 10,
                                          static_cast<std::uint64_t>(i) * 10 + 2500, "warm", "crossfade", std::nullopt,
                                          i % 2 == 0});
        p.timeline.music_track.push_back({"bed-" + std::to_string(i % 7), std::nullopt,
                                          static_cast<std::uint64_t>(i) * 1000, -6.5f, 1500, 2000});
        p.timeline.voiceover_track.push_back({id, static_cast<std::uint64_t>(i) * 900, 0, 4000, 0.1f});
        FxTextPayload t;
        // The caption holds a multi-byte UTF-8 character and double quotes, so the writer has to
        // escape and the reader has to undo it.
        t.text = "Caption number " + std::to_string(i) + " \xE2\x80\x94 \"quoted\"";
        t.position = "bottom";
        t.font_slug = "playfair-display";
        // Odd indexes use a named size and even ones a number, so both forms are written and read.
        t.font_size = i % 2 ? FontSize::named("large") : FontSize::number(48);
        t.text_color = "#ffffff";
        t.fade_in_ms = 300;
        p.timeline.fx_track.push_back({"caption", static_cast<std::uint64_t>(i) * 1200, 2500, t});
    }
    return p;
}

// Median of runs, in milliseconds.
double time_ms(int runs, const std::function<void()>& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = std::chrono::steady_clock::now();
        f();
        auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    // With 15 runs this is index 7, the middle one, and with a single run index 0. `runs` must be
    // at least 1, as an empty vector has no element to return.
    return t[t.size() / 2];
}

// A store to a volatile object may not be optimised away, so each timed step leaves a result the
// compiler has to produce.
volatile std::size_t sink;

}  // namespace

int main(int argc, char** argv) {
    // --tiny: 20 items, each step once, so the suite runs every path of the benchmark.
    const bool tiny = argc > 1 && std::string(argv[1]) == "--tiny";
    const Project project = make_project(tiny ? 20 : 2000);
    // The text comes from our own writer, and every parser below reads these same bytes.
    const std::string text = json::to_pretty(project);
    const int runs = tiny ? 1 : 15;
    std::printf("project text: %.1f MiB\n", static_cast<double>(text.size()) / (1024 * 1024));

    // Check the two agree before timing them.
    auto check = json::from_json<Project>(text);
    // The first test guards value(), which is reached only when the read succeeded. The comparison
    // then catches a read that succeeds but loses or alters a field.
    if (!check || !(check.value() == project)) {
        std::printf("typed read does not give the project back: %s\n", check ? "differs" : check.error().c_str());
        return 1;
    }

    // The result is used without a test because the same text has just been read successfully
    // above.
    const double ours_read = time_ms(runs, [&] {
        auto r = json::from_json<Project>(text);
        sink = r->media_pool.size();
    });
    const double nl_parse = time_ms(runs, [&] {
        auto j = nlohmann::json::parse(text);
        sink = j.size();
    });
    // Parsed outside the timed step, so the next figure covers only the conversion from tree to
    // typed records. Add it to the nlohmann parse time to compare the two-step route with the
    // direct text read.
    const nlohmann::json parsed = nlohmann::json::parse(text);
    const double ours_value = time_ms(runs, [&] {
        auto r = json::from_value<Project>(parsed);
        sink = r->media_pool.size();
    });
    const double ours_write = time_ms(runs, [&] { sink = json::to_pretty(project).size(); });
    // The dump starts from the parsed tree and the pretty write from the typed project, but both
    // build a complete string in memory.
    const double nl_dump = time_ms(runs, [&] { sink = parsed.dump(2).size(); });

    // The speed-up is their time over ours, so 30 ms against 10 ms prints 3.00x and a figure below
    // 1 means ours is slower.
    std::printf("typed text read      %8.2f ms   nlohmann parse %8.2f ms   speed-up %.2fx (target >= 2x)\n", ours_read,
                nl_parse, nl_parse / ours_read);
    std::printf("typed value read     %8.2f ms   (from an already parsed nlohmann value)\n", ours_value);
    std::printf("pretty write         %8.2f ms   nlohmann dump  %8.2f ms   speed-up %.2fx\n", ours_write, nl_dump,
                nl_dump / ours_write);
#ifdef VORN_HAVE_SIMDJSON
    simdjson::dom::parser parser;
    // simdjson may read beyond the end of its input, so it needs a padded copy, made here outside
    // the timing. The parser is also created once, so later runs can reuse its buffers.
    simdjson::padded_string padded(text);
    const double simd = time_ms(runs, [&] {
        simdjson::dom::element doc;
        auto error = parser.parse(padded).get(doc);
        sink = error ? 0 : 1;
    });
    std::printf("simdjson DOM parse   %8.2f ms   (floor)        typed read / floor %.2fx\n", simd, ours_read / simd);
#else
    std::printf("simdjson DOM parse   (not built: libsimdjson-dev missing)\n");
#endif

    // The save path: text, temporary sibling, flush to disk, rename; against a plain unflushed write.
    const auto dir = std::filesystem::temp_directory_path() / "vorn-json-bench";
    std::filesystem::create_directories(dir);
    const auto target = dir / "bench.vorn";
    const double save = time_ms(tiny ? 1 : 5, [&] {
        auto r = write_project_file(target, project);
        sink = r.ok();
    });
    // Building the text is part of this time. The stream closes when the lambda ends, still inside
    // the timing, but that only hands the data to the system and does not wait for the disk.
    const double plain = time_ms(tiny ? 1 : 5, [&] {
        std::ofstream out(dir / "plain.vorn", std::ios::binary | std::ios::trunc);
        out << json::to_pretty(project);
    });
    std::printf("save (write+fsync+rename) %8.2f ms   plain write %8.2f ms   ratio %.2fx\n", save, plain, save / plain);
    std::filesystem::remove_all(dir);

    rusage ru{};
    // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB. It is the highest point of
    // the whole process, covering the nlohmann and simdjson steps as well as ours.
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak memory %.1f MiB\n", static_cast<double>(ru.ru_maxrss) / 1024);
    return 0;
}
