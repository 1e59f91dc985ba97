// The pull into a project folder: the demo's paced placeholders, downloads from the loopback
// fake (two origins), resuming, naming, refusals before anything is written, and progress.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "bridge/fetch.hpp"
#include "bridge/names.hpp"
#include "bridge/pull.hpp"
#include "bridge_env.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"
#include "project/files.hpp"
#include "project/recent.hpp"
#include "render/helpers.hpp"
#include "render/render.hpp"
#include "support/raw_server.hpp"

using nlohmann::json;
using vorn::AppHandle;
using namespace vorn::bridge;
namespace project = vorn::project;
using vorn::test::FakeAsset;
using vorn::test::pattern;
using vorn::test::remote_asset;
namespace fs = std::filesystem;

namespace {

// Adds nothing to the fixture; it gives these tests their own suite name.
class Pull : public vorn::test::BridgeTest {};

// Counts direct entries, hidden ones included, so leftover working files show up. A folder that
// cannot be opened counts as 0, since the error code ends the loop at once.
std::size_t count_in(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

TEST(PullUnits, PacedBytesAndPlaceholder) {
    // Each row lists k × f / 6, rounded down, for k = 1 to 6. With f = 5 that is 0, 1, 2, 3, 4, 5.
    // The sixth step gives f itself, so an item ends on its full size.
    const std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> cases = {
        {1, {0, 0, 0, 0, 0, 1}},
        {5, {0, 1, 2, 3, 4, 5}},
        {12, {2, 4, 6, 8, 10, 12}},
        // k × f would pass 64 bits.
        {18446744073709551615ull,
         {3074457345618258602ull, 6148914691236517205ull, 9223372036854775807ull, 12297829382473034410ull,
          15372286728091293012ull, 18446744073709551615ull}},
    };
    // k counts from 1, the wanted list from 0.
    for (const auto& [f, want] : cases)
        for (std::uint64_t k = 1; k <= 6; ++k) EXPECT_EQ(paced_bytes(k, f), want[k - 1]) << f << " " << k;
    BridgeManifestAsset a{"i",          "video",   "c.mov",      1,           std::nullopt, std::nullopt,
                          std::nullopt, "sim://x", std::nullopt, std::nullopt};
    // The text holds the item's id, file name, url and kind, one to a line, and ends with a line
    // feed.
    EXPECT_EQ(placeholder_text(a),
              "# Vorn Bridge placeholder (demo)\n# asset_id=i\n# filename=c.mov\n# url=sim://x\n# kind=video\n");
}

TEST(PullUnits, Names) {
    // Spaces stay, outer ones too, and so do letters and digits beyond ASCII; & and ! become
    // underscores. Trimming is a separate step, seen in the file name checks further down.
    EXPECT_EQ(sanitize_bridge_name(" Ana & Ben! é日本9٣ "), " Ana _ Ben_ é日本9٣ ");
    // Dots are replaced here as well, unlike in single_component, which keeps them.
    EXPECT_EQ(sanitize_bridge_name("a/b\\c.d"), "a_b_c_d");
    // Both kinds of slash split the name. An empty last part, "." and ".." give nothing, so the
    // caller has to find another name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> finals = {
        {"a/b/IMG.JPG", "IMG.JPG"}, {"C:\\DCIM\\IMG.JPG", "IMG.JPG"}, {"", std::nullopt},
        {".", std::nullopt},        {"x/..", std::nullopt},           {"a/", std::nullopt}};
    for (const auto& [in, want] : finals) EXPECT_EQ(final_component(in), want) << in;
    // The number goes before the last extension. A leading dot does not start an extension, so
    // ".hidden" is numbered at its end.
    EXPECT_EQ(numbered_name("IMG_0001.JPG", 2), "IMG_0001 (2).JPG");
    EXPECT_EQ(numbered_name("README", 3), "README (3)");
    EXPECT_EQ(numbered_name(".hidden", 2), ".hidden (2)");
    // Long names lose the end of their stem, keep the extension, and never split a character.
    std::string longname;
    for (int i = 0; i < 200; ++i) longname += "é";
    // The second argument is the number of bytes to leave free: 255 − 29 = 226 at most. Less the
    // four of ".mov", 222 remain for é at two bytes each, so at most 111 of them.
    std::string cut = fit_name(longname + ".mov", 29);
    EXPECT_LE(cut.size() + 29, 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".mov");
    EXPECT_TRUE(cut.size() % 2 == 0);  // whole two-byte characters plus ".mov"
    // Separators become underscores while dots stay; the result is one path component and cannot
    // lead to a parent folder.
    EXPECT_EQ(single_component("../../.config/autostart"), ".._.._.config_autostart");
    EXPECT_EQ(single_component(".."), "_");
    // The explicit length keeps the NUL in the string; a plain literal would end after "a".
    EXPECT_EQ(single_component(std::string("a\0b", 3)), "a_b");
}

// Follows the demo from fetch to project file: the paced events, then the media on disk, then the
// timeline built from them. Names, lengths and counts come from the demo manifest, so a change
// there shows up here.
TEST_F(Pull, DemoGivesThePacedPlaceholderProject) {
    auto m = bridge_fetch_manifest(app, " demo ");
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(backend.requests().empty());  // nothing sent, no session needed
    const fs::path folder = dir / "Docs" / "Vorn Studio" / "Demo";
    auto r = pull(m.value(), folder, "Bridge import — demo");
    ASSERT_TRUE(r.ok()) << r.error().write_text();
    EXPECT_EQ(r->assets_downloaded, 4u);
    // 720 ms per item, 2880 in all, summed by the fixture's pause hook without sleeping.
    EXPECT_EQ(paused, std::chrono::milliseconds(4 * 720));

    auto events = app.events();
    // Six steps for each of the three assets and the bed, plus the closing event: 25.
    ASSERT_EQ(events.size(), 4u * 6 + 1);
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t s = 0; s < 6; ++s) {
            // Item k owns events 6k to 6k + 5. completed_assets stays at k even at its last step,
            // because the item is counted from the next event on.
            const json& e = events[k * 6 + s];
            EXPECT_EQ(e["completed_assets"], k);
            EXPECT_EQ(e["total_assets"], 4);
            EXPECT_EQ(e["done"], false);
        }
    // The sixth step reports the full size; the first reports a sixth of it, rounded down to
    // 4233333.
    EXPECT_EQ(events[5]["bytes_done"], 25400000);
    EXPECT_EQ(events[0]["bytes_done"], 25400000 / 6);
    // The closing record belongs to no item: its id is empty and its byte counts are 0. Comparing
    // the text also fixes the member order.
    EXPECT_EQ(
        app.lines().back(),
        R"({"event_id":"demo","asset_id":"","bytes_done":0,"bytes_total":0,"completed_assets":4,"total_assets":4,"done":true,"error":null})");

    // Each stand-in is real media of its kind and length.
    auto clip = rt::probe(folder / "media" / "ceremony_01.mov");
    ASSERT_TRUE(clip.stream("video") && clip.stream("audio"));
    EXPECT_NEAR(clip.duration("video"), 12.5, 0.1);
    auto photo = rt::probe(folder / "media" / "first_kiss.jpg");
    ASSERT_TRUE(photo.stream("video"));
    // mjpeg is FFmpeg's codec name for a JPEG still.
    EXPECT_EQ((*photo.stream("video"))["codec_name"], "mjpeg");
    auto bed = rt::probe(folder / "music" / "soft-romantic-180s.m4a");
    ASSERT_TRUE(bed.stream("audio") && !bed.stream("video"));
    EXPECT_NEAR(bed.duration("audio"), 180.0, 0.2);
    EXPECT_EQ(count_in(folder / "media"), 3u);  // no working files left

    // The file name is cleaned, the project's own name is not.
    EXPECT_EQ(fs::path(r->project_path).filename(), "Bridge import _ demo.vorn");
    // Reads the file back from disk, so the checks below cover what was written and not what the
    // pull held in memory.
    auto p = project::read_project_file(r->project_path);
    ASSERT_TRUE(p.ok()) << p.error().write_text();
    EXPECT_EQ(p->name, "Bridge import — demo");
    EXPECT_EQ(p->id, r->project_id);
    EXPECT_EQ(p->event.type, "wedding");
    EXPECT_EQ(p->event.couple_or_principals, (std::vector<std::string>{"Tomas", "Ilse"}));
    const auto& v = p->timeline.video_track;
    ASSERT_EQ(v.size(), 3u);
    // Clips run for their manifest length. The photo has none and gets 2500 ms.
    EXPECT_EQ(v[0].out_ms, 12500u);
    EXPECT_EQ(v[1].out_ms, 8200u);
    EXPECT_EQ(v[2].out_ms, 2500u);
    // The first clip has nothing before it to blend with and starts with a hard cut; the third
    // fades across from its neighbour.
    EXPECT_EQ(v[0].transition_in, "hard_cut");
    EXPECT_EQ(v[2].transition_in, "crossfade");
    EXPECT_EQ(v[0].filter, "none");
    // Assets come first in manifest order, then the bed, so index 3 is the music.
    ASSERT_EQ(p->media_pool.size(), 4u);
    EXPECT_EQ(p->media_pool[3].kind, "audio");
    EXPECT_EQ(p->media_pool[3].duration_ms, 180000u);
    ASSERT_EQ(p->timeline.music_track.size(), 1u);
    // The track refers to the pool by id, so the two must match or the music clip points at
    // nothing.
    EXPECT_EQ(p->timeline.music_track[0].media_id, p->media_pool[3].id);
    EXPECT_EQ(p->timeline.music_track[0].fade_in_ms, 1500u);
    const auto& fx = p->timeline.fx_track;
    // The title card comes before the text overlay.
    ASSERT_EQ(fx.size(), 2u);
    EXPECT_EQ(fx[0].kind, "title");
    EXPECT_EQ(fx[0].duration_ms, 4000u);
    EXPECT_EQ(fx[0].payload->text, "Demo Manifest");
    EXPECT_FALSE(fx[0].payload->subtitle);
    EXPECT_EQ(fx[0].payload->font_slug, "playfair-display");
    // The event's card as a whole: the strong card, no place or colours of its own (the
    // automatic builder's centred white card is another one).
    EXPECT_EQ(vorn::json::to_compact(fx[0]),
              R"({"kind":"title","start_ms":0,"duration_ms":4000,"payload":{"text":"Demo Manifest",)"
              R"("font_slug":"playfair-display","font_size":"xlarge","background":"strong","animation":"fade"}})");
    EXPECT_EQ(fx[1].kind, "caption");
    // The caption covers 1000 to 4000 ms, stored as a start and a duration.
    EXPECT_EQ(fx[1].start_ms, 1000u);
    EXPECT_EQ(fx[1].duration_ms, 3000u);
    EXPECT_EQ(fx[1].payload->text_color, "#ffffff");

    auto recent = project::recent_projects(app);
    ASSERT_FALSE(recent.empty());
    // A finished pull puts its project at the head of the recent list.
    EXPECT_EQ(recent[0].path, r->project_path);
}

TEST_F(Pull, TimelineRulesAndFileNames) {
    // Items used in place need only to be media files on this machine.
    for (auto n : {"p.jpg", "v.mp4", "short.wav", "bed1.m4a", "bed2.mp3"}) vorn::test::spit(dir / n, "x");
    auto m = vorn::test::empty_manifest();
    // Builds an item that is already on this disk: with local_path set, the pull uses that file in
    // place.
    auto local = [&](std::string id, std::string kind, std::string file, std::optional<std::uint64_t> ms) {
        BridgeManifestAsset a = remote_asset(id, file, "file://" + (dir / file).string(), 1, kind);
        a.duration_ms = ms;
        a.local_path = (dir / file).string();
        return a;
    };
    // One item for each case of length: a photo with one, a video without, and an audio asset just
    // under 30 seconds.
    m.assets = {local("p", "photo", "p.jpg", 12000), local("v", "video", "v.mp4", std::nullopt),
                local("s", "audio", "short.wav", 29999)};
    m.beds = {{"b1", "One", "file://x", 1, 30000, std::nullopt, std::nullopt, (dir / "bed1.m4a").string()},
              {"b2", "Two", "file://y", 1, 40000, std::nullopt, std::nullopt, (dir / "bed2.mp3").string()}};
    BridgeSettings s;
    s.title_card = BridgeTitleCard{"Mia\nthirty", std::nullopt, std::nullopt};
    // Starts at 5000 but ends at 1000. A plain unsigned subtraction would wrap to a huge length;
    // the duration has to come out as 0.
    s.text_overlays = {{"o", "late", 5000, 1000, "top", std::nullopt, "small", std::nullopt, "none", "none"}};
    m.settings = s;
    auto r = pull(m, dir / "out", "  Mia's party!  ");
    ASSERT_TRUE(r.ok()) << r.error().write_text();
    // Outer blanks are trimmed and the apostrophe and exclamation mark replaced for the file name
    // alone; the project keeps the name as typed.
    EXPECT_EQ(fs::path(r->project_path).filename(), "Mia_s party_.vorn");
    EXPECT_FALSE(fs::exists(dir / "out" / "media"));  // nothing was brought in
    // The music folder is made even when the beds are used in place, while media appears when
    // there is something to put in it.
    EXPECT_TRUE(fs::is_directory(dir / "out" / "music"));
    auto p = project::read_project_file(r->project_path);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->name, "  Mia's party!  ");
    std::vector<std::uint64_t> outs;
    for (const auto& c : p->timeline.video_track) outs.push_back(c.out_ms);
    // The photo gets 2500 ms although 12000 was given, the video without a length gets 0, and the
    // audio asset keeps its 29999 in the same track.
    EXPECT_EQ(outs, (std::vector<std::uint64_t>{2500, 0, 29999}));
    EXPECT_EQ(p->media_pool[0].path, (dir / "p.jpg").string());
    // Two beds in the manifest still make one music clip.
    EXPECT_EQ(p->timeline.music_track.size(), 1u);
    // The card text splits at the line feed: the first line is the title, the rest the subtitle.
    EXPECT_EQ(p->timeline.fx_track[0].payload->text, "Mia");
    EXPECT_EQ(p->timeline.fx_track[0].payload->subtitle, "thirty");
    EXPECT_EQ(p->timeline.fx_track[1].duration_ms, 0u);
    // One event per item used in place, counting up, then the final one.
    auto ev = app.events();
    // Three assets, two beds and the closing event.
    ASSERT_EQ(ev.size(), 6u);
    // An item used in place has no steps, so its one event already counts it: 1 for the first, 5
    // for the last.
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(ev[k]["completed_assets"], k + 1);

    // Title fronts: blank, trailing line feed.
    const std::vector<std::tuple<std::string, std::size_t, std::optional<std::string>>> fronts = {
        {" \t\n ", 0, std::nullopt}, {"Mia\n", 1, std::string()}, {"Mia", 1, std::nullopt}};
    int n = 0;
    // Blank text makes no title at all. A trailing line feed makes an empty subtitle, while text
    // without one leaves the subtitle null.
    for (const auto& [front, titles, subtitle] : fronts) {
        auto e = vorn::test::empty_manifest();
        e.settings = BridgeSettings{BridgeTitleCard{front, std::nullopt, std::nullopt}, {}};
        // Each round needs its own folder: the empty name gives ".vorn" each time, and a second
        // pull onto it would be refused.
        auto rr = pull(e, dir / ("t" + std::to_string(n++)), "");
        ASSERT_TRUE(rr.ok()) << rr.error().write_text();
        EXPECT_EQ(fs::path(rr->project_path).filename(), ".vorn");
        auto pp = project::read_project_file(rr->project_path);
        ASSERT_EQ(pp->timeline.fx_track.size(), titles);
        if (titles) {
            EXPECT_EQ(pp->timeline.fx_track[0].payload->subtitle, subtitle);
        }
    }
}

// With no items the pull still succeeds: it makes the project and the music folder, and sends just
// the closing event.
TEST_F(Pull, EmptyManifest) {
    auto r = pull(vorn::test::empty_manifest(), dir / "empty");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->assets_downloaded, 0u);
    EXPECT_TRUE(fs::is_directory(dir / "empty" / "music"));
    EXPECT_FALSE(fs::exists(dir / "empty" / "media"));
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0]["done"], true);
    EXPECT_EQ(app.events()[0]["total_assets"], 0);
}

TEST_F(Pull, DownloadsFromBothOriginsWithTheTokenKeptHome) {
    sign_in();
    // Sizes and seeds differ, so a body saved under the wrong name fails the comparison.
    const std::string photo = pattern(150000, 1), clip = pattern(70000, 2), song = pattern(9000, 3);
    auto m = vorn::test::empty_manifest();
    // The trailing true given to add_asset puts an item on the fake's second origin. The folder
    // part of DCIM/IMG_1.JPG is dropped on saving.
    m.assets = {remote_asset("a1", "DCIM/IMG_1.JPG", backend.add_asset("p1", {photo, true, true, true}), photo.size()),
                remote_asset("a2", "clip.mp4", backend.add_asset("c1", {clip}, true), clip.size(), "video")};
    m.beds = {
        {"bed/7", "Song", backend.add_asset("s1", {song}, true), song.size(), 60000, 2, std::nullopt, std::nullopt}};
    // Tokens run out during long pulls: the backend's 401 earns one refresh and resend.
    backend.expire_access_tokens();
    auto r = pull(m, dir / "ev");
    ASSERT_TRUE(r.ok()) << r.error().write_text();
    EXPECT_EQ(vorn::test::slurp(dir / "ev" / "media" / "IMG_1.JPG"), photo);
    EXPECT_EQ(vorn::test::slurp(dir / "ev" / "media" / "clip.mp4"), clip);
    // The name comes from the last part of the bed id "bed/7", not from its title.
    EXPECT_EQ(vorn::test::slurp(dir / "ev" / "music" / "7.m4a"), song);
    EXPECT_EQ(count_in(dir / "ev" / "media"), 2u);  // no partial files left

    bool backend_with_token = false;
    for (const auto& rq : backend.asset_requests()) {
        // The path prefix tells the backend's own origin from the second one.
        const bool home = rq.path.rfind("/api/v1/", 0) == 0;
        if (!home) {
            EXPECT_EQ(rq.header("authorization"), nullptr) << rq.target;
        }
        if (home && rq.header("authorization")) backend_with_token = true;
    }
    // The loop would also pass if no request carried a token; this shows that the backend did get
    // one.
    EXPECT_TRUE(backend_with_token);
    // The expired token is renewed once for the whole pull.
    EXPECT_EQ(backend.count("/auth/refresh"), 1u);

    // A redirect from the backend to another origin takes no token along.
    backend.clear_log();
    const std::string moved = backend.add_asset("moved", {clip}, true);
    // A handler on the backend itself, so the first request carries the token and the redirect
    // then leaves for the other origin.
    backend.on("GET", "/assets/redirected", [moved](const vorn::test::HttpRequest&) {
        return vorn::test::FakeResponse{302, "", {{"location", moved}}};
    });
    auto hop = vorn::test::empty_manifest();
    hop.assets = {remote_asset("r1", "hop.mp4", backend.base() + "/assets/redirected", clip.size(), "video")};
    ASSERT_TRUE(pull(hop, dir / "hop").ok());
    EXPECT_EQ(vorn::test::slurp(dir / "hop" / "media" / "hop.mp4"), clip);
    // Guards the [0] below against an empty list.
    ASSERT_FALSE(backend.requests_to("/assets/redirected").empty());
    EXPECT_NE(backend.requests_to("/assets/redirected")[0].header("authorization"), nullptr);
    for (const auto& rq : backend.asset_requests())
        if (rq.path.rfind("/signed/", 0) == 0) {
            EXPECT_EQ(rq.header("authorization"), nullptr);
        }

    auto loaded = project::project_load(app, r->project_path);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->media_pool[0].path, (dir / "ev" / "media" / "IMG_1.JPG").string());
    // Loading brings this project to the front again, ahead of the one pulled after it.
    EXPECT_EQ(project::recent_projects(app)[0].path, r->project_path);
    // The last event of each downloaded item reports it whole.
    for (const auto& [id, size] :
         std::vector<std::pair<std::string, std::size_t>>{{"a1", photo.size()}, {"a2", clip.size()}}) {
        // Keeps the last match. The redirect pull used the id r1, so its events do not mix in.
        json last;
        for (const auto& e : app.events())
            if (e["asset_id"] == id) last = e;
        EXPECT_EQ(last["bytes_done"], size);
        EXPECT_EQ(last["bytes_total"], size);
    }
}

// Three pulls into one folder: a failure that keeps the finished file, a repeat that fetches what
// is missing, and a refusal once a project exists.
TEST_F(Pull, FailedItemLeavesNoProjectAndRunsAgain) {
    const std::string one = pattern(5000, 4), two = pattern(6000, 5);
    auto m = vorn::test::empty_manifest();
    // No handler is set up for the second url, which gives the 404.
    m.assets = {remote_asset("a1", "one.jpg", backend.add_asset("one", {one}), one.size()),
                remote_asset("a2", "two.jpg", backend.base() + "/nothing/two.jpg", two.size())};
    auto r = pull(m, dir / "ev");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(
        r.error().write_text(),
        "“two.jpg” is no longer on the server — fetch the event again, or ask whoever shared it to upload it again "
        "(error 404)");
    EXPECT_EQ(vorn::test::slurp(dir / "ev" / "media" / "one.jpg"), one);
    EXPECT_EQ(count_in(dir / "ev"), 1u);  // media only: no music folder, no project file
    // A failed pull does not enter the recent list and sends no event marked done, so a page
    // cannot take it for finished.
    EXPECT_TRUE(project::recent_projects(app).empty());
    for (const auto& e : app.events()) EXPECT_EQ(e["done"], false);

    // The same pull again once the link works: the finished photo is not fetched again.
    m.assets[1].url = backend.add_asset("two", {two});
    // The log is not cleared between pulls, so later counts are compared with a mark taken here.
    const auto before = backend.asset_requests().size();
    auto again = pull(m, dir / "ev");
    ASSERT_TRUE(again.ok()) << again.error().write_text();
    // One request, for two.jpg; one.jpg is already there at its declared size.
    EXPECT_EQ(backend.asset_requests().size(), before + 1);
    EXPECT_EQ(vorn::test::slurp(dir / "ev" / "media" / "two.jpg"), two);
    EXPECT_EQ(count_in(dir / "ev" / "media"), 2u);

    // A third pull would rename a fresh project over the one the user has been editing.
    vorn::test::spit(again->project_path, "edited");
    const auto asked = backend.asset_requests().size();
    auto third = pull(m, dir / "ev");
    ASSERT_FALSE(third.ok());
    EXPECT_NE(third.error().write_text().find("A project already exists at"), std::string::npos);
    EXPECT_EQ(vorn::test::slurp(again->project_path), "edited");
    // The refusal comes before any download.
    EXPECT_EQ(backend.asset_requests().size(), asked);
}

// Both rounds send the same range request. They differ in the answer: a partial body is appended
// to the kept bytes, a full one has to replace them.
TEST_F(Pull, ResumesACutDownloadAndRestartsWhenTheRangeIsIgnored) {
    const std::string clip = pattern(700000, 6);
    for (bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "ranges" : "no ranges");
        const std::string name = ranges ? "r" : "n";
        auto m = vorn::test::empty_manifest();
        // The 300000 makes the fake break off after that many of the 700000 bytes.
        m.assets = {remote_asset("a1", "clip.mp4", backend.add_asset(name, {clip, ranges, true, false, 300000}),
                                 clip.size(), "video")};
        const fs::path folder = dir / name;
        auto first = pull(m, folder);
        ASSERT_FALSE(first.ok());
        // The user is told which file broke off and what to do; the transport's words follow.
        EXPECT_EQ(first.error().write_text().rfind(
                      "The download of “clip.mp4” broke off — run the import again to resume it (I/O error: ", 0),
                  0u)
            << first.error().write_text();
        // An unfinished download does not take the final name, so it cannot be mistaken for the
        // finished clip.
        EXPECT_FALSE(fs::exists(folder / "media" / "clip.mp4"));
        std::uintmax_t kept = 0;
        // Reads the partial file's size without relying on its name.
        for (const auto& e : fs::directory_iterator(folder / "media")) kept = fs::file_size(e.path());
        EXPECT_EQ(kept, 300000u);

        // Same name and same url, now without the cut, so the manifest can be used again
        // unchanged.
        backend.add_asset(name, {clip, ranges});
        auto second = pull(m, folder);
        ASSERT_TRUE(second.ok()) << second.error().write_text();
        // Appending a full body to the kept part would give 1000000 bytes; the comparison catches
        // that.
        EXPECT_EQ(vorn::test::slurp(folder / "media" / "clip.mp4"), clip);
        const auto rq = backend.asset_requests().back();
        ASSERT_NE(rq.header("range"), nullptr);
        // 300000 bytes are on disk, numbered 0 to 299999, so the next one wanted is 300000.
        EXPECT_EQ(*rq.header("range"), "bytes=300000-");
        EXPECT_EQ(count_in(folder / "media"), 1u);
    }
}

TEST_F(Pull, ShortBodiesAreNotWhole) {
    const std::string clip = pattern(100000, 7);
    auto m = vorn::test::empty_manifest();
    // No length announced and the connection ends early: only size_bytes can tell.
    m.assets = {remote_asset("a1", "c.mp4", backend.add_asset("c", {clip, true, false, false, 40000}), clip.size())};
    auto r = pull(m, dir / "ev");
    ASSERT_FALSE(r.ok());
    // A body without an announced length simply ends, so the count is checked against size_bytes:
    // 40000 is less than 100000.
    EXPECT_EQ(r.error().write_text(),
              "The download of “c.mp4” broke off after 40000 of 100000 bytes — run the import again to resume it");
    EXPECT_FALSE(fs::exists(dir / "ev" / "media" / "c.mp4"));
    backend.add_asset("c", {clip});
    // The broken-off pull made no project, so the same folder can be used again.
    ASSERT_TRUE(pull(m, dir / "ev").ok());
    EXPECT_EQ(vorn::test::slurp(dir / "ev" / "media" / "c.mp4"), clip);
}

// Names already taken in the folder are left alone, whoever took them, and an item moves on to the
// next free number.
TEST_F(Pull, ItemsGetNamesOfTheirOwn) {
    const fs::path media = dir / "ev" / "media";
    fs::create_directories(media);
    vorn::test::spit(media / "IMG_0001.JPG", "the user's own file");
    vorn::test::spit(dir / "outside.txt", "keep me");
    // A link under an item's name: writing through it would change a file outside the project
    // folder.
    fs::create_symlink(dir / "outside.txt", media / "first_kiss.jpg");
    // Equal sizes with different bytes, so a size match alone must not make two items share a
    // file.
    const std::string a = pattern(3000, 8), b = pattern(3000, 9);
    std::string longname(300, 'x');
    auto m = vorn::test::empty_manifest();
    // In order: a name the user has taken, the same name from another folder, a name with no
    // usable last part, one too long for the disk, and a demo item whose name is a link.
    m.assets = {remote_asset("p1", "IMG_0001.JPG", backend.add_asset("a", {a}), a.size()),
                remote_asset("p2", "phone2/IMG_0001.JPG", backend.add_asset("b", {b}), b.size()),
                remote_asset("id/..", "..", backend.add_asset("a2", {a}), a.size()),
                remote_asset("p4", longname + ".jpeg", backend.add_asset("a3", {a}), a.size()),
                remote_asset("p5", "first_kiss.jpg", "sim://demo/photo", 0)};
    auto r = pull(m, dir / "ev");
    ASSERT_TRUE(r.ok()) << r.error().write_text();
    EXPECT_EQ(vorn::test::slurp(media / "IMG_0001.JPG"), "the user's own file");
    // Number 2 goes to the first item because the plain name is the user's, and number 3 to the
    // second.
    EXPECT_EQ(vorn::test::slurp(media / "IMG_0001 (2).JPG"), a);
    EXPECT_EQ(vorn::test::slurp(media / "IMG_0001 (3).JPG"), b);  // same size, still its own
    // ".." is no file name, so the id stands in: the slash and both dots of "id/.." become
    // underscores.
    EXPECT_EQ(vorn::test::slurp(media / "id___"), a);
    EXPECT_EQ(vorn::test::slurp(dir / "outside.txt"), "keep me");
    // The link counts as a taken name, so the demo photo gets number 2.
    EXPECT_EQ(vorn::test::slurp(media / "first_kiss (2).jpg").substr(0, 2), "\xFF\xD8");  // a JPEG
    auto p = project::read_project_file(r->project_path);
    ASSERT_TRUE(p.ok());
    const std::string cut = fs::path(p->media_pool[3].path).filename();
    // The 305 bytes are cut to 226 or fewer, and the extension survives the cut.
    EXPECT_LE(cut.size(), 255u - 29);
    EXPECT_EQ(cut.substr(cut.size() - 5), ".jpeg");
    EXPECT_EQ(vorn::test::slurp(p->media_pool[3].path), a);
}

TEST_F(Pull, RefusalsBeforeAnythingIsWritten) {
    vorn::test::spit(dir / "id_rsa", "secret");
    vorn::test::spit(dir / "clip.mp4", "x");
    // Shared target of refused pulls; it must not exist at the end, whichever check refused them.
    const fs::path folder = dir / "never";
    // The declared url and name stay the same, so the local path alone decides how the item is
    // judged.
    auto with_local = [&](std::string path) {
        auto m = vorn::test::empty_manifest();
        auto a = remote_asset("a", "clip.mp4", "file://x", 1);
        a.local_path = path;
        m.assets = {a};
        return m;
    };
    // Manifest, project folder and a part of the expected text. The second row has a media
    // extension but a relative path, which is refused with the same words. The last two have a
    // usable item and fail on the folder.
    const std::vector<std::tuple<BridgeManifest, std::string, std::string>> cases = {
        {with_local((dir / "id_rsa").string()), folder.string(), "is not a photo, video or audio file"},
        {with_local("clip.mp4"), folder.string(), "is not a photo, video or audio file"},
        {with_local((dir / "gone.mp4").string()), folder.string(),
         "“gone.mp4” is gone since the scan (it was in “" + dir.path().string() +
             "”) — put it back, or scan the folder again."},
        {with_local((dir / "clip.mp4").string()), "", "Choose a folder for the project first."},
        {with_local((dir / "clip.mp4").string()), "rel/dir", "The project folder must be a full path"},
    };
    for (const auto& [m, where, text] : cases) {
        auto r = bridge_pull(app, {m, where, "x"}, options);
        ASSERT_FALSE(r.ok()) << where;
        EXPECT_NE(r.error().write_text().find(text), std::string::npos) << r.error().write_text();
    }
    auto nul = vorn::test::empty_manifest();
    // Length 6 keeps the NUL inside the name, between "a" and ".jpg".
    nul.assets = {remote_asset("a", std::string("a\0.jpg", 6), "sim://x", 1)};
    EXPECT_FALSE(pull(nul, folder).ok());
    auto long_name = pull(vorn::test::empty_manifest(), folder, std::string(250, 'n'));
    ASSERT_FALSE(long_name.ok());
    EXPECT_EQ(long_name.error().write_text().rfind("This name is too long for the disk — shorten it: “nnn", 0), 0u)
        << long_name.error().write_text();
    // Room is left for "<name>.thumbs" beside the project file: 248 bytes of name fit, 249 do not.
    EXPECT_TRUE(pull(vorn::test::empty_manifest(), dir / "fits", std::string(248, 'n')).ok());
    // 249 bytes and the seven of ".thumbs" make 256, one more than the 255 a name may have.
    EXPECT_FALSE(pull(vorn::test::empty_manifest(), dir / "fits2", std::string(249, 'n')).ok());
    EXPECT_FALSE(fs::exists(folder));

    // Not enough room: both sizes are named and nothing is fetched.
    auto big = vorn::test::empty_manifest();
    // The declared size counts for the room check, not the single byte the fake holds.
    big.assets = {remote_asset("a", "huge.mov", backend.add_asset("h", {"x"}), 5'000'000'000'000'000ull)};
    auto full = pull(big, dir / "full");
    ASSERT_FALSE(full.ok());
    // The margin is too small to show beside 5.0 PB, so both figures read the same. The free space
    // differs by machine, hence the prefix test.
    EXPECT_EQ(
        full.error().write_text().rfind(
            "Not enough free disk space for this event: it needs 5.0 PB (5.0 PB for its files and 33.6 MB kept free) "
            "but only ",
            0),
        0u)
        << full.error().write_text();
    EXPECT_TRUE(backend.asset_requests().empty());
}

TEST_F(Pull, OnePullPerFolder) {
    fs::create_directories(dir / "ev");
    int fd = ::open((dir / "ev").c_str(), O_RDONLY | O_DIRECTORY);
    // flock belongs to the open file description, so this lock also holds against a pull in the
    // same process that opens the folder itself.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto r = pull(vorn::test::empty_manifest(), dir / "ev");
    ::close(fd);
    // Checked after the close, so a failure here does not leave the folder locked.
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().write_text().find("Another import is already writing into"), std::string::npos);
    // Releasing the lock is enough; nothing left in the folder marks it as in use.
    EXPECT_TRUE(pull(vorn::test::empty_manifest(), dir / "ev").ok());
}

TEST_F(Pull, ManySmallAssetsStayInOrderWithFewEvents) {
    auto m = vorn::test::empty_manifest();
    std::vector<std::string> bodies;
    for (int i = 0; i < 300; ++i) {
        // Sizes run from 1000 to 1299 and seeds from 100 to 399, so a swapped pair of files is
        // noticed.
        bodies.push_back(pattern(1000 + i, 100 + i));
        const std::string name = "f" + std::to_string(i);
        m.assets.push_back(remote_asset(name, name + ".jpg", backend.add_asset(name, {bodies.back()}),
                                        bodies.back().size()));
    }
    const std::string big = pattern(4 << 20, 99);  // 64 chunks of 64 KiB
    m.assets.push_back(remote_asset("big", "big.mp4", backend.add_asset("big", {big}), big.size(), "video"));
    options.progress_interval = std::chrono::hours(1);  // only the first and the last chunk
    auto r = pull(m, dir / "many");
    ASSERT_TRUE(r.ok()) << r.error().write_text();
    auto p = project::read_project_file(r->project_path);
    ASSERT_TRUE(p.ok());
    for (int i = 0; i < 300; ++i) {
        // Pool order must follow the manifest, whatever order the downloads finish in.
        EXPECT_EQ(fs::path(p->media_pool[i].path).filename(), "f" + std::to_string(i) + ".jpg");
        EXPECT_EQ(vorn::test::slurp(p->media_pool[i].path), bodies[i]);
    }
    EXPECT_EQ(vorn::test::slurp(dir / "many" / "media" / "big.mp4"), big);
    std::uint64_t last = 0, finals = 0;
    std::map<std::string, int> per_item;
    for (const auto& e : app.events()) {
        // The count may stand still but must not drop from one event to the next.
        EXPECT_GE(e["completed_assets"].get<std::uint64_t>(), last);
        last = e["completed_assets"];
        // The closing event is counted too, under the empty id.
        per_item[e["asset_id"]]++;
        if (e["done"] == true) ++finals;
    }
    EXPECT_EQ(finals, 1u);
    // Many chunks arrive, but inside the one-hour interval just the first and the last are
    // reported.
    EXPECT_EQ(per_item["big"], 2);
    for (const auto& [id, n] : per_item) EXPECT_LE(n, 2) << id;
}

TEST_F(Pull, DownloadProgressIsTheBridgesOwnRecordPerChunk) {
    auto m = vorn::test::empty_manifest();
    m.event_id = "ev-1";
    const std::string big = pattern(200000, 7);
    m.assets.push_back(remote_asset("asset-7", "big.mp4", backend.add_asset("asset-7", {big}), big.size(), "video"));
    options.progress_interval = std::chrono::milliseconds(0);  // every chunk
    auto r = pull(m, dir / "prog");
    ASSERT_TRUE(r.ok()) << r.error().write_text();
    std::vector<std::string> chunks;
    // Picks this item's events by text, which also requires asset_id to stand directly before
    // bytes_done. The closing event is left out by its done flag.
    for (const auto& l : app.lines())
        if (l.find("\"asset_id\":\"asset-7\",\"bytes_done\"") != std::string::npos &&
            l.find("\"done\":false") != std::string::npos)
            chunks.push_back(l);
    // Two at least, so that growth from one event to the next is really compared.
    ASSERT_GE(chunks.size(), 2u);
    std::uint64_t prev = 0;
    for (const auto& l : chunks) {
        auto e = nlohmann::json::parse(l);
        EXPECT_EQ(e["bytes_total"], 200000u);
        // The item in progress is not yet counted, even at its last chunk.
        EXPECT_EQ(e["completed_assets"], 0u);
        EXPECT_EQ(e["total_assets"], 1u);
        EXPECT_TRUE(e["error"].is_null());
        // Strictly more each time: a repeated count or a start at 0 fails.
        EXPECT_GT(e["bytes_done"].get<std::uint64_t>(), prev);
        prev = e["bytes_done"];
    }
    // The members in the record's order.
    EXPECT_EQ(chunks.back(), R"({"event_id":"ev-1","asset_id":"asset-7","bytes_done":200000,"bytes_total":200000,)"
                             R"("completed_assets":0,"total_assets":1,"done":false,"error":null})");
}

TEST_F(Pull, FullDiskKeepsNoPartialFile) {
    // A real small file system; only where this test may mount one.
    const fs::path small = dir / "small";
    fs::create_directories(small);
    // Mounting needs root; elsewhere the test is skipped, not failed.
    if (::geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=4m tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // Unmounts when the test body ends, also after a failed ASSERT, and before the fixture removes
    // the temporary folder around it.
    struct Unmount {
        fs::path p;
        ~Unmount() { (void)std::system(("umount '" + p.string() + "'").c_str()); }
    } unmount{small};

    // Refused before any download when the package says it will not fit.
    auto m = vorn::test::empty_manifest();
    // 6 MiB against a disk of 4 MiB.
    const std::string clip = pattern(6 << 20, 11);
    // The package declares 25.4 MB whatever the fake holds; with the margin of 33.6 MB that makes
    // the 59.0 MB in the message.
    m.assets = {remote_asset("a1", "clip.mp4", backend.add_asset("big", {clip}), 25'400'000, "video")};
    auto refused = pull(m, small / "ev");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(
        refused.error().write_text().find("it needs 59.0 MB (25.4 MB for its files and 33.6 MB kept free) but only "),
        std::string::npos)
        << refused.error().write_text();
    EXPECT_TRUE(backend.asset_requests().empty());

    // A package that gives no size fills the disk: the partial file goes again.
    m.assets[0].size_bytes = 0;
    // Without this the margin alone would exceed the 4 MiB disk, and the pull would be refused
    // before the disk could fill.
    options.disk_margin = 0;
    auto r = pull(m, small / "ev");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().write_text(), "The disk that holds “" + (small / "ev" / "media").string() +
                                          "” is full — free some space and run the import again (I/O error: No space "
                                          "left on device (os error 28))");
    // Unlike a download that broke off, this one keeps no part to resume, which would go on taking
    // up the full disk.
    EXPECT_EQ(count_in(small / "ev" / "media"), 0u);
}

TEST_F(Pull, AFileWhereAFolderGoesFailsAtOnce) {
    // Every name under a file fails with "not a directory"; that is no free name, and no reason
    // to try the next number for ever.
    for (const std::string taken : {"music", "media"}) {
        SCOPED_TRACE(taken);
        const fs::path folder = dir / ("ev-" + taken);
        fs::create_directories(folder);
        vorn::test::spit(folder / taken, "a file, not a folder");
        auto m = vorn::test::empty_manifest();
        // One item for each of the two folders, so both are needed whichever name is taken.
        m.assets = {remote_asset("a1", "one.jpg", backend.add_asset("one", {"x"}), 1)};
        m.beds = {{"bd", "Bed", backend.add_asset("bd", {"y"}), 1, 60000, 1, std::nullopt, std::nullopt}};
        // steady_clock is not moved by changes of the system time.
        const auto t0 = std::chrono::steady_clock::now();
        auto r = pull(m, folder);
        ASSERT_FALSE(r.ok());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));  // a hang guard
        EXPECT_EQ(r.error().write_text(), "“" + taken + "” in “ev-" + taken +
                                              "” is a file, not a folder — move it away and run the import again (io: "
                                              "Not a directory (os error 20))");
        EXPECT_EQ(vorn::test::slurp(folder / taken), "a file, not a folder");
        // The failure comes before the other folder is made.
        EXPECT_FALSE(fs::exists(folder / (taken == "music" ? "media" : "music")));
    }
}

TEST_F(Pull, NoFileGrowsPastItsDeclaredSize) {
    // A body that never ends, and one that announces more than the package declares.
    vorn::test::RawServer srv([](vorn::test::Conn& c) {
        auto rq = c.read_request();
        if (!rq) return;
        if (rq->path == "/long") {
            // Announces 9000 bytes where the package says 5000, so the header alone shows the
            // excess.
            c.send("HTTP/1.1 200 OK\r\ncontent-length: 9000\r\nconnection: close\r\n\r\n");
            c.send(std::string(9000, 'L'));
            return;
        }
        if (!c.send("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\nconnection: close\r\n\r\n")) return;
        // A chunk's size is written in hex: 1000 is 4096 bytes. The second chunk brings the body
        // to 8192 and so past the declared 5000.
        const std::string chunk = "1000\r\n" + std::string(0x1000, 'E') + "\r\n";
        // Runs until sending fails, so it is the pull closing the connection that ends it.
        while (c.send(chunk)) {
        }
    });
    for (const std::string path : {"/endless", "/long"}) {
        SCOPED_TRACE(path);
        const fs::path folder = dir / path.substr(1);
        auto m = vorn::test::empty_manifest();
        // The declared size, 5000, is the limit for both paths.
        m.assets = {remote_asset("a1", "clip.mov", srv.url(path), 5000, "video")};
        const auto t0 = std::chrono::steady_clock::now();
        auto r = pull(m, folder);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));  // a hang guard
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().write_text(),
                  "The server of “clip.mov” sent more than the 5000 bytes its event package declares, so its "
                  "download was stopped and removed.");
        EXPECT_EQ(count_in(folder / "media"), 0u);  // neither the file nor its partial
        // The download fails before the music folder is made.
        EXPECT_FALSE(fs::exists(folder / "music"));
    }
    const std::string clip = pattern(8000, 12);
    auto m = vorn::test::empty_manifest();
    // The declared size itself is fine.
    m.assets = {remote_asset("a1", "c.mov", backend.add_asset("c5", {clip.substr(0, 5000)}), 5000, "video")};
    // Exactly 5000 of 5000 bytes: the limit itself is allowed.
    auto ok = pull(m, dir / "exact");
    ASSERT_TRUE(ok.ok()) << ok.error().write_text();
    EXPECT_EQ(vorn::test::slurp(dir / "exact" / "media" / "c.mov"), clip.substr(0, 5000));
}

// Shows that the demo's placeholders are media the renderer can read, from the fetched manifest to
// a finished film.
TEST_F(Pull, TheDemoProjectRenders) {
    auto m = bridge_fetch_manifest(app, "demo");
    ASSERT_TRUE(m.ok());
    auto r = pull(m.value(), dir / "demo", "Demo");
    ASSERT_TRUE(r.ok()) << r.error().write_text();
    auto p = project::read_project_file(r->project_path);
    ASSERT_TRUE(p.ok());
    // Registers the preset that render_start is asked for by name below.
    vorn::render::add_private_preset(rt::tiny_preset());
    rt::Recorder rec;
    const fs::path film = dir / "demo.mp4";
    auto id = vorn::render::render_start(rec, {p.value(), "test_tiny", film.string()});
    ASSERT_TRUE(id.ok()) << id.error();
    // The film is probed after the done event has come, when rendering no longer writes to it.
    auto done = rec.wait_done(id.value());
    ASSERT_TRUE(done["error"].is_null()) << done["error"];
    auto got = rt::probe(film);
    ASSERT_TRUE(got.stream("video") && got.stream("audio"));
    // The clips add up to 12.5 + 8.2 + 2.5 = 23.2 s, so 20 leaves room for what transitions take.
    EXPECT_GT(got.duration("video"), 20.0);
}

// A file's server that takes the request and sends nothing: while the pull waits, its progress
// says how long nothing has come; Cancel stops it at once (the stall limit is a minute here),
// and what the first file brought stays for the next pull.
TEST_F(Pull, AWaitThatTheUserCancelsStopsAtOnceAndSaysSo) {
    // Drops a stall limit set in the environment, which could end the wait before the cancel does.
    unsetenv("VORN_DOWNLOAD_STALL_SECONDS");
    const std::string first = pattern(3000, 1);
    // The first file is served whole; the other request is held for 120 s without an answer.
    vorn::test::RawServer srv([&](vorn::test::Conn& c) {
        auto rq = c.read_request();
        if (!rq) return;
        if (rq->path == "/one.jpg")
            c.send("HTTP/1.1 200 OK\r\ncontent-length: 3000\r\n\r\n" + first);
        else
            c.stall(std::chrono::seconds(120));
    });
    auto m = vorn::test::empty_manifest();
    m.assets = {remote_asset("a1", "one.jpg", srv.url("/one.jpg"), 3000),
                remote_asset("a2", "two.mov", srv.url("/two.mov"), 5000, "video")};
    // Filled on the worker thread and read after join(), which orders the two accesses, so it
    // needs no lock.
    std::optional<vorn::Result<BridgePullResult, BridgeError>> got;
    // The pull blocks until it is done, so it runs on its own thread while this one watches the
    // events.
    std::thread t([&] { got.emplace(pull(m, dir / "ev")); });
    // Cancelled once the page has heard that nothing is coming.
    bool heard = false;
    // Polls up to 6000 times at 10 ms, about a minute, so a missing event fails the test instead
    // of hanging it.
    for (int i = 0; i < 6000 && !heard; ++i) {
        for (const auto& e : app.events())
            if (e.contains("waiting_ms") && e["asset_id"] == "a2") heard = true;
        if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(heard);
    // Called even when nothing was heard, since join() would otherwise wait for the pull to end by
    // itself.
    bridge_cancel_pull();
    t.join();
    ASSERT_TRUE(got && !got->ok());
    // The message names the event, not the file that was being waited for.
    EXPECT_EQ(got->error().write_text(), "The import of “Mia turns 30” was stopped. What was downloaded stays in “" +
                                             (dir / "ev").string() + "”, and running the import again resumes it.");
    EXPECT_EQ(vorn::test::slurp(dir / "ev/media/one.jpg"), first);
    // The default name "Ana & Ben" with its ampersand replaced; a stopped pull writes no project
    // file.
    EXPECT_FALSE(fs::exists(dir / "ev/Ana _ Ben.vorn"));
    for (const auto& e : app.events()) {
        // Ordinary progress events lack waiting_ms and are passed over.
        if (!e.contains("waiting_ms")) continue;
        // A wait is reported once it has lasted a full second.
        EXPECT_GE(e["waiting_ms"].get<std::uint64_t>(), 1000u);
        EXPECT_EQ(e["bytes_total"], 5000u);  // the size the package declares, before any answer
        // one.jpg is complete; two.mov is the item waited for.
        EXPECT_EQ(e["completed_assets"], 1u);
        EXPECT_EQ(e["done"], false);
    }
    // A cancel with no pull running stops nothing that comes after it.
    app.clear();
    // Were the earlier cancel still pending, this pull would be stopped as well.
    auto again = pull(vorn::test::empty_manifest(), dir / "later");
    EXPECT_TRUE(again.ok()) << again.error().write_text();
}
