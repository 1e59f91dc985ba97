// The music cache against the fake backend: one download per bed version, whole files only,
// old versions removed, and every file kept inside the cache folder.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "audio_beds/music_cache.hpp"
#include "catalogs/catalog_env.hpp"
#include "support/raw_server.hpp"
#include "support/temp_dir.hpp"

using namespace vorn;
using vorn::test::FakeResponse;
using vorn::test::HttpRequest;
using vorn::test::slurp;
namespace fs = std::filesystem;

namespace {

// Follows a bed from its detail to a file on disk: ensure_cached asks for the detail, derives the
// file name from id, version and mime type, downloads into a ".part" file and answers the final
// path once the bytes have passed a decode check. The tests serve a detail and a file route
// separately, so either half can fail on its own, and then look at the folder, the request counts
// and the error text. Test audio has to come from this helper or be decodable in some other way,
// or the cache refuses it.
std::string audio_bytes(std::size_t n) { return vorn::test::wav_bytes(n); }

// Creates or overwrites a small file. The parent folder must already exist, since an ofstream does
// not make one.
void touch(const fs::path& p, const std::string& text = "old") { std::ofstream(p, std::ios::binary) << text; }

class MusicCache : public vorn::test::CatalogTest {
protected:
    // The base set-up has to run first: it creates root, which the cache path is built on, and it
    // clears VORN_MUSIC_CACHE, which would undo the setting made here.
    void SetUp() override {
        CatalogTest::SetUp();
        cache = root / "music cache";
        setenv("VORN_MUSIC_CACHE", cache.c_str(), 1);
    }

    // The detail of a bed; `url` defaults to a file route of the fake backend.
    void serve_detail(const std::string& path_id, const std::string& id, std::uint32_t version, const std::string& mime,
                      const std::string& url) {
        // path_id is what the request asks for and id is what the answer claims. They are separate
        // because the file name follows the answered id, which lets a test serve one that differs
        // from the request.
        backend.on("GET", "/audio-bed/" + path_id, [=](const HttpRequest&) {
            return FakeResponse{200, R"({"id":")" + id + R"(","name":"N","duration_ms":1000,"version":)" +
                                         std::to_string(version) + R"(,"size_bytes":1,"mime_type":")" + mime +
                                         R"(","download_url":")" + url + R"(","expires_at":"later"})"};
        });
    }
    void serve_file(const std::string& path, const std::string& bytes) {
        backend.on("GET", path, [=](const HttpRequest&) {
            return FakeResponse{200, bytes, {{"content-type", "audio/mpeg"}}};
        });
    }

    // Only a path at first; the folder appears when a download or the test itself creates it.
    fs::path cache;
};

}  // namespace

TEST_F(MusicCache, DownloadsOnceAndAnswersThePath) {
    sign_in("tok-5");
    const std::string bytes = audio_bytes(200'000);
    // The parameter after the semicolon must not disturb the choice of the file ending, which is
    // still mp3.
    serve_detail("b7", "b7", 3, "audio/mpeg; rate=44100", "/files/b7.mp3");
    serve_file("/files/b7.mp3", bytes);

    for (int i = 0; i < 2; ++i) {
        // The blanks around the id are trimmed before the request, so the route for "b7" answers.
        auto path = audio_beds::ensure_cached(app, " b7 ");
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, (cache / "b7.3.mp3").string());
    }
    EXPECT_EQ(slurp(cache / "b7.3.mp3"), bytes);
    EXPECT_FALSE(fs::exists(cache / "b7.3.mp3.part"));
    EXPECT_EQ(backend.count("/audio-bed/b7"), 2u);  // the detail is asked for on every call
    // Two calls but one download: the detail names version 3 each time, and b7.3.mp3 is already
    // there on the second.
    EXPECT_EQ(backend.count("/files/b7.mp3"), 1u);
    EXPECT_EQ(auth_of("/audio-bed/b7"), "Bearer tok-5");
    EXPECT_EQ(auth_of("/files/b7.mp3"), "");  // the audio itself is fetched without the token

    // Without the backend the detail can't be had, even though the file is cached.
    setenv("VORN_API_BASE", "http://127.0.0.1:1/api/v1", 1);
    auto offline = audio_beds::ensure_cached(app, "b7");
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error(), "Couldn't reach http://127.0.0.1:1/api/v1 — backend not reachable from this network.");
}

TEST_F(MusicCache, NewVersionRemovesOnlyThisBedsOtherFiles) {
    fs::create_directories(cache / "b7.1.wav");  // a folder of a cache name stays
    // Older versions go whatever their ending, and so does an unfinished download of one.
    const char* removed[] = {"b7.1.mp3", "b7.2.ogg", "b7.2.m4a.part"};
    // Near misses that the clean-up must leave alone: "b7.alt.1.mp3" is version 1 of a bed named
    // "b7.alt", "b70" is a different id, ".bak" follows a complete name, "notes" is no version,
    // and "01" has a leading zero that a written version number would not have.
    const char* kept[] = {"b7.alt.1.mp3", "b70.1.mp3", "b7.1.mp3.bak", "b7.notes", "other.3.mp3", "b7.01.mp3"};
    for (auto n : removed) touch(cache / n);
    for (auto n : kept) touch(cache / n);
    serve_detail("b7", "b7", 3, "audio/flac", "/files/b7");
    const std::string flac = audio_bytes(100);
    serve_file("/files/b7", flac);

    auto path = audio_beds::ensure_cached(app, "b7");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(slurp(cache / "b7.3.flac"), flac);
    for (auto n : removed) EXPECT_FALSE(fs::exists(cache / n)) << n;
    for (auto n : kept) EXPECT_TRUE(fs::exists(cache / n)) << n;
    EXPECT_TRUE(fs::is_directory(cache / "b7.1.wav"));
}

TEST_F(MusicCache, InterruptedDownloadIsResumedAndNeverTakenForAWholeFile) {
    const std::string bytes = audio_bytes(4000);
    std::atomic<int> calls{0};
    // Filled in by the server's handler and read by the test, hence the mutex around both.
    std::vector<std::string> ranges;
    std::mutex mu;
    vorn::test::RawServer files([&](vorn::test::Conn& c) {
        auto rq = c.read_request();
        if (!rq) return;
        const std::string* range = rq->header("range");
        {
            std::lock_guard lk(mu);
            ranges.push_back(range ? *range : "");
        }
        if (calls++ == 0) {
            // Announces the whole file, sends a quarter of it, and drops the connection.
            std::string head = vorn::test::http_response(200, "", {{"content-length", "4000"}}, false);
            // 1000 of the 4000 announced bytes arrive, so the client can tell that the body was
            // cut short.
            c.send(head + bytes.substr(0, 1000));
            return;
        }
        // Skips the 6 characters of "bytes=": from "bytes=1000-" it leaves "1000-", and stoul
        // stops at the dash with 1000. The reply then carries bytes 1000 to 3999 of 4000.
        auto from = static_cast<std::size_t>(std::stoul(range->substr(6)));
        c.send(vorn::test::http_response(206, bytes.substr(from),
                                         {{"content-range", "bytes " + std::to_string(from) + "-3999/4000"}}));
    });
    serve_detail("b9", "b9", 1, "audio/wav", files.url("/b9.wav"));
    const fs::path target = cache / "b9.1.wav";

    auto first = audio_beds::ensure_cached(app, "b9");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().rfind("I/O error: ", 0), 0u) << first.error();
    EXPECT_FALSE(fs::exists(target));
    // The quarter that arrived is kept under the ".part" name, and its size becomes the starting
    // point of the next request.
    EXPECT_EQ(fs::file_size(cache / "b9.1.wav.part"), 1000u);

    auto second = audio_beds::ensure_cached(app, "b9");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(slurp(target), bytes);
    EXPECT_FALSE(fs::exists(cache / "b9.1.wav.part"));
    std::lock_guard lk(mu);
    // The first request asks for the whole file; the second continues at the size of the partial
    // one.
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=1000-"}));
}

TEST_F(MusicCache, SameBedAtOnceIsDownloadedOnceAndWhole) {
    const std::string bytes = audio_bytes(300'000);
    serve_detail("b3", "b3", 1, "audio/mpeg", "/files/b3");
    backend.on("GET", "/files/b3", [&](const HttpRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // both calls meet here
        return FakeResponse{200, bytes};
    });
    // Starts out as errors, so a call that never stored its result fails the check. The vector
    // keeps its size from here on, and each thread writes only its own element.
    std::vector<Result<std::string>> got(3, err("not run"));
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&] { g = audio_beds::ensure_cached(app, "b3"); });
    for (auto& t : threads) t.join();
    for (auto& g : got) ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(slurp(cache / "b3.1.mp3"), bytes);
    // Three calls share one download; the ones that waited take the finished file.
    EXPECT_EQ(backend.count("/files/b3"), 1u);
}

TEST_F(MusicCache, PartialFileTheServerCannotContinueStartsOver) {
    fs::create_directories(cache);
    // Leftover bytes that are no part of the new file; their presence makes the first request
    // carry a range.
    touch(cache / "b5.1.ogg.part", "all of it");
    serve_detail("b5", "b5", 1, "audio/ogg", "/files/b5");
    const std::string fresh = audio_bytes(120);
    backend.on("GET", "/files/b5", [fresh](const HttpRequest& rq) {
        // Answers 416 to a request with a range and the whole file to one without, so success
        // depends on dropping the leftover and asking again.
        if (rq.header("range")) return FakeResponse{416, ""};
        return FakeResponse{200, fresh};
    });
    auto path = audio_beds::ensure_cached(app, "b5");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(slurp(cache / "b5.1.ogg"), fresh);
    // The refused range request and the full one that follows it.
    EXPECT_EQ(backend.count("/files/b5"), 2u);
}

TEST_F(MusicCache, IdsNeverLeaveTheCacheFolder) {
    // The request is for "x", but the answer claims an id that would climb out of the folder if it
    // were used as a path.
    serve_detail("x", "../../escape", 2, "audio/ogg", "/files/x");
    serve_file("/files/x", audio_bytes(64));
    auto path = audio_beds::ensure_cached(app, "x");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(fs::path(*path).parent_path(), cache);
    // Both slashes are encoded, so the dots are just characters in a single file name directly
    // under the cache folder.
    EXPECT_EQ(fs::path(*path).filename(), "..%2F..%2Fescape.2.ogg");
    EXPECT_FALSE(fs::exists(root / "escape.2.ogg"));

    serve_detail("y", "", 2, "audio/ogg", "/files/x");
    auto empty = audio_beds::ensure_cached(app, "y");
    ASSERT_FALSE(empty);
    // Still the one download from before: an answer with an empty id is refused before its file is
    // requested.
    EXPECT_EQ(backend.count("/files/x"), 1u);

    // The page's own id goes into the detail request encoded, never into a path.
    auto page = audio_beds::ensure_cached(app, "../y");
    ASSERT_FALSE(page);
    EXPECT_EQ(backend.count("/audio-bed/..%2Fy"), 1u);
}

TEST_F(MusicCache, FailuresAnswerTheirSentence) {
    // No route is registered for this download URL, so the detail succeeds and the file request
    // gets a 404.
    serve_detail("gone", "gone", 1, "audio/mpeg", "/files/missing");
    auto missing = audio_beds::ensure_cached(app, "gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Endpoint not found — the backend may not have this route deployed yet.");
    // is_empty throws when the folder does not exist, so this also shows that it was created and
    // that no partial file stayed behind.
    EXPECT_TRUE(fs::is_empty(cache));

    auto blank = audio_beds::ensure_cached(app, "   ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "bed_id is required");

    // No VORN_MUSIC_CACHE and no data folder to fall back on.
    unsetenv("VORN_MUSIC_CACHE");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    auto nowhere = audio_beds::ensure_cached(app, "gone");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), "Could not resolve music cache directory");
}

TEST_F(MusicCache, ABedThatDoesNotDecodeIsRefusedByNameAndNotKept) {
    // A page of text in place of the audio, a cut file whose header promises more, and a bed
    // the catalog gives no name: refused by name (or id), nothing left under a cache name.
    const std::string whole = audio_bytes(8000);
    // named is what the sentence has to quote: the bed's name in curly quotes, or its id when the
    // name is blank, as for d3.
    struct Case {
        std::string id, name, bytes, named;
    } cases[] = {
        {"d1", "Golden Hour", "<html>Service unavailable</html>", "\u201cGolden Hour\u201d"},
        {"d2", "Vows", "ID3\x04\0\0\0\0\0\x21" + std::string(300, '\x55'), "\u201cVows\u201d"},
        {"d3", " ", std::string("\xff\xfb\x90\x64") + std::string(900, '\x07'), "\u201cd3\u201d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        backend.on("GET", "/audio-bed/" + c.id, [=](const HttpRequest&) {
            return FakeResponse{200, R"({"id":")" + c.id + R"(","name":")" + c.name +
                                         R"(","duration_ms":1000,"version":1,"size_bytes":1,"mime_type":"audio/mpeg",)"
                                         R"("download_url":"/files/)" +
                                         c.id + R"(","expires_at":"later"})"};
        });
        serve_file("/files/" + c.id, c.bytes);
        auto got = audio_beds::ensure_cached(app, c.id);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().rfind("The music bed " + c.named + " is damaged and can't be played \u2014 ", 0), 0u)
            << got.error();
        // The error must not show the temporary file name.
        EXPECT_EQ(got.error().find(".part"), std::string::npos) << got.error();
        EXPECT_FALSE(fs::exists(cache / (c.id + ".1.mp3")));
        // A damaged partial file has to go as well, or the next call would try to continue it
        // instead of starting over.
        EXPECT_FALSE(fs::exists(cache / (c.id + ".1.mp3.part")));
        // Mended on the backend: the next call fetches it afresh and keeps it.
        serve_file("/files/" + c.id, whole);
        auto again = audio_beds::ensure_cached(app, c.id);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(slurp(*again), whole);
        // One download of the bad bytes and one of the good ones.
        EXPECT_EQ(backend.count("/files/" + c.id), 2u);
    }
}

// Whether the sign-in stopped a bed travels as a kind, from the detail and from the download.
TEST_F(MusicCache, AnExpiredSignInIsAKindOfFailure) {
    using Kind = audio_beds::BedError::Kind;
    // A 403 can mean an expired sign-in too; in this case the server's own text is passed on.
    backend.on("GET", "/audio-bed/locked", [](const HttpRequest&) {
        return FakeResponse{403, R"({"error":{"message":"Session expired"}})"};
    });
    serve_detail("late", "late", 1, "audio/mpeg", "/files/late");
    // Here the 401 comes from the audio download rather than the detail. It is the same kind of
    // failure, but the text is the fixed sign-in sentence, not the server's "Token expired".
    backend.on("GET", "/files/late", [](const HttpRequest&) {
        return FakeResponse{401, R"({"error":{"message":"Token expired"}})"};
    });
    serve_detail("gone", "gone", 1, "audio/mpeg", "/files/missing");
    const struct {
        const char* id;
        Kind kind;
        std::string text;
    } cases[] = {
        {"locked", Kind::SignInExpired, "Session expired"},
        {"late", Kind::SignInExpired, api::kSignInExpiredText},
        {"gone", Kind::Other, "Endpoint not found — the backend may not have this route deployed yet."},
        {"  ", Kind::Other, "bed_id is required"},
    };
    for (const auto& c : cases) {
        auto got = audio_beds::cache_bed(app, c.id);
        ASSERT_FALSE(got) << c.id;
        EXPECT_EQ(got.error().kind, c.kind) << c.id;
        EXPECT_EQ(got.error().text, c.text) << c.id;
        // ensure_cached must give the same text as cache_bed for the same failure; it only leaves
        // out the kind.
        EXPECT_EQ(audio_beds::ensure_cached(app, c.id).error(), c.text) << c.id;
    }
}
