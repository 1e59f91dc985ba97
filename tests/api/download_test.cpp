/*
 * Runs download_to_file against a loopback file server and checks the result, the file on disk and
 * the headers that were sent. A test sets the server's reply, often leaves part of a file at the
 * target, downloads and compares. The size of what is already there decides the range asked for,
 * and the answer decides whether the new bytes are appended, replace the file or are refused. The
 * server address, the time-outs and the stall limit are process-wide, and the target folder is the
 * fixture's, so calls within one test build on what the last one left.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "api/download.hpp"
#include "support/raw_server.hpp"
#include "support/temp_dir.hpp"

using namespace vorn;
using namespace vorn::api;
using vorn::test::Conn;
using vorn::test::http_response;
using vorn::test::HttpRequest;
using vorn::test::RawServer;
using vorn::test::slurp;
namespace fs = std::filesystem;

namespace {

// The same letters on every run, arranged so that a piece put in the wrong place shows. i * 7
// alone would repeat every 26 bytes; i / 13 shifts the pattern, so i = 0, 13 and 26 give 'a', 'o'
// and 'c'.
std::string content(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

// Replaces what was there. The temporary stream closes at the end of its statement, so the full
// size is on disk before a download looks at it.
void write_all(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// Every (bytes_done, bytes_total) the download reports.
struct Bytes {
    std::mutex mu;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // The callback keeps a pointer to this object, which has to outlive the download it is given
    // to.
    ByteProgress report() {
        return [this](std::uint64_t done, std::uint64_t total) {
            std::lock_guard lk(mu);
            seen.emplace_back(done, total);
        };
    }
};

// A file server: `reply(request)` gives the bytes to send; every request is kept.
struct FileServer {
    std::mutex mu;
    std::vector<HttpRequest> seen;
    // Has to be set before the first request: calling an empty std::function throws.
    std::function<std::string(const HttpRequest&)> reply;
    std::function<void(Conn&)> after;  // e.g. a stall before closing
    // Last, so that it is built after and destroyed before the members its handler uses.
    RawServer server{[this](Conn& c) {
        auto rq = c.read_request();
        if (!rq) return;
        {
            std::lock_guard lk(mu);
            // Recorded before the reply goes out, so a client that has an answer finds its request
            // in the list.
            seen.push_back(*rq);
        }
        c.send(reply(*rq));
        // Runs after the reply with the connection still open; a stall here looks to the client
        // like a server gone silent.
        if (after) after(c);
    }};
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time in separate processes out
        // of each other's folder.
        dir = fs::temp_directory_path() / ("vorn-dl-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // The folders a and b are not created here; a download into an empty `dir` has to make
        // them.
        target = dir / "a" / "b" / "bed.mp3";
        setenv("VORN_API_BASE", srv.server.url("/api/v1").c_str(), 1);
        set_timeouts(Timeouts{});
    }
    void TearDown() override {
        unsetenv("VORN_API_BASE");
        set_timeouts(Timeouts{});
        fs::remove_all(dir);
    }
    Result<std::uint64_t, ApiError> get(const ByteProgress& p = {}) {
        return download_to_file("/files/bed.mp3", target, std::nullopt, p);
    }
    // Null when the request had no range header. The pointer leads into `seen`, so it is good only
    // until that list is cleared or grows.
    const std::string* range_asked(std::size_t i = 0) { return srv.seen.at(i).header("range"); }

    FileServer srv;
    fs::path dir, target;
    const std::string full = content(2000);
};

}  // namespace

TEST_F(DownloadTest, FreshFileCreatesParentsAndTakesTheWholeBody) {
    srv.reply = [&](const HttpRequest&) { return http_response(200, full); };
    auto r = get();
    ASSERT_TRUE(r.ok()) << api_error_message(r.error());
    EXPECT_EQ(r.value(), 2000u);
    EXPECT_EQ(slurp(target), full);
    EXPECT_EQ(range_asked(), nullptr);
    EXPECT_EQ(srv.seen[0].header("accept-encoding"), nullptr);  // byte counts are the file's own
    EXPECT_EQ(srv.seen[0].target, "/api/v1/files/bed.mp3");
}

TEST_F(DownloadTest, AnswersToAPartialFile) {
    // The file starts with the first 1000 of 2000 bytes. The result is the size the headers tell
    // of, not a count of bytes written: 1000 kept plus a length of 1000 gives 2000, while 1000
    // kept plus no length gives 1000, though the file ends up whole. A 200 or 204 means the kept
    // bytes are replaced, so a 200 gives 2000 and not 3000, and a 204 leaves an empty file.
    struct {
        const char* name;
        std::string response;
        std::uint64_t result;
        std::string file;
    } cases[] = {
        {"range honoured", http_response(206, full.substr(1000), {{"content-range", "bytes 1000-1999/2000"}}), 2000,
         full},
        {"range ignored", http_response(200, full), 2000, full},
        {"unknown total", http_response(206, full.substr(1000), {{"content-range", "bytes 1000-1999/*"}}), 2000, full},
        {"unknown total, no length",
         http_response(206, full.substr(1000), {{"content-range", "bytes 1000-1999/*"}}, false), 1000, full},
        {"no content", http_response(204, ""), 0, ""},
        {"whole file of unknown length", http_response(200, full, {}, false), 0, full},
    };
    for (const auto& c : cases) {
        // Each row needs its own partial file, since the row before has changed it.
        write_all(target, full.substr(0, 1000));
        // Makes index 0 in range_asked() this row's request.
        srv.seen.clear();
        srv.reply = [&](const HttpRequest&) { return c.response; };
        auto r = get();
        ASSERT_TRUE(r.ok()) << c.name << ": " << api_error_message(r.error());
        EXPECT_EQ(r.value(), c.result) << c.name;
        EXPECT_EQ(slurp(target), c.file) << c.name;
        ASSERT_NE(range_asked(), nullptr) << c.name;
        // 1000 bytes are offsets 0 to 999, so the size of the file is also the first offset still
        // needed.
        EXPECT_EQ(*range_asked(), "bytes=1000-") << c.name;
    }
}

TEST_F(DownloadTest, RefusalsLeaveTheFileAsItWas) {
    // The first row answers a request from offset 1000 with bytes from 0: appending them would
    // give 3000 bytes with the beginning twice. A 416 counts as an error here because, without a
    // total, nothing shows that the file is complete.
    struct {
        const char* name;
        std::string response;
        int variant;
    } cases[] = {
        {"a range that starts elsewhere", http_response(206, full, {{"content-range", "bytes 0-1999/2000"}}), 1},
        {"an error status", http_response(500, R"({"error":{"message":"storage offline"}})"), 2},
        {"416 without a total", http_response(416, ""), 2},
    };
    for (const auto& c : cases) {
        write_all(target, full.substr(0, 1000));
        srv.reply = [&](const HttpRequest&) { return c.response; };
        auto r = get();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(static_cast<int>(r.error().v.index()), c.variant) << c.name << ": " << api_error_message(r.error());
        if (auto io = std::get_if<IoFailure>(&r.error().v)) {
            // The answer was refused, the connection did not break; `transfer` stands for the
            // latter only.
            EXPECT_FALSE(io->transfer) << c.name;
        }
        EXPECT_EQ(slurp(target), full.substr(0, 1000)) << c.name;
    }
    write_all(target, full.substr(0, 1000));
    srv.reply = [&](const HttpRequest&) { return http_response(500, R"({"error":{"message":"storage offline"}})"); };
    // The message inside the JSON error body ends up in the brackets.
    EXPECT_EQ(api_error_message(get().error()), "Server error 500 at 127.0.0.1:" + std::to_string(srv.server.port()) +
                                                    " — the server has a problem; try again in a while. (storage "
                                                    "offline)");
}

TEST_F(DownloadTest, AlreadyCompleteFileCountsAsDone) {
    write_all(target, full);
    // The range asked for starts at 2000, one past the last byte, so a server can only answer 416.
    // The total it names equals the size on disk, and that makes the download complete.
    srv.reply = [&](const HttpRequest&) { return http_response(416, "", {{"content-range", "bytes */2000"}}); };
    auto r = get();
    ASSERT_TRUE(r.ok()) << api_error_message(r.error());
    EXPECT_EQ(r.value(), 2000u);
    EXPECT_EQ(*range_asked(), "bytes=2000-");
    EXPECT_EQ(slurp(target), full);
}

TEST_F(DownloadTest, ACutConnectionKeepsItsBytesAndTheNextCallResumes) {
    const std::string big = content(300000);
    // One reply serves both calls: the first finds no file and asks without a range, the second
    // asks from 200000 and gets the remaining 100,000 bytes.
    srv.reply = [&](const HttpRequest& rq) {
        if (!rq.header("range"))  // announce it all, send 200,000 bytes, then hang up
            return "HTTP/1.1 200 OK\r\ncontent-length: 300000\r\n\r\n" + big.substr(0, 200000);
        return http_response(206, big.substr(200000), {{"content-range", "bytes 200000-299999/300000"}});
    };
    auto r = get();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(std::holds_alternative<IoFailure>(r.error().v)) << api_error_message(r.error());
    // Told apart from a failure of the file itself, so the pull can say the download broke off.
    EXPECT_TRUE(std::get<IoFailure>(r.error().v).transfer);
    // All that arrived before the cut has to be on disk, or the second call would ask from another
    // offset.
    EXPECT_EQ(fs::file_size(target), 200000u);
    r = get();
    ASSERT_TRUE(r.ok()) << api_error_message(r.error());
    EXPECT_EQ(*range_asked(1), "bytes=200000-");
    EXPECT_EQ(slurp(target), big);
}

TEST_F(DownloadTest, AFileThatCannotBeWrittenIsNotATransferFailure) {
    // The target's folder is a file: the body arrives, the file cannot be opened.
    fs::create_directories(dir);
    // A plain file stands where the target's folder should be, so creating the folder or opening
    // the target fails with ENOTDIR, which is 20 on Linux.
    write_all(dir / "blocked", "a file");
    srv.reply = [&](const HttpRequest&) { return http_response(200, full); };
    auto r = download_to_file("/files/f.bin", dir / "blocked" / "f.bin", std::nullopt, {});
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(std::holds_alternative<IoFailure>(r.error().v)) << api_error_message(r.error());
    EXPECT_FALSE(std::get<IoFailure>(r.error().v).transfer);
    EXPECT_EQ(api_error_message(r.error()), "I/O error: Not a directory (os error 20)");
}

TEST_F(DownloadTest, AStalledBodyFailsAfterTheReadTimeOut) {
    // The silence lasts 30 s, so the 800 ms limit is what ends the call; 110 is ETIMEDOUT on
    // Linux.
    set_timeouts(Timeouts{std::chrono::milliseconds(800), std::chrono::milliseconds(800)});
    srv.reply = [&](const HttpRequest&) {
        return "HTTP/1.1 200 OK\r\ncontent-length: 2000\r\n\r\n" + full.substr(0, 500);
    };
    srv.after = [](Conn& c) { c.stall(std::chrono::seconds(30)); };
    auto r = get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(api_error_message(r.error()), "I/O error: Connection timed out (os error 110)");
    // The 500 bytes that came before the silence stay for a later resume.
    EXPECT_EQ(fs::file_size(target), 500u);
}

// A server that keeps the connection open and sends nothing, before its answer or midway through
// the body: the download stops once nothing came for the stall limit (shortened here), says the
// server stopped sending, keeps what came, and is told meanwhile how long nothing has come.
TEST_F(DownloadTest, NothingArrivingForTheStallLimitStopsTheDownload) {
    // Read as whole seconds. The server's silence of 120 s is far longer, so the limit and not the
    // server ends the call.
    setenv("VORN_DOWNLOAD_STALL_SECONDS", "2", 1);
    EXPECT_EQ(download_stall_limit(), std::chrono::seconds(2));
    struct Row {
        const char* name;
        std::string sent;  // before the silence
        // Decides the kind of error: after the head it is an IoFailure marked stalled and the file
        // keeps its 500 bytes; before it, an HttpFailure, and the target is not even created.
        bool head;         // the answer's head came
    } rows[] = {{"no byte at all", "", false},
                {"the body stops", "HTTP/1.1 200 OK\r\ncontent-length: 2000\r\n\r\n" + full.substr(0, 500), true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // With no file there the whole body is asked for, so the 500 bytes counted below are all
        // from this row.
        fs::remove_all(dir);
        srv.reply = [&](const HttpRequest&) { return row.sent; };
        srv.after = [](Conn& c) { c.stall(std::chrono::seconds(120)); };
        std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>> waits;
        auto r = download_to_file("/files/bed.mp3", target, std::nullopt, {}, std::nullopt,
                                  [&](std::uint64_t done, std::uint64_t, std::chrono::milliseconds waited) {
                                      waits.emplace_back(done, waited);
                                  });
        ASSERT_FALSE(r.ok());
        if (row.head) {
            ASSERT_TRUE(std::holds_alternative<IoFailure>(r.error().v)) << api_error_message(r.error());
            EXPECT_TRUE(std::get<IoFailure>(r.error().v).stalled);
            EXPECT_EQ(api_error_message(r.error()),
                      "The server stopped sending — nothing arrived for 2 seconds; try again in a while.");
            EXPECT_EQ(fs::file_size(target), 500u);
        } else {
            ASSERT_TRUE(std::holds_alternative<HttpFailure>(r.error().v)) << api_error_message(r.error());
            EXPECT_EQ(std::get<HttpFailure>(r.error().v).kind, HttpFailure::Kind::Stalled);
            EXPECT_EQ(api_error_message(r.error()), "The server at 127.0.0.1:" + std::to_string(srv.server.port()) +
                                                        " stopped sending — nothing arrived for 2 seconds; try "
                                                        "again in a while.");
            EXPECT_FALSE(fs::exists(target));
        }
        ASSERT_FALSE(waits.empty());
        // The last report carries the bytes that had come by then, and a wait of at least 1 s out
        // of the 2 s allowed, so the caller hears of the silence before the download gives up.
        EXPECT_EQ(waits.back().first, row.head ? 500u : 0u);
        EXPECT_GE(waits.back().second, std::chrono::seconds(1));
    }
    unsetenv("VORN_DOWNLOAD_STALL_SECONDS");
    EXPECT_EQ(download_stall_limit(), std::chrono::seconds(60));
}

TEST_F(DownloadTest, ReportsBytesPerChunkCountingWhatWasKept) {
    const std::string big = content(200000);
    Bytes rec;
    write_all(target, big.substr(0, 1000));
    srv.reply = [&](const HttpRequest&) {
        return http_response(206, big.substr(1000), {{"content-range", "bytes 1000-199999/200000"}});
    };
    ASSERT_TRUE(get(rec.report()).ok());
    ASSERT_GE(rec.seen.size(), 2u);
    // Counting starts at the 1000 bytes already on disk, so the first report must be above that.
    // Steps of at most 65536 bytes mean at least four reports for the 199,000 bytes to come.
    std::uint64_t prev = 1000;
    for (const auto& [done, total] : rec.seen) {
        EXPECT_EQ(total, 200000u);
        EXPECT_GT(done, prev);
        EXPECT_LE(done - prev, 65536u);
        prev = done;
    }
    EXPECT_EQ(prev, 200000u);

    // Without a 206 the count starts from zero; without a length the total is 0.
    const std::pair<std::string, std::uint64_t> whole[] = {
        {http_response(200, big), 200000u},
        {"HTTP/1.1 200 OK\r\nconnection: close\r\n\r\n" + big, 0u},
    };
    // The file is complete by now, so these calls ask from offset 200000 and get a 200 with
    // everything instead.
    for (const auto& [reply, want_total] : whole) {
        rec.seen.clear();
        srv.reply = [&](const HttpRequest&) { return reply; };
        ASSERT_TRUE(get(rec.report()).ok());
        ASSERT_FALSE(rec.seen.empty());
        // Fails if the 200,000 bytes kept before were still counted: the first report may hold one
        // chunk at most.
        EXPECT_LE(rec.seen.front().first, 65536u);
        EXPECT_EQ(rec.seen.back().first, 200000u);
        for (const auto& [done, total] : rec.seen) EXPECT_EQ(total, want_total);
    }
    EXPECT_EQ(slurp(target), big);
}

TEST_F(DownloadTest, TokenGoesOnlyToTheBackend) {
    srv.reply = [&](const HttpRequest&) { return http_response(200, "x"); };
    ASSERT_TRUE(download_to_file("/f", target, std::string("tok-1"), {}).ok());
    EXPECT_EQ(*srv.seen.at(0).header("authorization"), "Bearer tok-1");
    // Otherwise the one byte just saved would turn the next call into a resume.
    fs::remove(target);
    // The same server under another host name, which makes it another origin; the token must stay
    // behind.
    std::string elsewhere = "http://localhost:" + std::to_string(srv.server.port()) + "/f";
    ASSERT_TRUE(download_to_file(elsewhere, target, std::string("tok-1"), {}).ok());
    EXPECT_EQ(srv.seen.at(1).header("authorization"), nullptr);
}
