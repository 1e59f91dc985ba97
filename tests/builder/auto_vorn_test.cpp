// The automatic builder's rules and its two operations, with the clock, file times, catalog,
// import and music cache held still by a fake world.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <sstream>

#include "app/dispatcher.hpp"
#include "json/writer.hpp"
#include "builder/auto_vorn.hpp"
#include "render/plan/plan.hpp"
#include "render/presets.hpp"
#include "media/helpers.hpp"
#include "support/temp_dir.hpp"

using namespace vorn;
using namespace vorn::builder;
using audio_beds::AudioBed;
using project::FxClip;
using project::MediaPoolItem;
using project::Project;
using project::VideoClip;

namespace {

// Checks the rules of the builder one at a time, then the build and the rebuild as a whole, mostly
// without real files. FakeWorld holds the answers the builder gets, and its env() wraps them in
// callbacks that count and record the calls; a test fills the fields, runs the builder and then
// reads counters and log. The callbacks point back to the world, so it must outlive each env taken
// from it. The small makers that come first give items, beds, requests and projects with plain
// values, so that a test names only what it is about.
MediaPoolItem item(std::string id, std::string kind, std::uint64_t ms, std::string path = "",
                   std::string imported_at = "2026-01-01T00:00:00+00:00") {
    MediaPoolItem m;
    m.id = std::move(id);
    m.path = path.empty() ? "/media/" + m.id : std::move(path);
    m.kind = std::move(kind);
    m.duration_ms = ms;
    m.imported_at = std::move(imported_at);
    return m;
}

AudioBed bed(std::string id, std::uint64_t ms) {
    AudioBed b;
    b.id = std::move(id);
    b.name = "Bed " + b.id;
    b.duration_ms = ms;
    return b;
}

std::vector<std::string> ids(const std::vector<MediaPoolItem>& items) {
    std::vector<std::string> out;
    for (const auto& m : items) out.push_back(m.id);
    return out;
}
std::vector<std::string> ids(const std::vector<AudioBed>& beds) {
    std::vector<std::string> out;
    for (const auto& b : beds) out.push_back(b.id);
    return out;
}

// The world the builder sees: every call recorded.
struct FakeWorld {
    // What an import answers, good items and errors mixed, in this order; the paths asked for have
    // no influence.
    std::vector<AutoVornEnv::ImportOutcome> outcomes;
    std::vector<AudioBed> catalog;
    // Taken over by a refresh when set. Left unset, the refresh changes nothing, which plays one
    // that failed.
    std::optional<std::vector<AudioBed>> catalog_after_refresh;
    std::map<std::string, std::string> cached;  // bed id -> path; others fail
    // A path that isn't listed has no time, like a file that is gone.
    std::map<std::string, std::optional<u128>> times;
    std::ostringstream log;
    int imports = 0, catalog_reads = 0, refreshes = 0, uuids = 0;
    std::vector<std::string> cache_calls;
    std::string imported_beside;
    std::string now = "2026-12-16T10:00:00+00:00";

    // Builds the environment anew on each call, but all of them share this world, so counters run
    // on across several builds in one test. readable is left as AutoVornEnv makes it; the made-up
    // paths of these tests pass as readable then.
    AutoVornEnv env() {
        AutoVornEnv e;
        e.import_paths = [this](AppHandle&, const std::filesystem::path& p, const std::vector<std::string>&) {
            ++imports;
            imported_beside = p.string();
            return outcomes;
        };
        e.bed_catalog = [this] {
            ++catalog_reads;
            return catalog;
        };
        e.refresh_bed_catalog = [this] {
            ++refreshes;
            if (catalog_after_refresh) catalog = *catalog_after_refresh;
        };
        e.cache_bed = [this](AppHandle&, const std::string& id) -> Result<std::string> {
            // Recorded before the lookup, so a bed that can't be had shows in cache_calls as well.
            cache_calls.push_back(id);
            auto it = cached.find(id);
            if (it == cached.end()) return err("Backend error 404: gone");
            return it->second;
        };
        e.file_times = [this](const std::string& path) -> std::optional<u128> {
            auto it = times.find(path);
            return it == times.end() ? std::nullopt : it->second;
        };
        e.now = [this] { return now; };
        e.new_uuid = [this] {
            char buf[64];
            // The counter is the last digit of the first group: the first id begins with 00000001,
            // the second with 00000002. That shows in which order ids were asked for; the length
            // holds up to nine calls.
            std::snprintf(buf, sizeof buf, "0000000%d-aaaa-4bbb-8ccc-dddddddddddd", ++uuids);
            return std::string(buf);
        };
        e.log = &log;
        return e;
    }
};

// The name has blanks on both sides: the project keeps them as they are, while the title clip
// drops them.
AutoVornRequest request(std::vector<std::string> paths = {"/in/a.jpg"}, std::string project_path = "/out/p.vorn") {
    AutoVornRequest r;
    r.paths = std::move(paths);
    r.name = "  Ana & Ben  ";
    r.event_type = "wedding";
    r.event_date = "2024-06-01";
    r.principals = {"Ana", "Ben"};
    r.project_path = std::move(project_path);
    return r;
}

// The still length of 4000 ms differs from the default 2500, so a rebuild that put the settings
// back would be noticed.
Project existing_project() {
    Project p;
    p.id = "proj_x";
    p.name = "Garden";
    p.event = {"wedding", "2025-06-14", {"Ana"}};
    p.settings = project::default_project_settings();
    p.settings.still_duration_ms = 4000;
    p.settings.default_transition = "dip_to_black";
    p.exports = {{"e1", "youtube_1080p", "/out/film.mp4", "2026-01-02T00:00:00+00:00", 9000}};
    p.created_at = "2026-01-01T00:00:00+00:00";
    p.updated_at = "2026-01-01T00:00:00+00:00";
    return p;
}

FxClip fx(std::string kind, std::uint64_t start, std::string text = "t") {
    FxClip c;
    c.kind = std::move(kind);
    c.start_ms = start;
    c.duration_ms = 2000;
    c.payload.emplace().text = std::move(text);
    return c;
}

}  // namespace

// ------------------------------------------------------------------------------------------------

TEST(AutoVornRequestReader, ObjectAndPositionalForms) {
    // The last field is unknown to the reader and is passed over with all that is nested in it.
    // The venue and the bed override may be missing; the name may not, as the bad cases show.
    const nlohmann::json full = {{"paths", nlohmann::json::array({"/a.jpg"})},
                                 {"name", "N"},
                                 {"event_type", "other"},
                                 {"event_date", "2026-01-01"},
                                 {"principals", nlohmann::json::array()},
                                 {"project_path", "/p.vorn"},
                                 {"extra", {{"deep", 1}}}};
    auto r = read_auto_vorn_request_argument(full);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->paths, std::vector<std::string>{"/a.jpg"});
    EXPECT_FALSE(r->venue);
    EXPECT_FALSE(r->bed_id_override);

    // In the array form the place decides: paths, name, type, date, principals, bed override,
    // venue, project path. All eight must be there; seven and nine are refused in different words.
    // The blanks in the override come through untouched.
    auto pos = read_auto_vorn_request_argument(
        nlohmann::json::parse(R"([["/a.jpg"],"N","other","2026-01-01",["A"]," b1 ","Hall","/p.vorn"])"));
    ASSERT_TRUE(pos.ok()) << pos.error();
    EXPECT_EQ(pos->bed_id_override, " b1 ");
    EXPECT_EQ(pos->venue, "Hall");
    EXPECT_EQ(pos->project_path, "/p.vorn");

    nlohmann::json nameless = full;
    nameless.erase("name");
    const std::pair<nlohmann::json, std::string> bad[] = {
        {nameless, "missing field `name`"},
        {nlohmann::json::parse(R"({"paths":"/a.jpg"})"), "invalid type: string \"/a.jpg\", expected a sequence"},
        {nlohmann::json::parse(R"([["/a"],"N","t","d",[]])"),
         "invalid length 7, expected struct AutoVornRequest with 8 elements"},
        {nlohmann::json::parse(R"([["/a"],"N","t","d",[],null,null,"/p",1])"),
         "invalid length 9, expected fewer elements in array"},
        {nullptr, "invalid type: null, expected struct AutoVornRequest"},
        {"x", "invalid type: string \"x\", expected struct AutoVornRequest"},
    };
    for (const auto& [in, want] : bad) {
        auto e = read_auto_vorn_request_argument(in);
        ASSERT_FALSE(e.ok()) << in.dump();
        EXPECT_EQ(e.error(), want) << in.dump();
    }
    // A parsed JSON value keeps only one of two equal keys, so a duplicate can be seen only by
    // reading the text itself.
    auto dup = json::from_json<AutoVornRequest>(R"({"name":"a","name":"b"})");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().rfind("duplicate field `name`", 0), 0u) << dup.error();
}

TEST(AutoVornRequestReader, ArgumentErrorsComeBeforeAnyImport) {
    test::TempDir dir;
    // The file exists, so an import that started too early would find something to take in and
    // leave a media folder.
    test::spit(dir / "a.jpg", "not really");
    const std::string project = (dir / "p.vorn").string();
    NullAppHandle app;
    const std::pair<nlohmann::json, std::string> cases[] = {
        {nlohmann::json::object(),
         "invalid args `req` for command `auto_vorn_build_project`: command auto_vorn_build_project missing required "
         "key req"},
        {{{"req", nullptr}},
         "invalid args `req` for command `auto_vorn_build_project`: invalid type: null, expected struct "
         "AutoVornRequest"},
        {{{"req", "x"}},
         "invalid args `req` for command `auto_vorn_build_project`: invalid type: string \"x\", expected struct "
         "AutoVornRequest"},
        {{{"req", nlohmann::json::array({nlohmann::json::array({(dir / "a.jpg").string()}), "N", "t"})}},
         "invalid args `req` for command `auto_vorn_build_project`: invalid length 3, expected struct "
         "AutoVornRequest with 8 elements"},
        {{{"req",
           {{"paths", nlohmann::json::array({(dir / "a.jpg").string()})},
            {"event_type", "t"},
            {"event_date", "d"},
            {"principals", nlohmann::json::array()},
            {"project_path", project}}}},
         "invalid args `req` for command `auto_vorn_build_project`: missing field `name`"},
        {{{"project", "x"}},
         "invalid args `project` for command `auto_vorn_rebuild_timeline`: invalid type: string \"x\", expected "
         "struct Project"},
    };
    for (const auto& [payload, want] : cases) {
        // The key in the payload picks the command; a case with neither key goes to the build.
        std::string name = payload.contains("project") ? "auto_vorn_rebuild_timeline" : "auto_vorn_build_project";
        auto reply = app::invoke_dispatch(app::Request{name, payload, &app});
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->text, want);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "p.media"));
}

// ------------------------------------------------------------------------------------------------

TEST(AutoVornRules, MediaOrder) {
    // Time first, then imported_at, then path, byte by byte; unknown times last; stable otherwise.
    std::vector<MediaPoolItem> items = {
        item("unknown", "photo", 2500, "/a/0"),
        item("late", "photo", 2500, "/a/1"),
        item("same-b", "photo", 2500, "/a/b", "2026-01-01T00:00:02+00:00"),
        item("same-a-long", "photo", 2500, "/a/ab", "2026-01-01T00:00:01+00:00"),
        item("same-a", "photo", 2500, "/a/a", "2026-01-01T00:00:01+00:00"),
        item("early", "photo", 2500, "/a/9"),
        item("twin-1", "photo", 2500, "/a/t"),
        item("twin-2", "photo", 2500, "/a/t"),
        item("unknown-2", "photo", 2500, "/a/00"),
    };
    // Times are 128 bits wide; this one does not fit in 64 and must still come after 600.
    const u128 big = static_cast<u128>(std::uint64_t(-1)) * 4;  // beyond 64 bits
    // Three files share the time 500. The two imported a second earlier go first, and of these
    // /a/a comes before /a/ab, being its beginning. The twins are alike in time, import and path,
    // so they keep the order they came in.
    std::map<std::string, u128> t = {{"/a/1", big}, {"/a/b", 500}, {"/a/ab", 500},
                                     {"/a/a", 500}, {"/a/9", 100}, {"/a/t", 600}};
    FileTimes times = [&](const std::string& p) -> std::optional<u128> {
        auto it = t.find(p);
        return it == t.end() ? std::nullopt : std::optional<u128>(it->second);
    };
    EXPECT_EQ(ids(order_media(items, times)),
              (std::vector<std::string>{"early", "same-a", "same-a-long", "same-b", "twin-1", "twin-2", "late",
                                        "unknown", "unknown-2"}));
}

TEST(AutoVornRules, FileTimesFromTheFileSystem) {
    test::TempDir dir;
    auto touch = [&](const std::string& name, std::int64_t sec, long nsec) {
        test::spit(dir / name, "x");
        timespec ts[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
        return ::utimensat(AT_FDCWD, (dir / name).c_str(), ts, 0) == 0;
    };
    ASSERT_TRUE(touch("new", 1700000000, 123456789));
    // Seconds times 10^9 plus the rest: 1700000000123456789 ns.
    EXPECT_EQ(file_mtime_ns((dir / "new").string()), static_cast<u128>(1700000000) * 1000000000u + 123456789u);
    EXPECT_EQ(file_mtime_ns((dir / "missing").string()), std::nullopt);
    // A time before 1970 counts as no time at all. Where the file system won't take such a time
    // there is nothing to check.
    if (touch("old", -86400, 0)) {
        EXPECT_EQ(file_mtime_ns((dir / "old").string()), std::nullopt);
    }
    // Zero is a real time and must stay apart from no value, which sorts last.
    ASSERT_TRUE(touch("epoch", 0, 0));
    EXPECT_EQ(file_mtime_ns((dir / "epoch").string()), u128{0});
}

TEST(AutoVornRules, VideoClips) {
    // A video shorter than 500 ms is stretched to 500, one longer than 12000 is cut to 12000, and
    // 8000 stays. Everything whose kind is not exactly video, even Video with a capital or an
    // audio item, becomes a still of 2500 ms, so audio has to be taken out before this step.
    auto clips = make_video_clips({item("v300", "video", 300), item("v0", "video", 0), item("v8", "video", 8000),
                                   item("v20", "video", 20000), item("p", "photo", 2500), item("cap", "Video", 9000),
                                   item("odd", "sticker", 0), item("s", "audio", 60000)});
    struct Want {
        std::uint64_t out;
        std::optional<std::uint64_t> still;
    };
    const Want want[] = {{500, {}},    {500, {}},    {8000, {}},   {12000, {}},
                         {2500, 2500}, {2500, 2500}, {2500, 2500}, {2500, 2500}};
    ASSERT_EQ(clips.size(), std::size(want));
    for (std::size_t k = 0; k < clips.size(); ++k) {
        EXPECT_EQ(clips[k].in_ms, 0u) << k;
        EXPECT_EQ(clips[k].out_ms, want[k].out) << k;
        EXPECT_EQ(clips[k].still_duration_ms, want[k].still) << k;
        // The first clip has nothing before it to fade from.
        EXPECT_EQ(clips[k].transition_in, k == 0 ? std::nullopt : std::optional<std::string>("crossfade")) << k;
        EXPECT_FALSE(clips[k].filter || clips[k].mute_audio) << k;
    }
    EXPECT_EQ(clips[3].media_id, "v20");
}

TEST(AutoVornRules, EstimateIsTheRenderedLength) {
    auto photos = [](int n) {
        std::vector<MediaPoolItem> v;
        for (int i = 0; i < n; ++i) v.push_back(item("p" + std::to_string(i), "photo", 2500));
        return v;
    };
    struct Case {
        std::vector<MediaPoolItem> items;
        std::optional<std::uint64_t> want;  // none: only compared with the render
    };
    // Three photos: 7500 less two joins of 600 is 6300. Two videos of 500 can only overlap by 500,
    // so 500 is left. The four mixed clips: 9000 less 1800 is 7200. The cases without a number
    // have lengths that get raised or cut, or many joins.
    const Case cases[] = {
        {photos(3), 6300},
        {{item("a", "video", 500), item("b", "video", 500)}, 500},
        {{item("a", "video", 7000)}, 7000},
        {{item("a", "photo", 2500), item("b", "video", 2000), item("c", "photo", 2500), item("d", "video", 2000)},
         7200},
        {{}, 0},
        {{item("a", "video", 100), item("b", "video", 30000), item("c", "Video", 1)}, std::nullopt},
        {photos(9), std::nullopt},
        {photos(100), std::nullopt},
    };
    const auto preset = *render::find_preset("youtube_1080p");
    for (const auto& c : cases) {
        auto clips = make_video_clips(c.items);
        const auto est = estimate_timeline_ms(clips, c.items);
        if (c.want) {
            EXPECT_EQ(est, *c.want) << c.items.size() << " items";
        }
        if (c.items.empty()) continue;
        Project p;
        p.media_pool = c.items;
        p.timeline.video_track = clips;
        p.settings = project::default_project_settings();
        // The plan of the render is the measure: a bed is chosen by the estimate, so a gap between
        // the two would let the music end before the film or pick a longer bed than needed.
        auto passes = render::build_render_passes(p, preset, "/out/x.mp4", {}, "/out/.parts");
        ASSERT_TRUE(passes.ok()) << passes.error();
        EXPECT_EQ(est, passes->total_ms) << c.items.size() << " items";
    }
}

TEST(AutoVornRules, TitleClip) {
    // The whole text is compared, so the order of the fields counts as well as their values.
    const std::string tail =
        R"("position":"center","font_slug":"playfair-display","font_size":"xlarge","text_color":"white",)"
        R"("bg_color":"#0a0a0c","animation":"fade"}})";
    const std::string head = R"({"kind":"title","start_ms":0,"duration_ms":3000,"payload":{"text":)";
    struct Case {
        std::string name;
        std::optional<std::string> subtitle;
        std::string want;
    };
    // Blanks are trimmed on both sides, those outside ASCII too. A subtitle of nothing but blanks
    // is left out of the payload, while a blank name stays as an empty text.
    const Case cases[] = {
        {"  Ana & Ben \xE2\x80\x83", std::string(" Hall \n"), head + R"("Ana & Ben","subtitle":"Hall",)" + tail},
        {"Ana", std::string("\xC2\xA0 "), head + R"("Ana",)" + tail},
        {"   ", std::nullopt, head + R"("",)" + tail},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> sub;
        if (c.subtitle) sub = *c.subtitle;
        EXPECT_EQ(json::to_compact(make_title_clip(c.name, sub)), c.want);
    }
}

TEST(AutoVornRules, PartitionAndStartTitles) {
    // Only the exact word audio goes to the second list, so A with its capital stays with the
    // pictures. Both lists keep the order of the input.
    auto [visual,
          audio] = partition_media_by_audio({item("a1", "audio", 1), item("p", "photo", 2500), item("A", "Audio", 1),
                                             item("a2", "audio", 1), item("v", "video", 1)});
    EXPECT_EQ(ids(visual), (std::vector<std::string>{"p", "A", "v"}));
    EXPECT_EQ(ids(audio), (std::vector<std::string>{"a1", "a2"}));

    // Only a title at 0 is dropped, however many there are. A title at 5000, other kinds at 0 and
    // Title with a capital stay.
    auto kept = drop_start_title_clips({fx("title", 0, "old"), fx("title", 5000), fx("caption", 0), fx("Title", 0),
                                        fx("lower_third", 0), fx("title", 0, "older")});
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const auto& c : kept) got.emplace_back(c.kind, c.start_ms);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {"title", 5000}, {"caption", 0}, {"Title", 0}, {"lower_third", 0}}));
}

TEST(AutoVornRules, BedChoice) {
    const std::vector<AudioBed> abc = {bed("A", 90000), bed("B", 60000), bed("C", 60000)};
    const std::vector<AudioBed> twins = {bed("A", 120000), bed("B", 120000)};
    const std::vector<AudioBed> zeros = {bed("X", 0), bed("Y", 0), bed("Z", 5000)};
    const std::vector<AudioBed> all_zero = {bed("X", 0), bed("Y", 0)};
    struct Case {
        const std::vector<AudioBed>* beds;
        std::uint64_t target;
        std::string want;
    };
    // The shortest bed that covers the film wins, and of equals the first: at 60000 both B and C
    // fit and B is taken, at 60001 only A is long enough. If none covers it the longest is taken,
    // and of equals the last: twins at 200000 give B. Length 0 covers a film of 0, hence X there.
    const Case cases[] = {
        {&abc, 50000, "B"},  {&abc, 60000, "B"},    {&abc, 60001, "A"},  {&abc, 100000, "A"},
        {&abc, 0, "B"},      {&twins, 200000, "B"}, {&zeros, 0, "X"},    {&zeros, 1, "Z"},
        {&zeros, 9000, "Z"}, {&all_zero, 1, "Y"},   {&all_zero, 0, "X"},
    };
    for (const auto& c : cases) {
        FakeWorld w;
        w.catalog = *c.beds;
        auto got = choose_music_bed(c.target, w.env());
        ASSERT_TRUE(got) << c.target;
        EXPECT_EQ(got->id, c.want) << ids(*c.beds).front() << "… at " << c.target;
        EXPECT_EQ(w.refreshes, 0);
    }
    EXPECT_EQ(longest_bed(twins).id, "B");

    // An empty catalog is refreshed once and read again; a failed refresh is silent.
    FakeWorld refreshed;
    // Two reads and one refresh: the first read finds nothing, the refresh fills the catalog, the
    // second read finds the beds. There is no third try; if the catalog is still empty the answer
    // is simply none.
    refreshed.catalog_after_refresh = abc;
    EXPECT_EQ(choose_music_bed(50000, refreshed.env())->id, "B");
    EXPECT_EQ(refreshed.refreshes, 1);
    EXPECT_EQ(refreshed.catalog_reads, 2);
    FakeWorld none;
    EXPECT_FALSE(choose_music_bed(50000, none.env()));
    EXPECT_EQ(none.refreshes, 1);
    EXPECT_EQ(none.log.str(), "");
}

TEST(AutoVornRules, BedAsMediaItem) {
    NullAppHandle app;
    FakeWorld w;
    // The item takes its path from the cache and its length from the catalog; probe and size stay
    // null.
    w.cached = {{"b1", "/music/b1.3.m4a"}};
    auto got = cache_bed_as_media_item(app, bed("b1", 61000), w.env());
    ASSERT_TRUE(got);
    EXPECT_EQ(json::to_compact(*got),
              R"({"id":"00000001-aaaa-4bbb-8ccc-dddddddddddd","path":"/music/b1.3.m4a","kind":"audio",)"
              R"("duration_ms":61000,"width":null,"height":null,"probe":null,"proxy_path":null,"thumb_path":null,)"
              R"("imported_at":"2026-12-16T10:00:00+00:00"})");
    EXPECT_EQ(w.log.str(), "");

    // A bed that can't be had: the line on the log, and the user told through the notice event.
    mt::Recorder told;
    // The log names the bed by its id, while the notice leaves the id out and gives only the
    // reason. The result is empty rather than an error, so the caller can go on without music.
    EXPECT_FALSE(cache_bed_as_media_item(told, bed("b 2", 1000), w.env()));
    EXPECT_EQ(w.log.str(), "[auto_vorn] couldn't cache bed `b 2`: Backend error 404: gone\n");
    ASSERT_EQ(told.events.size(), 1u);
    EXPECT_EQ(told.events[0].first, "auto-vorn:notice");
    EXPECT_EQ(told.events[0].second,
              (nlohmann::json{{"message", "The film was built without music: Backend error 404: gone"}}));
}

// ------------------------------------------------------------------------------------------------

TEST(AutoVornBuild, RefusalsComeInOrderAndImportNothingTooEarly) {
    NullAppHandle app;
    struct Case {
        AutoVornRequest req;
        std::vector<AutoVornEnv::ImportOutcome> outcomes;
        std::string want;
        // How often the import was called: 0 shows that the refusal came before any file was
        // touched, 1 that it came after.
        int imports;
        std::string log;
    };
    std::vector<Case> cases;
    // Both the list and the save location are empty here; the list is complained about first.
    cases.push_back({request({}, "  "), {}, kNoPathsText, 0, ""});
    cases.push_back({request({"/in/a.jpg"}, " \t\xE3\x80\x80 "), {}, kNoProjectPathText, 0, ""});
    // The import finds nothing and reports nothing: the text is the one for unreadable files, but
    // the log stays empty.
    cases.push_back({request({"/nowhere"}), {}, kNothingReadableText, 1, ""});
    cases.push_back({request({"/in/a.txt", "/in/b.doc"}),
                     {err("unsupported file: /in/a.txt"), err("unsupported file: /in/b.doc")},
                     kNothingReadableText,
                     1,
                     "[auto_vorn] skipping unreadable file: unsupported file: /in/a.txt\n"
                     "[auto_vorn] skipping unreadable file: unsupported file: /in/b.doc\n"});
    // Audio alone makes no film.
    cases.push_back({request({"/in/song.m4a"}), {item("s", "audio", 5000)}, kNothingReadableText, 1, ""});
    for (auto& c : cases) {
        FakeWorld w;
        w.outcomes = c.outcomes;
        auto r = build_auto_vorn_project(app, c.req, w.env());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.want);
        EXPECT_EQ(w.imports, c.imports) << c.want;
        EXPECT_EQ(w.log.str(), c.log);
        EXPECT_TRUE(w.cache_calls.empty());
    }
}

// The bed the choice gives whatever the files bring is fetched and decoded while they are
// imported and probed; when the choice hangs on the film's length it waits for the import.
TEST(AutoVornBuild, TheBedIsFetchedBesideTheImportWhenTheChoiceIsKnown) {
    NullAppHandle app;
    struct Case {
        std::vector<AudioBed> catalog;
        // True when the choice does not hang on the length of the film. A single bed is chosen in
        // any case. With two, the photo of 2500 ms has to be known before the bed of 5000 can be
        // preferred to that of 60000.
        bool beside;
    } cases[] = {{{bed("only", 60000)}, true}, {{bed("short", 5000), bed("long", 60000)}, false}};
    for (const auto& c : cases) {
        FakeWorld w;
        w.outcomes = {item("ph1", "photo", 2500, "/p.media/ph1.jpg")};
        w.catalog = c.catalog;
        for (const auto& b : c.catalog) w.cached[b.id] = "/music/" + b.id + ".m4a";
        auto env = w.env();
        // Set by the fake download and awaited by the fake import, so the import can tell whether
        // the bed came in while it was running.
        std::promise<void> fetched;
        auto fetched_now = fetched.get_future();
        // The download and the import may run on two threads. The counter is atomic, and the two
        // fakes write to different fields of w.
        std::atomic<int> fetches{0};
        // The old callback is copied into the new one before env.cache_bed is overwritten; calling
        // through env instead would call itself without end.
        env.cache_bed = [&, cache = env.cache_bed](AppHandle& a, const std::string& id) {
            auto r = cache(a, id);
            // A promise can be fulfilled only once and a second time throws, so only the first
            // fetch does it.
            if (fetches++ == 0) fetched.set_value();
            return r;
        };
        bool during = false;
        // With the bed expected beside the import, the wait ends as soon as it is there. Otherwise
        // it waits 0 seconds and only asks whether a bed has come, which must not be so.
        env.import_paths = [&, import = env.import_paths](AppHandle& a, const std::filesystem::path& p,
                                                          const std::vector<std::string>& paths) {
            // Only a guard: a bed fetched beside the import is there long before.
            during = fetched_now.wait_for(std::chrono::seconds(c.beside ? 60 : 0)) == std::future_status::ready;
            return import(a, p, paths);
        };
        auto r = build_auto_vorn_project(app, request({"/in"}), env);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(during, c.beside) << c.catalog.size() << " bed(s)";
        // The bed fetched early is the one that is laid; it is not fetched a second time.
        EXPECT_EQ(fetches.load(), 1);
        ASSERT_EQ(r->timeline.music_track.size(), 1u);
        EXPECT_EQ(r->timeline.music_track[0].bed_id, c.beside ? "only" : "short");
    }
}

TEST(AutoVornBuild, StarterProject) {
    NullAppHandle app;
    FakeWorld w;
    w.outcomes = {err("unsupported file: /in/notes.txt"), item("vid", "video", 20000, "/p.media/vid.mp4"),
                  item("song", "audio", 180000, "/p.media/song.m4a"), item("ph1", "photo", 2500, "/p.media/ph1.jpg"),
                  item("ph2", "photo", 2500, "/p.media/ph2.jpg")};
    // The song is the oldest file of all and still comes after the pictures in the pool, so the
    // time order holds only among the pictures.
    w.times = {
        {"/p.media/vid.mp4", 300}, {"/p.media/song.m4a", 50}, {"/p.media/ph1.jpg", 200}, {"/p.media/ph2.jpg", 100}};
    // 2500 + 2500 + 12000 with two 600 ms joins: 15800. The 15000 bed would be 800 ms short.
    w.catalog = {bed("long", 90000), bed("short", 15000), bed("fits", 15800)};
    // Only the right bed can be had: any other choice would leave the film without music.
    w.cached = {{"fits", "/music/fits.1.m4a"}};
    auto req = request({"/in"}, "  /out/p.vorn ");
    auto r = build_auto_vorn_project(app, req, w.env());
    ASSERT_TRUE(r.ok()) << r.error();
    const Project& p = *r;

    // The blanks around the path are gone before the import sees it.
    EXPECT_EQ(w.imported_beside, "/out/p.vorn");
    EXPECT_EQ(w.log.str(), "[auto_vorn] skipping unreadable file: unsupported file: /in/notes.txt\n");
    EXPECT_EQ(w.cache_calls, std::vector<std::string>{"fits"});
    EXPECT_EQ(p.schema_version, 1u);
    // The second id, without its dashes: the bed's item asked for the first one before the project
    // got its own.
    EXPECT_EQ(p.id, "proj_00000002aaaa4bbb8cccdddddddddddd");
    EXPECT_EQ(p.name, "  Ana & Ben  ");
    EXPECT_EQ(p.event, (project::ProjectEvent{"wedding", "2024-06-01", {"Ana", "Ben"}}));
    EXPECT_EQ(p.created_at, w.now);
    EXPECT_EQ(p.updated_at, w.now);
    EXPECT_TRUE(p.exports.empty());

    // Pictures in time order, then the audio file (no clip), then the bed.
    ASSERT_EQ(ids(p.media_pool),
              (std::vector<std::string>{"ph2", "ph1", "vid", "song", "00000001-aaaa-4bbb-8ccc-dddddddddddd"}));
    EXPECT_EQ(p.media_pool.back().path, "/music/fits.1.m4a");
    ASSERT_EQ(p.timeline.video_track.size(), 3u);
    EXPECT_EQ(p.timeline.video_track[0].media_id, "ph2");
    EXPECT_EQ(p.timeline.video_track[2].out_ms, 12000u);
    EXPECT_EQ(json::to_compact(p.timeline.music_track),
              R"([{"bed_id":"fits","media_id":"00000001-aaaa-4bbb-8ccc-dddddddddddd","start_ms":0,"volume_db":0.0,)"
              R"("fade_in_ms":1000,"fade_out_ms":2000}])");
    EXPECT_TRUE(p.timeline.voiceover_track.empty());
    ASSERT_EQ(p.timeline.fx_track.size(), 1u);
    EXPECT_EQ(p.timeline.fx_track[0].payload->text, "Ana & Ben");
    EXPECT_EQ(p.timeline.fx_track[0].payload->subtitle, "2024-06-01");

    // The fade at the end is the only setting that a build changes from the defaults.
    auto settings = project::default_project_settings();
    settings.end_fade_ms = 2000;
    EXPECT_EQ(p.settings, settings);
    EXPECT_EQ(p.settings.still_duration_ms, 2500u);
}

TEST(AutoVornBuild, OverrideSubtitleAndMissingMusic) {
    NullAppHandle app;
    // The film is one photo of 2500 ms, so the ordinary choice is fits; tiny and huge can come in
    // only by the override.
    const std::vector<AudioBed> catalog = {bed("tiny", 1000), bed("fits", 5000), bed("huge", 900000)};
    struct Case {
        std::optional<std::string> override_id;
        std::optional<std::string> venue;
        std::string date;
        std::vector<AudioBed> catalog;
        std::optional<std::string> bed;  // the bed laid, none for no music
        std::optional<std::string> subtitle;
    };
    // An override is taken whatever its length, but only if its id matches exactly: with a blank
    // in front, or unknown, the ordinary choice stands in. The subtitle is the trimmed venue, else
    // the date, else nothing. The last bed is in the catalog but not in the cache list, so its
    // fetch fails and the project is built without music.
    const Case cases[] = {
        {"tiny", std::nullopt, "2024-06-01", catalog, "tiny", "2024-06-01"},
        {"huge", " Old Mill ", "2024-06-01", catalog, "huge", "Old Mill"},
        {" tiny", "   ", "2024-06-01", catalog, "fits", "2024-06-01"},
        {"nope", std::nullopt, "  ", catalog, "fits", std::nullopt},
        {"tiny", std::nullopt, "2024-06-01", {}, std::nullopt, "2024-06-01"},  // signed out
        {std::nullopt, std::nullopt, "2024-06-01", {bed("uncached", 9000)}, std::nullopt, "2024-06-01"},
    };
    for (const auto& c : cases) {
        FakeWorld w;
        w.outcomes = {item("ph", "photo", 2500)};
        w.catalog = c.catalog;
        w.cached = {{"tiny", "/m/tiny"}, {"fits", "/m/fits"}, {"huge", "/m/huge"}};
        auto req = request();
        req.bed_id_override = c.override_id;
        req.venue = c.venue;
        req.event_date = c.date;
        auto r = build_auto_vorn_project(app, req, w.env());
        ASSERT_TRUE(r.ok()) << r.error();
        if (c.bed) {
            ASSERT_EQ(r->timeline.music_track.size(), 1u);
            EXPECT_EQ(r->timeline.music_track[0].bed_id, c.bed);
            EXPECT_EQ(r->media_pool.size(), 2u);
            EXPECT_EQ(r->media_pool.back().path, "/m/" + *c.bed);
        } else {
            EXPECT_TRUE(r->timeline.music_track.empty());
            // No item for a bed stays behind in the pool when there is no music.
            EXPECT_EQ(ids(r->media_pool), std::vector<std::string>{"ph"});
        }
        EXPECT_EQ(r->timeline.fx_track.at(0).payload->subtitle, c.subtitle);
    }
}

// ------------------------------------------------------------------------------------------------

TEST(AutoVornRebuild, NeedsAPictureInThePool) {
    NullAppHandle app;
    for (const auto& pool :
         std::vector<std::vector<MediaPoolItem>>{{}, {item("s", "audio", 1), item("v", "audio", 2)}}) {
        FakeWorld w;
        // A bed is on offer, yet the catalog is not read: the pool is checked first.
        w.catalog = {bed("b", 1)};
        Project p = existing_project();
        p.media_pool = pool;
        p.timeline.video_track = {VideoClip{"s", 0, 1, {}, {}, {}, {}}};
        auto r = rebuild_auto_vorn_timeline(app, p, w.env());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kNoVisualMediaText);
        EXPECT_EQ(w.catalog_reads, 0);
    }
}

TEST(AutoVornRebuild, ReplacesTracksKeepsUserText) {
    NullAppHandle app;
    FakeWorld w;
    w.catalog = {bed("b1", 15000), bed("b2", 15800), bed("b3", 90000)};
    w.cached = {{"b1", "/music/b1"}, {"b2", "/music/b2"}, {"b3", "/music/b3"}};
    w.times = {{"/m/v.mp4", 10}, {"/m/p.jpg", 20}};
    w.now = "2026-12-16T11:00:00+00:00";

    Project p = existing_project();
    p.media_pool = {item("old-bed", "audio", 60000, "/music/old"), item("p", "photo", 2500, "/m/p.jpg"),
                    item("v", "video", 20000, "/m/v.mp4"), item("gone", "photo", 2500, "/m/gone.jpg"),
                    item("vo", "audio", 3000, "/m/vo.wav")};
    // A clip with everything set by hand: trim, filter, transition, still length and mute. None of
    // it survives, as the clip for p checked below shows.
    p.timeline.video_track = {VideoClip{"p", 100, 900, "noir", "slide_left", 4000, true}};
    p.timeline.music_track = {project::MusicClip{std::nullopt, "old-bed", 0, -3.0f, 500, 500}};
    p.timeline.voiceover_track = {project::VoiceoverClip{"vo", 0, 0, 3000, std::nullopt}};
    p.timeline.fx_track = {fx("title", 0, "Old title"), fx("title", 5000, "Chapter"), fx("caption", 0, "Hi")};
    p.media_pool[1].thumb_path = "/m/p.thumb.jpg";

    auto first = rebuild_auto_vorn_timeline(app, p, w.env());
    ASSERT_TRUE(first.ok()) << first.error();
    const Project& r = *first;
    // Oldest first, the vanished file last; no audio item survives; the new bed at the end.
    ASSERT_EQ(ids(r.media_pool), (std::vector<std::string>{"v", "p", "gone", "00000001-aaaa-4bbb-8ccc-dddddddddddd"}));
    EXPECT_EQ(r.media_pool[1], p.media_pool[1]);
    ASSERT_EQ(r.timeline.video_track.size(), 3u);
    // The 20000 ms of v are cut to 12000, and stills get 2500 even though the project's own still
    // length is 4000.
    EXPECT_EQ(r.timeline.video_track[0], (VideoClip{"v", 0, 12000, {}, {}, {}, {}}));
    EXPECT_EQ(r.timeline.video_track[1], (VideoClip{"p", 0, 2500, {}, "crossfade", 2500, {}}));
    // 12000 + 2500 + 2500 - 2 x 600 = 15800: a bed of 15000 would end before the film.
    EXPECT_EQ(w.cache_calls, std::vector<std::string>{"b2"});
    ASSERT_EQ(r.timeline.music_track.size(), 1u);
    EXPECT_EQ(r.timeline.music_track[0].bed_id, "b2");
    EXPECT_TRUE(r.timeline.voiceover_track.empty());
    std::vector<std::string> texts;
    for (const auto& c : r.timeline.fx_track)
        texts.push_back(c.kind + "@" + std::to_string(c.start_ms) + ":" + c.payload->text);
    // The new title stands in front. The old one at 0 is gone, while the one at 5000 and the
    // caption at 0 are the user's and stay.
    EXPECT_EQ(texts, (std::vector<std::string>{"title@0:Garden", "title@5000:Chapter", "caption@0:Hi"}));
    EXPECT_EQ(r.timeline.fx_track[0].payload->subtitle, "2025-06-14");

    EXPECT_EQ(r.settings.end_fade_ms, 2000u);
    EXPECT_EQ(r.settings.still_duration_ms, 4000u);
    EXPECT_EQ(r.settings.default_transition, "dip_to_black");
    EXPECT_EQ(r.id, p.id);
    EXPECT_EQ(r.created_at, p.created_at);
    EXPECT_EQ(r.exports, p.exports);
    EXPECT_EQ(r.updated_at, "2026-12-16T11:00:00+00:00");

    // Again: the automatic title is replaced, not doubled, and the bed is cached anew.
    auto again = rebuild_auto_vorn_timeline(app, r, w.env());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->timeline.fx_track.size(), 3u);
    // The bed's item is audio and is dropped with the rest, so a second rebuild fetches the bed
    // again and gives it a new id.
    EXPECT_EQ(w.cache_calls, (std::vector<std::string>{"b2", "b2"}));
    EXPECT_EQ(ids(again->media_pool),
              (std::vector<std::string>{"v", "p", "gone", "00000002-aaaa-4bbb-8ccc-dddddddddddd"}));

    // A blank event date gives a title without subtitle; no bed to be had leaves no music.
    Project blank = p;
    blank.event.date = " \t";
    // An empty world: no catalog, so no music, and no times.
    FakeWorld bare;
    auto r3 = rebuild_auto_vorn_timeline(app, blank, bare.env());
    ASSERT_TRUE(r3.ok());
    EXPECT_FALSE(r3->timeline.fx_track[0].payload->subtitle);
    EXPECT_TRUE(r3->timeline.music_track.empty());
    // No file times at all: imported_at ties too, so the paths decide.
    EXPECT_EQ(ids(r3->media_pool), (std::vector<std::string>{"gone", "p", "v"}));
}

// A pool item whose file is gone or unreadable stays in the pool but makes no clip; with nothing
// readable left the rebuild fails with its own text.
TEST(AutoVornRebuild, LeavesOutMissingAndUnreadableFiles) {
    NullAppHandle app;
    FakeWorld w;
    // The two files that can't be read have times as well, so the pool shows that reading plays no
    // part in the order.
    w.times = {{"/m/a.jpg", 10}, {"/m/gone.mp4", 20}, {"/m/b.jpg", 30}, {"/m/locked.jpg", 40}};
    Project p = existing_project();
    p.media_pool = {item("a", "photo", 2500, "/m/a.jpg"), item("gone", "video", 9000, "/m/gone.mp4"),
                    item("b", "photo", 2500, "/m/b.jpg"), item("locked", "photo", 2500, "/m/locked.jpg")};
    AutoVornEnv env = w.env();
    env.readable = [](const std::string& path) { return path == "/m/a.jpg" || path == "/m/b.jpg"; };
    auto r = rebuild_auto_vorn_timeline(app, p, env);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> clips;
    for (const auto& c : r->timeline.video_track) clips.push_back(c.media_id);
    EXPECT_EQ(clips, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(r->media_pool), (std::vector<std::string>{"a", "gone", "b", "locked"}));
    EXPECT_NE(w.log.str().find("left out 2 missing or unreadable items"), std::string::npos) << w.log.str();

    env.readable = [](const std::string&) { return false; };
    auto none = rebuild_auto_vorn_timeline(app, p, env);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), kNoReadableMediaText);
}

// Items whose probe found no picture (from before such files were refused at import) make no clip.
TEST(AutoVornRebuild, LeavesOutItemsWithNoPicture) {
    NullAppHandle app;
    FakeWorld w;
    auto probed = [](MediaPoolItem m, std::optional<std::uint32_t> wd, std::optional<std::uint32_t> ht) {
        m.probe.emplace();
        m.probe->width = wd;
        m.probe->height = ht;
        return m;
    };
    Project p = existing_project();
    // A size of 0 or none at all means no picture, and so the item gets no clip. still has a size
    // but a probed length of 0 and is left out too. live has no probed length, which is not the
    // same as 0, and stays. legacy has no probe at all, so nothing speaks against it and it stays
    // as well.
    p.media_pool = {probed(item("ok", "photo", 2500, "/m/ok.jpg"), 64, 48),
                    probed(item("zero", "photo", 2500, "/m/zero.jpg"), 0, 0),
                    probed(item("blank", "photo", 2500, "/m/blank.jpg"), std::nullopt, std::nullopt),
                    [&] {
                        auto m = probed(item("still", "video", 0, "/m/still.mp4"), 64, 48);
                        m.probe->duration_sec = 0.0;
                        return m;
                    }(),
                    probed(item("live", "video", 0, "/m/live.webm"), 64, 48),  // length unknown
                    item("legacy", "photo", 2500, "/m/legacy.jpg")};
    auto r = rebuild_auto_vorn_timeline(app, p, w.env());
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> clips;
    for (const auto& c : r->timeline.video_track) clips.push_back(c.media_id);
    std::sort(clips.begin(), clips.end());
    EXPECT_EQ(clips, (std::vector<std::string>{"legacy", "live", "ok"}));
    EXPECT_EQ(r->media_pool.size(), 6u);
}
