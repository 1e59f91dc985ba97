// Media kinds, reading ffprobe's output, and ffprobe itself on tiny generated media.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

#include "helpers.hpp"
#include "media/kinds.hpp"
#include "media/probe.hpp"


using namespace vorn::media;
using mt::fs::path;
using nlohmann::json;

// Only the text after the last dot of the file name decides, so "movie.mp4.part" is judged by
// "part" and gets no kind. A leading dot starts a name rather than an extension, and "a." has an
// empty one. Case folding goes beyond ASCII: the Kelvin sign turns "m?v" into "mkv". A bad byte
// before the dot does no harm, while one inside the extension makes it match nothing.
TEST(MediaKind, ByLowerCasedExtension) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Clip.MP4", "video"},
        {"clip.m2ts", "video"},
        {"dir/x.WebM", "video"},
        {"IMG_0001.HEIC", "photo"},
        {"a.tiff", "photo"},
        {"song.FLAC", "audio"},
        {"v.m4a", "audio"},
        {".mp4", std::nullopt},
        {"movie", std::nullopt},
        {"movie.mp4.part", std::nullopt},
        {"archive.tar.gz", std::nullopt},
        {"..", std::nullopt},
        {"a.", std::nullopt},
        {"a.m\xE2\x84\xAAv", "video"},  // KELVIN SIGN folds to k
        {"bad\xFF.jpg", "photo"},
        {"x.jp\xFFg", std::nullopt},
    };
    // The name is added to the failure text because a mismatch of two optionals would not say
    // which row it came from.
    for (const auto& [name, kind] : cases) EXPECT_EQ(media_kind_for_path(name), kind) << name;
}

namespace {

// Starts from a complete 1920x1080 H.264 stream at 30 fps, so a case names only the member it is
// about; json::object() asks for the plain stream.
json video_stream(json extra) {
    json s = {
        {"codec_type", "video"}, {"codec_name", "h264"}, {"width", 1920}, {"height", 1080}, {"avg_frame_rate", "30/1"}};
    // update replaces whole top-level members and does not merge inside them, so a case that gives
    // "tags" or "disposition" must give all of it.
    s.update(extra);
    return s;
}

// Wraps the streams as ffprobe's JSON does. A case that passes its own format replaces the default
// one entirely: {"duration", "12.3456"} alone leaves no format_name.
json output_with(json streams, json format = {{"format_name", "mov"}, {"duration", "2.000000"}}) {
    return {{"format", format}, {"streams", streams}};
}

}  // namespace

// Feeds hand-written JSON to parse_probe_output, with no process started. The common rule is that
// a member that can't be read is left out by itself: it neither fails the parse nor costs the
// members beside it.
TEST(ParseProbe, MembersFollowTheReadingRules) {
    // One output to read, the media kind it is read as, and the check of the result. The kind
    // matters because a photo's length does not come from the output.
    struct Case {
        const char* what;
        json out;
        std::string kind;
        std::function<void(const ParsedProbe&)> check;
    };
    // The number rules by example: 1e300 seconds overflow 64-bit milliseconds and stop at
    // UINT64_MAX, -3 seconds stop at 0, and a width of 4294967296 + 7 keeps 7. Matrix angles turn
    // the other way from the rotate tag, so they are negated and brought into 0..359: -90 gives
    // 90, 90 gives 270, -180 gives 180. INT64_MIN marks a matrix with no angle and has no 64-bit
    // negation, so it must yield no rotation.
    const std::vector<Case> cases = {
        {"duration drops the millisecond fraction", output_with(json::array(), {{"duration", "12.3456"}}), "video",
         [](const ParsedProbe& p) {
             // 12.3456 s is 12345.6 ms, cut to 12345 and not rounded to 12346; the seconds keep
             // their full value.
             EXPECT_EQ(p.duration_ms, 12345u);
             EXPECT_DOUBLE_EQ(*p.probe.duration_sec, 12.3456);
         }},
        {"a transport stream's clock starts where its file says; 0 and N/A are no start",
         output_with(json::array(), {{"format_name", "mpegts"}, {"start_time", "1.400000"}}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.start_time, 1.4); }},
        {"a start at 0 is left out", output_with(json::array(), {{"start_time", "0.000000"}}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.start_time); }},
        {"an N/A start is left out", output_with(json::array(), {{"start_time", "N/A"}}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.start_time); }},
        {"N/A duration", output_with(json::array(), {{"duration", "N/A"}}), "video",
         [](const ParsedProbe& p) {
             // The two results differ in how they say "unknown": the seconds are absent, while the
             // milliseconds are a plain number and fall to 0.
             EXPECT_FALSE(p.probe.duration_sec);
             EXPECT_EQ(p.duration_ms, 0u);
         }},
        {"photo lasts 2500 ms whatever was reported", output_with(json::array(), {{"duration", "N/A"}}), "photo",
         [](const ParsedProbe& p) { EXPECT_EQ(p.duration_ms, 2500u); }},
        {"photo keeps the reported seconds", output_with(json::array(), {{"duration", "0.04"}}), "photo",
         [](const ParsedProbe& p) {
             // The reported 0.04 s would be 40 ms; the photo kind overrides the milliseconds only.
             EXPECT_EQ(p.duration_ms, 2500u);
             EXPECT_DOUBLE_EQ(*p.probe.duration_sec, 0.04);
         }},
        {"negative duration gives 0 ms", output_with(json::array(), {{"duration", "-3"}}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.duration_ms, 0u); }},
        {"duration with blanks is unreadable", output_with(json::array(), {{"duration", " 2.0"}}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.duration_sec); }},
        {"duration as a number is not read", output_with(json::array(), {{"duration", 2.0}}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.duration_sec); }},
        {"huge duration saturates", output_with(json::array(), {{"duration", "1e300"}}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.duration_ms, UINT64_MAX); }},
        {"NTSC rate", output_with({video_stream({{"avg_frame_rate", "30000/1001"}})}), "video",
         [](const ParsedProbe& p) { EXPECT_NEAR(*p.probe.fps, 29.97, 0.001); }},
        {"0/0 rate", output_with({video_stream({{"avg_frame_rate", "0/0"}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.fps); }},
        {"rate without a slash", output_with({video_stream({{"avg_frame_rate", "25"}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.fps); }},
        {"rate abc/1", output_with({video_stream({{"avg_frame_rate", "abc/1"}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.fps); }},
        {"rotate -90", output_with({video_stream({{"tags", {{"rotate", "-90"}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.rotation, -90); }},
        {"rotate +90 keeps width and height", output_with({video_stream({{"tags", {{"rotate", "+90"}}}})}), "video",
         [](const ParsedProbe& p) {
             // An explicit plus sign is accepted. The size stays as stored, 1920x1080, so whoever
             // displays the clip has to apply the turn and swap the sides.
             EXPECT_EQ(p.probe.rotation, 90);
             EXPECT_EQ(p.probe.width, 1920u);
             EXPECT_EQ(p.probe.height, 1080u);
         }},
        {"rotate 90.0", output_with({video_stream({{"tags", {{"rotate", "90.0"}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.rotation); }},
        {"rotate empty", output_with({video_stream({{"tags", {{"rotate", ""}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.rotation); }},
        {"rotate +-90", output_with({video_stream({{"tags", {{"rotate", "+-90"}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.rotation); }},
        {"rotate beyond 32 bits", output_with({video_stream({{"tags", {{"rotate", "2147483648"}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.rotation); }},
        {"width written 1920.0", output_with({video_stream({{"width", 1920.0}}) }), "video",
         [](const ParsedProbe& p) {
             // 1920.0 is a floating-point number in JSON and is not taken as an integer, even
             // though its value is whole.
             EXPECT_FALSE(p.probe.width);
             EXPECT_EQ(p.probe.height, 1080u);
         }},
        {"negative height", output_with({video_stream({{"height", -1}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.height); }},
        {"width keeps its low 32 bits", output_with({video_stream({{"width", 4294967296ull + 7}})}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.width, 7u); }},
        {"audio first, video second",
         output_with({{{"codec_type", "audio"}, {"codec_name", "aac"}}, video_stream(json::object())}), "video",
         [](const ParsedProbe& p) {
             // Audio and video are picked independently, so the order of the streams does not
             // matter.
             EXPECT_EQ(p.probe.a_codec, "aac");
             EXPECT_EQ(p.probe.v_codec, "h264");
         }},
        {"two video streams: the first one counts",
         output_with({video_stream(json::object()), video_stream({{"codec_name", "hevc"}, {"width", 640}, {"height", 480}})}),
         "video",
         [](const ParsedProbe& p) {
             // Codec and size must come from the same stream; the 640x480 HEVC stream after it may
             // not overwrite either.
             EXPECT_EQ(p.probe.v_codec, "h264");
             EXPECT_EQ(p.probe.width, 1920u);
         }},
        {"a video stream without codec name lets the next one be read",
         output_with({{{"codec_type", "video"}, {"width", 10}}, video_stream({{"width", 640}})}), "video",
         [](const ParsedProbe& p) {
             // The skipped stream's width of 10 must not linger: a stream with no codec name
             // contributes nothing, and the next one supplies both codec and width.
             EXPECT_EQ(p.probe.v_codec, "h264");
             EXPECT_EQ(p.probe.width, 640u);
         }},
        {"streams of other types and odd shapes are skipped",
         output_with({{{"codec_type", "data"}}, {{"codec_type", 3}}, 7, video_stream(json::object())}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.v_codec, "h264"); }},
        {"a display matrix turned -90 reads as the rotate tag 90",
         output_with({video_stream({{"side_data_list", json::array({json::object(), {{"rotation", -90}}})}})}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.rotation, 90); }},
        {"matrix angles in the tag's 0..359",
         output_with({video_stream({{"side_data_list", {{{"rotation", 90}}}}}),
                      video_stream(json::object())}),
         "video", [](const ParsedProbe& p) { EXPECT_EQ(p.probe.rotation, 270); }},
        {"matrix 180 and -180 alike", output_with({video_stream({{"side_data_list", {{{"rotation", -180}}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.rotation, 180); }},
        {"a singular matrix gives none",
         output_with({video_stream({{"side_data_list", {{{"rotation", INT64_MIN}}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.rotation); }},
        {"the rotate tag wins over the matrix",
         output_with({video_stream({{"tags", {{"rotate", "180"}}}, {"side_data_list", {{{"rotation", -90}}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.rotation, 180); }},
        {"an unreadable tag leaves the matrix to say",
         output_with({video_stream({{"tags", {{"rotate", "90.0"}}}, {"side_data_list", {{{"rotation", -90}}}}})}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.rotation, 90); }},
        {"an attached picture is no video stream",
         output_with({{{"codec_type", "audio"}, {"codec_name", "mp3"}},
                      video_stream({{"codec_name", "mjpeg"}, {"width", 600}, {"disposition", {{"attached_pic", 1}}}})}),
         "audio",
         [](const ParsedProbe& p) {
             // The cover's width of 600 has to stay out as well, or a song would seem to have a
             // picture size.
             EXPECT_EQ(p.probe.a_codec, "mp3");
             EXPECT_FALSE(p.probe.v_codec);
             EXPECT_FALSE(p.probe.width);
         }},
        {"a film's own stream after its cover",
         output_with({video_stream({{"codec_name", "mjpeg"}, {"disposition", {{"attached_pic", 1}}}}),
                      video_stream({{"disposition", {{"attached_pic", 0}}}})}),
         "video", [](const ParsedProbe& p) { EXPECT_EQ(p.probe.v_codec, "h264"); }},
        {"non-square pixels and interlaced frames",
         output_with({video_stream({{"sample_aspect_ratio", "64:45"}, {"field_order", "tt"}})}), "video",
         [](const ParsedProbe& p) {
             // The ratio stays ffprobe's own text and is not turned into a number.
             EXPECT_EQ(p.probe.sample_aspect_ratio, "64:45");
             EXPECT_EQ(p.probe.field_order, "tt");
         }},
        {"square pixels are left out, progressive frames are said",
         output_with({video_stream({{"sample_aspect_ratio", "1:1"}, {"field_order", "progressive"}})}), "video",
         [](const ParsedProbe& p) {
             // An absent ratio therefore covers both square pixels and unknown ones, while an
             // absent field order means only that none is known.
             EXPECT_FALSE(p.probe.sample_aspect_ratio);
             EXPECT_EQ(p.probe.field_order, "progressive");
         }},
        {"unknown ratio and order are left out",
         output_with({video_stream({{"sample_aspect_ratio", "0:1"}, {"field_order", "unknown"}})}), "video",
         [](const ParsedProbe& p) {
             // 0:1 is how ffprobe writes a ratio that is not known.
             EXPECT_FALSE(p.probe.sample_aspect_ratio);
             EXPECT_FALSE(p.probe.field_order);
         }},
        {"odd ratio texts are unreadable", output_with({video_stream({{"sample_aspect_ratio", "4:3:1"}})}), "video",
         [](const ParsedProbe& p) { EXPECT_FALSE(p.probe.sample_aspect_ratio); }},
        {"bottom field first", output_with({video_stream({{"field_order", "bb"}})}), "video",
         [](const ParsedProbe& p) { EXPECT_EQ(p.probe.field_order, "bb"); }},
        {"no format and streams not an array", json{{"streams", {{"a", 1}}}}, "video",
         [](const ParsedProbe& p) {
             // Comparing with a default-made probe checks every member at once, including that an
             // object in place of the stream array is passed over without an error.
             EXPECT_EQ(p.probe, vorn::project::MediaProbe{});
             EXPECT_EQ(p.duration_ms, 0u);
         }},
    };
    for (const auto& c : cases) {
        // The checks are shared-looking lambdas that don't know their case, so the trace is what
        // names it when one fails.
        SCOPED_TRACE(c.what);
        c.check(parse_probe_output(c.out, c.kind));
    }
}

// A stand-in ffprobe whose output and exit code a test chooses.
class FakeProbe : public ::testing::Test {
protected:
    vorn::test::TempDir dir;
    mt::EnvGuard env;
    // The child limits outlive a test, so they are reset here, where it happens even if an ASSERT
    // has left the test early.
    ~FakeProbe() override { set_child_limits({}); }
    // Writes the body as a shell script and points VORN_FFPROBE at it. Each call in a test
    // overwrites the same script, so the latest body answers the next probe.
    void use(const std::string& body) {
        env.set("VORN_FFPROBE", mt::write_script(dir / "ffprobe", "#!/bin/sh\n" + body).string());
    }
};

TEST_F(FakeProbe, FailuresCarryTheirText) {
    use("exit 0\n");
    // Exit code 0 with no output counts as a successful run, so the failure comes from the JSON
    // parser. rfind with position 0 tests only for the prefix, leaving the parser's own wording
    // free.
    EXPECT_EQ(error_text(run_ffprobe("x.mp4").error()).rfind("json: ", 0), 0u);
    use("echo '{\"format\":{}} x'\n");
    // The whole output must be one JSON document: a valid object followed by "x" is refused, while
    // the trailing blanks of the next case are allowed.
    EXPECT_EQ(run_ffprobe("x.mp4").error().kind, MediaError::Kind::Json);
    use("echo '{\"format\":{}}   '\n");
    EXPECT_TRUE(run_ffprobe("x.mp4").ok());
    use("exit 1\n");
    EXPECT_EQ(error_text(run_ffprobe("x.mp4").error()), "ffprobe failed: ");
    use("printf ' no such file \\n' >&2; exit 1\n");
    // The program's error output is passed on untrimmed, with its leading blank and its newline.
    EXPECT_EQ(error_text(run_ffprobe("x.mp4").error()), "ffprobe failed:  no such file \n");
    env.set("VORN_FFPROBE", (dir / "missing").string());
    // A prober that can't be started is reported in the same form as one that failed, with the
    // system's error in place of the program's text.
    EXPECT_EQ(error_text(run_ffprobe("x.mp4").error()),
              "ffprobe failed: spawn: No such file or directory (os error 2)");
}

TEST_F(FakeProbe, ArgumentsAndProgramChoice) {
    // The script writes its arguments one per line to a file beside itself, then prints an empty
    // object so that the run still parses as a success.
    use("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"; echo '{}'\n");
    // The "file:" prefix seen in the recorded arguments keeps a leading dash from being taken as
    // an option.
    ASSERT_TRUE(run_ffprobe("-x.mp4").ok());
    // Its decoders are bounded by the video line (a photo's by the photo line).
    EXPECT_EQ(vorn::test::slurp(dir / "args"),
              "-v\nerror\n-max_pixels\n67108864\n-print_format\njson\n-show_entries\n"
              "format=format_name,duration,start_time:stream=codec_type,codec_name,width,height,avg_frame_rate,"
              "sample_aspect_ratio,field_order:stream_tags=rotate:stream_disposition=attached_pic:"
              "stream_side_data=rotation\nfile:-x.mp4\n");
    ASSERT_TRUE(run_ffprobe("-x.jpg").ok());
    EXPECT_NE(vorn::test::slurp(dir / "args").find("-max_pixels\n200000000\n"), std::string::npos);
    // Blanks only: ignored, and ffprobe from PATH answers (here it fails on a missing file).
    env.set("VORN_FFPROBE", "  ");
    auto r = run_ffprobe(dir / "none.mp4");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, MediaError::Kind::ProbeFailed);
    EXPECT_NE(r.error().message.find("No such file"), std::string::npos);
    // A value with blanks around it is used as it stands.
    env.set("VORN_FFPROBE", " " + (dir / "ffprobe").string());
    // The leading blank makes this a relative path that does not exist, so starting it fails; had
    // it been trimmed, the script would have run.
    EXPECT_NE(error_text(run_ffprobe("x.mp4").error()).find("spawn: "), std::string::npos);
}

// ffprobe itself runs under the probers' address-space limit, so a file that drives its decoder
// to allocate without bound fails that allocation instead of taking the machine's memory.
TEST_F(FakeProbe, RunsUnderTheAddressSpaceLimit) {
    // The shell reports the limit it inherited, which shows that the limit was set before the
    // program started.
    use("ulimit -v > \"$(dirname \"$0\")/limit\"; echo '{}'\n");
    ASSERT_TRUE(run_ffprobe("x.mp4").ok());
    // ulimit -v counts in units of 1024 bytes, hence the division.
    EXPECT_EQ(vorn::test::slurp(dir / "limit"), std::to_string(kProbeAddressSpace / 1024) + "\n");
}

TEST_F(FakeProbe, AHangingProbeIsKilledAtItsDeadline) {
    // Ignoring SIGTERM, as ffmpeg does while blocked opening a FIFO.
    use("trap '' TERM; exec sleep 60\n");
    // Short limits keep the test quick; the fixture's destructor puts the defaults back.
    set_child_limits({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    auto t0 = std::chrono::steady_clock::now();
    auto r = run_ffprobe("x.mp4");
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "ffprobe failed: ffprobe timed out after 300 ms");
    // The bound is loose enough for a busy machine, yet half of the script's 60 s sleep, so merely
    // waiting for the script to end would fail. An ignored SIGTERM stays ignored across exec, so
    // the sleep ignores it too and only a kill ends it early.
    EXPECT_LT(took, std::chrono::seconds(30));
}

// Runs the real prober on small clips, with size, length and audio chosen per file, to check that
// its actual output fits the reading rules.
TEST(RealProbe, GeneratedMedia) {
    vorn::test::TempDir d;
    auto land = mt::make_clip(d / "land.mp4", 64, 36, 2, true);
    auto port = mt::make_clip(d / "-port.mov", 36, 64, 2, false);
    auto brief = mt::make_clip(d / "brief.mkv", 64, 36, 0.3, false);
    auto m4a = mt::make_m4a(d / "song.m4a");

    auto a = media_probe(land.string());
    ASSERT_TRUE(a.ok()) << error_text(a.error());
    EXPECT_EQ(a->format, "mov,mp4,m4a,3gp,3g2,mj2");
    // The tolerance is one frame at 30 fps, since a container may round the length to a frame.
    EXPECT_NEAR(*a->duration_sec, 2.0, 1.0 / 30);
    EXPECT_EQ(a->width, 64u);
    EXPECT_EQ(a->height, 36u);
    EXPECT_DOUBLE_EQ(*a->fps, 30.0);
    EXPECT_EQ(a->v_codec, "h264");
    EXPECT_EQ(a->a_codec, "aac");

    // A name beginning with "-" is a file, not an option.
    auto b = media_probe(port.string());
    ASSERT_TRUE(b.ok()) << error_text(b.error());
    EXPECT_EQ(b->width, 36u);
    EXPECT_EQ(b->height, 64u);
    EXPECT_FALSE(b->a_codec);

    // Goes through run_ffprobe and the parser because the length in milliseconds is part of
    // ParsedProbe, not of the probe that media_probe returns.
    auto c = run_ffprobe(brief);
    ASSERT_TRUE(c.ok());
    auto pc = parse_probe_output(*c, "video");
    // One frame at 30 fps lasts 33.3 ms, so 34 allows the 300 ms clip to be a frame off.
    EXPECT_NEAR(static_cast<double>(pc.duration_ms), 300, 34);

    auto e = media_probe(m4a.string());
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->a_codec, "aac");
    EXPECT_FALSE(e->v_codec);
    EXPECT_FALSE(e->width);
}

TEST(RealProbe, StillsAndBrokenFiles) {
    vorn::test::TempDir d;
    for (const char* name : {"a.jpg", "a.png", "a.tiff"}) {
        auto p = mt::make_still(d / name);
        auto r = run_ffprobe(p);
        ASSERT_TRUE(r.ok()) << name;
        auto pp = parse_probe_output(*r, "photo");
        EXPECT_EQ(pp.duration_ms, 2500u) << name;
        EXPECT_EQ(pp.probe.width, 64u) << name;
        EXPECT_EQ(pp.probe.height, 48u) << name;
    }
    // ffmpeg here reads no HEIC, which is why import converts it.
    auto heic = mt::make_heic(d / "a.heic");
    EXPECT_FALSE(run_ffprobe(heic).ok());

    // An empty file is said to be one, whatever its kind.
    for (const char* name : {"empty.mp4", "empty.jpg", "empty.mp3"}) {
        vorn::test::spit(d / name, "");
        auto empty = media_probe((d / name).string());
        ASSERT_FALSE(empty.ok()) << name;
        EXPECT_EQ(empty.error().kind, MediaError::Kind::Empty) << name;
        EXPECT_EQ(error_text(empty.error()), "The file is empty") << name;
    }

    // This file has bytes, just no media, so it must come back as the prober's failure and not as
    // the empty-file error.
    vorn::test::spit(d / "corrupt.mp4", std::string(4096, 'x'));
    auto bad = run_ffprobe(d / "corrupt.mp4");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, MediaError::Kind::ProbeFailed);
    EXPECT_FALSE(bad.error().message.empty());

    // An mp4 with its index first, cut short, still reports the header's duration.
    auto full = mt::make_clip(d / "full.mp4", 64, 36, 2, false);
    // Copying the streams only rewraps them, and faststart moves the index ahead of the media
    // data, so cutting off the second half loses pictures but keeps the index.
    mt::ffmpeg({"-i", full.string(), "-c", "copy", "-movflags", "+faststart", (d / "fast.mp4").string()});
    std::string bytes = vorn::test::slurp(d / "fast.mp4");
    vorn::test::spit(d / "cut.mp4", bytes.substr(0, bytes.size() / 2));
    auto cut = media_probe((d / "cut.mp4").string());
    ASSERT_TRUE(cut.ok()) << error_text(cut.error());
    EXPECT_NEAR(*cut->duration_sec, 2.0, 1.0 / 30);
}

// A real listener on the loopback address shows whether a path that looks like a URL causes a
// connection.
TEST(RealProbe, PathsAreNeverReadAsProtocols) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname then fills in the port
    // that goes into the URL.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Once listening, the system completes connections by itself, so no accept call is needed for
    // an attempt to show up.
    ASSERT_EQ(::listen(s, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x.mp4";

    auto r = media_probe(url);
    ASSERT_FALSE(r.ok());
    // The whole URL was looked up as a file name.
    EXPECT_NE(r.error().message.find("No such file"), std::string::npos) << r.error().message;
    EXPECT_FALSE(media_probe("concat:a.mp4|b.mp4").ok());
    pollfd p{s, POLLIN, 0};
    // A listening socket turns readable when a connection is waiting, so 0, a timeout after 200
    // ms, means that none was made.
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "ffprobe connected to the listener";
    ::close(s);
}

// DV states no field order, yet is interlaced bottom field first by its format (PAL and NTSC);
// any other stream keeps what it states, and states nothing when it says nothing.
TEST(ParseProbe, DvIsBottomFieldFirst) {
    // The DV rule fills a gap only: it needs the dvvideo codec, a height of 576 or 480, and an
    // order that is missing or "unknown". A stated "tt" stands, and DV at 1080 lines gets nothing.
    struct Case {
        const char* codec;
        int height;
        const char* stated;  // null: no field order in the output
        std::optional<std::string> want;
    } cases[] = {
        {"dvvideo", 576, nullptr, "bb"},
        {"dvvideo", 480, nullptr, "bb"},
        {"dvvideo", 576, "unknown", "bb"},
        {"dvvideo", 576, "tt", "tt"},
        {"dvvideo", 1080, nullptr, std::nullopt},
        {"h264", 576, nullptr, std::nullopt},
        {"h264", 1080, "progressive", "progressive"},
    };
    for (const auto& c : cases) {
        json stream = {{"codec_type", "video"}, {"codec_name", c.codec}, {"width", 720}, {"height", c.height}};
        // A null leaves the member out altogether, which is a different input from the word
        // "unknown", though both must read as unstated.
        if (c.stated) stream["field_order"] = c.stated;
        // There is no format section here, so the field order has to come from the stream alone.
        auto parsed = parse_probe_output(json{{"streams", json::array({stream})}}, "video");
        EXPECT_EQ(parsed.probe.field_order, c.want) << c.codec << " " << c.height << " " << (c.stated ? c.stated : "-");
    }
}
