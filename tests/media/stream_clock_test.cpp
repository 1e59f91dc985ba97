// A transport stream's first clock reference, read from files ffmpeg writes as camcorders do
// (.MTS in 188-byte packets, .m2ts in 192-byte ones), and kept in the record beside its start.
#include <fstream>
#include <map>

#include "helpers.hpp"
#include "media/import.hpp"
#include "media/stream_clock.hpp"
#include "support/invoke.hpp"

using namespace vorn::media;
namespace fs = std::filesystem;

namespace {

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(StreamClock, FirstClockReferenceOfTransportStreamsOnly) {
    vorn::test::TempDir dir;
    const fs::path d = dir.path();
    const std::vector<std::string> src = {"-f",        "lavfi", "-i",      "testsrc2=s=64x36:r=25:d=1",
                                          "-f",        "lavfi", "-i",      "sine=d=1",
                                          "-shortest", "-c:v",  "libx264", "-preset",
                                          "ultrafast", "-c:a",  "ac3"};
    auto make = [&](const std::string& name, std::vector<std::string> extra) {
        auto a = src;
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back((d / name).string());
        mt::ffmpeg(a);
    };
    make("cam.MTS", {"-f", "mpegts"});
    make("cam.m2ts", {});
    make("late.MTS", {"-f", "mpegts", "-muxdelay", "0.2", "-output_ts_offset", "10"});
    // A clock that starts 1200 s in; one that turns over (33 bits of 90 kHz) a moment after the
    // first picture; a first PCR 20 s before the first picture.
    make("at1200.MTS", {"-f", "mpegts", "-output_ts_offset", "1200"});
    make("wrap.MTS", {"-f", "mpegts", "-output_ts_offset", "95442"});
    make("far.MTS", {"-f", "mpegts", "-muxdelay", "20", "-muxpreload", "20"});
    make("clip.mp4", {});
    // A copy cut inside its first packet, as a file taken from the middle of a recording is.
    const std::string cam = bytes_of(d / "cam.MTS");
    std::ofstream(d / "cut.MTS", std::ios::binary) << cam.substr(100);
    // A stray packet with a clock of its own on a PID no program names, ahead of the stream.
    std::string stray(188, '\xFF');
    const unsigned char head[] = {0x47, 0x1F, 0xF0, 0x20, 183, 0x10, 0x05, 0x00, 0x00, 0x00, 0x7E, 0x00};
    std::copy(std::begin(head), std::end(head), stray.begin());
    std::ofstream(d / "stray.MTS", std::ios::binary) << stray << cam;

    struct Case {
        const char* name;
        std::optional<double> clock;
    };
    // ffmpeg writes its first PCR a mux delay (0.7 s unless told) before the first timestamp.
    for (const Case& c : {Case{"cam.MTS", 0.7}, Case{"cam.m2ts", 0.7}, Case{"late.MTS", 10.2}, Case{"cut.MTS", 0.7},
                          Case{"at1200.MTS", 1200.7}, Case{"wrap.MTS", 95442.7}, Case{"far.MTS", 20.0},
                          Case{"stray.MTS", 0.7}, Case{"clip.mp4", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        auto got = first_clock_reference(d / c.name);
        ASSERT_EQ(got.has_value(), c.clock.has_value());
        if (c.clock) {
            EXPECT_NEAR(*got, *c.clock, 0.05);
        }
    }
    // The record keeps the clock as read and ffmpeg's start as it gives it: for the stream whose
    // clock turns over, a start just below 0 against a clock near the turn (the page compares
    // the two round it).
    auto wrapped = probe_media_item(d / "wrap.MTS");
    ASSERT_TRUE(wrapped.ok());
    ASSERT_TRUE(wrapped->probe && wrapped->probe->start_time && wrapped->probe->clock_start);
    EXPECT_NEAR(*wrapped->probe->start_time, -0.3, 0.05);
    EXPECT_NEAR(*wrapped->probe->clock_start, 95442.7, 0.05);
    EXPECT_EQ(first_clock_reference(std::string_view("\x47 not a stream at all")), std::nullopt);
    EXPECT_EQ(first_clock_reference(d / "none.MTS"), std::nullopt);

    // The record keeps both, so the page can tell where the window's player counts from.
    auto item = probe_media_item(d / "cam.MTS");
    ASSERT_TRUE(item.ok());
    ASSERT_TRUE(item->probe && item->probe->start_time && item->probe->clock_start);
    EXPECT_NEAR(*item->probe->start_time, 1.4, 0.01);
    EXPECT_NEAR(*item->probe->clock_start, 0.7, 0.05);
    auto mp4 = probe_media_item(d / "clip.mp4");
    ASSERT_TRUE(mp4.ok());
    EXPECT_FALSE(mp4->probe->clock_start);
}

// A PCR past the first read (a recording that begins with padding) is still found.
TEST(StreamClock, FoundPastTheFirstRead) {
    vorn::test::TempDir dir;
    const fs::path d = dir.path();
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast", "-f",
                "mpegts", (d / "cam.MTS").string()});
    std::string null_packet(188, '\xFF');
    null_packet[0] = '\x47', null_packet[1] = '\x1F', null_packet[2] = '\xFF', null_packet[3] = '\x10';
    std::string padded;
    for (int i = 0; i < 1000; ++i) padded += null_packet;  // 188 kB without a clock
    std::ofstream(d / "padded.MTS", std::ios::binary) << padded << bytes_of(d / "cam.MTS");
    auto got = first_clock_reference(d / "padded.MTS");
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got, 0.7, 0.05);
}

// Records from before the import kept the clock (or even the start) get both from the file when
// the project opens; the answer carries them, so the page's next save keeps them.
TEST(StreamClock, OlderRecordsFilledWhenTheProjectLoads) {
    vorn::test::TempDir dir;
    const fs::path d = dir.path();
    mt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast", "-f",
                "mpegts", (d / "cam.MTS").string()});
    mt::make_clip(d / "clip.mp4", 64, 36, 1, false);
    vorn::test::Invoke inv(d / "home");
    auto project = inv.ok("project_new", {{"name", "Old"},
                                          {"eventType", "wedding"},
                                          {"eventDate", "2026-06-01"},
                                          {"principals", nlohmann::json::array()}});
    auto item = [&](const std::string& id, const fs::path& path, nlohmann::json probe) {
        return nlohmann::json{{"id", id},
                              {"path", path.string()},
                              {"kind", "video"},
                              {"duration_ms", 1000},
                              {"probe", std::move(probe)},
                              {"imported_at", "2026-06-01T10:00:00Z"}};
    };
    project["media_pool"] = {
        item("no-clock", d / "cam.MTS", {{"format", "mpegts"}, {"start_time", 1.4}}),
        item("no-start", d / "cam.MTS", {{"format", "mpegts"}}),
        item("has-clock", d / "cam.MTS", {{"format", "mpegts"}, {"start_time", 1.4}, {"clock_start", 0.5}}),
        item("gone", d / "gone.MTS", {{"format", "mpegts"}, {"start_time", 1.4}}),
        item("mp4", d / "clip.mp4", {{"format", "mov,mp4,m4a,3gp,3g2,mj2"}}),
    };
    const std::string path = (d / "old.vorn").string();
    inv.ok("project_save", {{"path", path}, {"project", project}});
    auto loaded = inv.ok("project_load", {{"path", path}});
    std::map<std::string, nlohmann::json> probes;
    for (const auto& m : loaded["media_pool"]) probes[m["id"]] = m["probe"];
    for (const char* id : {"no-clock", "no-start"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(probes[id].contains("clock_start") && probes[id].contains("start_time")) << probes[id];
        EXPECT_NEAR(probes[id]["clock_start"].get<double>(), 0.7, 0.05);
        EXPECT_NEAR(probes[id]["start_time"].get<double>(), 1.4, 0.01);
    }
    EXPECT_EQ(probes["has-clock"]["clock_start"], 0.5);
    EXPECT_FALSE(probes["gone"].contains("clock_start"));
    EXPECT_FALSE(probes["mp4"].contains("clock_start"));
}
