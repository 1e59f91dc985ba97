/*
 * Drives the API client over loopback sockets and checks the requests it sends, the answers it
 * accepts and the sentences its errors turn into. Typically a test starts a small server, points
 * VORN_API_BASE at it, makes a call, then looks at the result and at what the server received. The
 * base address, the proxy variables and the time-outs belong to the whole process, so the fixture
 * resets them and two of these tests must not run on threads of one process. A server comes before
 * the address is set, because its port is known only then.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "api/client.hpp"
#include "support/raw_server.hpp"

using namespace vorn;
using namespace vorn::api;
using vorn::test::Conn;
using vorn::test::http_response;
using vorn::test::HttpRequest;
using vorn::test::RawServer;

namespace {

// A server that answers every request with one canned response and keeps what it received.
struct Canned {
    // Guards `seen` and `response`, which the server's handler uses while the test may be reading.
    std::mutex mu;
    std::vector<HttpRequest> seen;
    std::string response;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the
    // handler, which works through `this`, never runs without the mutex, the list and the
    // response.
    RawServer server{[this](Conn& c) {
        auto rq = c.read_request();
        // A connection that brings no readable request gets no answer and is not counted, so
        // `seen` holds parsed requests only.
        if (!rq) return;
        std::string r;
        {
            std::lock_guard lk(mu);
            seen.push_back(*rq);
            // Copied under the lock and sent after it is released, so a slow send does not hold up
            // requests().
            r = response;
        }
        c.send(r);
    }};
    explicit Canned(std::string r) : response(std::move(r)) {}
    // Answers a copy: a header pointer taken from the temporary list is good only until the end of
    // that statement.
    std::vector<HttpRequest> requests() {
        std::lock_guard lk(mu);
        return seen;
    }
};

// Accepts everything, so a failure in a test that uses it comes from the client and not from the
// reader.
auto any_text = [](std::string_view t) -> Result<std::string> { return std::string(t); };

// Accepts the whole document only when it is one JSON object with nothing after it.
auto strict_object = [](std::string_view t) -> Result<std::string> {
    auto s = std::string(t);
    // Blanks at the end are allowed, blanks in front are not. For "{} x" the last non-blank is the
    // 'x' at index 3, so the text is refused with "column 4", its whole length.
    auto e = s.find_last_not_of(" \t\r\n");
    if (s.empty() || s[0] != '{' || e == std::string::npos || s[e] != '}')
        return err("trailing characters at line 1 column " + std::to_string(s.size()));
    return s;
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy set on the machine that runs the tests would otherwise take the requests meant
        // for the loopback servers.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                              "no_proxy", "NO_PROXY"})
            unsetenv(v);
        set_timeouts(Timeouts{});
    }
    void TearDown() override {
        unsetenv("VORN_API_BASE");
        // NoResponseSentences leaves its short time-outs in place; they must not reach whatever
        // runs next in this process.
        set_timeouts(Timeouts{});
    }
    // Takes effect on the next call, since the client reads the variable each time; a second call
    // replaces the first value.
    void base(const std::string& b) { setenv("VORN_API_BASE", b.c_str(), 1); }
};

}  // namespace

TEST_F(ClientTest, BaseUrlAndJoining) {
    unsetenv("VORN_API_BASE");
    EXPECT_EQ(api_base_url(), builtin_api_base());
    EXPECT_EQ(builtin_api_base().substr(0, 8), "https://");
    // Blanks alone count as unset, and so does a value that is not UTF-8 (the byte 0xff never
    // occurs in it). A usable value keeps its outer blanks, which RefusalsBeforeAnythingIsSent
    // relies on.
    base("  \t ");
    EXPECT_EQ(api_base_url(), builtin_api_base());
    base("http://b/\xff");
    EXPECT_EQ(api_base_url(), builtin_api_base());
    base(" http://b/api/v1 ");
    EXPECT_EQ(api_base_url(), " http://b/api/v1 ");

    base("https://b/api/v1///");
    struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"auth/login", "https://b/api/v1/auth/login"},
        {"/auth/login", "https://b/api/v1/auth/login"},
        {"", "https://b/api/v1/"},
        {"https://other.example/f?x=%20", "https://other.example/f?x=%20"},
        {"HTTPS://other.example/f", "https://b/api/v1/HTTPS://other.example/f"},
        {"http://", "http://"},
        {"/a//b?q=1", "https://b/api/v1/a//b?q=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(api_url(c.path), c.url) << c.path;
}

TEST_F(ClientTest, AnswerChecksBeforeDecoding) {
    // The rows also fix the order of the checks: the 404 page is HTML too, yet it is reported as a
    // status (2) and not as HTML (3). Either sign of HTML is enough, a body that starts with '<'
    // after blanks or the content type. An empty needle is found in every text, so those rows
    // check the variant only.
    struct {
        const char* name;
        std::string response;
        int variant;  // index in ApiError::v; -1 = success
        const char* needle;
    } cases[] = {
        {"html body after blanks", http_response(200, "  \n<html></html>", {{"content-type", "application/json"}}), 3,
         "response is HTML, not JSON"},
        {"html content type", http_response(200, "{}", {{"content-type", "text/html; charset=utf-8"}}), 3,
         "response is HTML, not JSON"},
        {"content type search is case-sensitive", http_response(200, "{}", {{"content-type", "TEXT/HTML"}}), -1, ""},
        {"trailing text", http_response(200, "{} x", {{"content-type", "application/json"}}), 3, "trailing"},
        {"404 page is a status", http_response(404, "<html>nope</html>", {{"content-type", "text/html"}}), 2,
         "Endpoint not found"},
        {"empty 2xx body", http_response(200, ""), 3, ""},
    };
    for (const auto& c : cases) {
        Canned srv(c.response);
        // Each row has its own server and so its own port; the base has to follow it.
        base(srv.server.url("/api/v1"));
        auto r = get_json<std::string>("/x", std::nullopt, strict_object);
        if (c.variant < 0) {
            EXPECT_TRUE(r.ok()) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(static_cast<int>(r.error().v.index()), c.variant) << c.name;
        // The reader's own words stay in the error (the user's sentence names only the server).
        const auto* d = std::get_if<DecodeFailure>(&r.error().v);
        const std::string said = d ? d->error : api_error_message(r.error());
        EXPECT_NE(said.find(c.needle), std::string::npos) << c.name << ": " << said;
    }
}

TEST_F(ClientTest, RequestShapeAndBearerOnlyWhenGiven) {
    Canned srv(http_response(200, "{}"));
    // The base ends in a slash, and one path starts with a slash while the other does not.
    base(srv.server.url("/api/v1/"));
    ASSERT_TRUE((post_json<std::string>("/auth/login", R"({"a":1})", std::nullopt, any_text).ok()));
    ASSERT_TRUE((get_json<std::string>("beds", std::string("tok-1"), any_text).ok()));
    auto seen = srv.requests();
    // Stops here if a request is absent, since the lines below index the list and dereference
    // header pointers, which are null for a header that was not sent.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/v1/auth/login");
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    EXPECT_EQ(*seen[0].header("content-type"), "application/json");
    EXPECT_EQ(*seen[0].header("user-agent"), "vorn-studio-desktop/0.1");
    EXPECT_NE(seen[0].header("accept-encoding")->find("gzip"), std::string::npos);
    EXPECT_EQ(seen[0].header("authorization"), nullptr);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(*seen[1].header("authorization"), "Bearer tok-1");
}

TEST_F(ClientTest, HealthCheck) {
    {
        // A 204 without a body passes here, although get_json refuses an empty 2xx answer: health
        // is judged without reading JSON.
        Canned srv(http_response(204, ""));
        base(srv.server.url("/api/v1"));
        EXPECT_TRUE(health_check(std::nullopt).ok());
        EXPECT_EQ(srv.requests().at(0).target, "/api/v1/health");
    }
    Canned srv(http_response(503, "down for maintenance\nsoon back"));
    base(srv.server.url("/api/v1"));
    auto r = health_check(std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(api_error_message(r.error()), "Server error 503 at " + srv.server.url().substr(7) +
                                                " — the server has a problem; try again in a while. (Backend error "
                                                "503: down for maintenance)");
}

TEST_F(ClientTest, NoResponseSentences) {
    // A port held by a socket that never listens: connecting is refused, and no one else takes it.
    int held = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel for any free one; getsockname then tells which it was, in
    // network byte order.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/api/v1";
    base(closed);
    auto r = get_json<std::string>("/x", std::nullopt, any_text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(api_error_message(r.error()), "Couldn't reach " + closed + " — backend not reachable from this network.");
    ::close(held);

    // A server that accepts but never answers: the head time-out.
    set_timeouts(Timeouts{std::chrono::milliseconds(800), std::chrono::milliseconds(800)});
    // Reads the request and then stays silent for 30 s, far past the 800 ms, so only the client's
    // own limit can end the call.
    RawServer mute([](Conn& c) {
        c.read_request();
        c.stall(std::chrono::seconds(30));
    });
    base(mute.url("/api/v1"));
    r = get_json<std::string>("/x", std::nullopt, any_text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(api_error_message(r.error()), "Connection timed out — check your network or the backend status.");

    // A body that stalls after the head: the read fails, the body counts as empty and no JSON.
    RawServer half([](Conn& c) {
        c.read_request();
        // Announces 10 bytes and sends 4. Those 4 are dropped rather than handed on, hence the
        // empty body expected below.
        c.send("HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n{\"a\"");
        c.stall(std::chrono::seconds(30));
    });
    base(half.url("/api/v1"));
    r = get_json<std::string>("/x", std::nullopt, strict_object);
    ASSERT_FALSE(r.ok());
    auto* d = std::get_if<DecodeFailure>(&r.error().v);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->body, "");

    // A body that trickles in never outlasts the time-out as a whole.
    RawServer trickle([](Conn& c) {
        c.read_request();
        c.send("HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n");
        // 100 bytes at 200 ms apart take 20 s, and no single gap reaches 800 ms. A limit on each
        // read would never fire, so ending within 10 s needs a limit on the whole body. The loop
        // stops early once the client has hung up and send fails.
        for (int i = 0; i < 100; ++i) {
            c.stall(std::chrono::milliseconds(200));
            if (!c.send(" ")) break;
        }
    });
    base(trickle.url("/api/v1"));
    auto start = std::chrono::steady_clock::now();
    r = get_json<std::string>("/x", std::nullopt, strict_object);
    EXPECT_FALSE(r.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ClientTest, RefusalsBeforeAnythingIsSent) {
    Canned srv(http_response(200, "{}"));
    base(srv.server.url("/api/v1"));
    // Plain http is for this machine only; another scheme is refused too.
    for (const char* url : {"http://example.com/api/v1/x", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
        Exchange ex;
        ex.url = url;
        auto r = perform(ex);
        ASSERT_FALSE(r.ok()) << url;
        const std::string said = api_error_message(r.error());
        // rfind with position 0 is a starts-with test. The sentence may open with the network
        // error or carry it in brackets at the end.
        EXPECT_TRUE(said.rfind("Network error: ", 0) == 0 ||
                    said.find("(Network error: builder error") != std::string::npos)
            << said;
    }
    // An address without its scheme is named, with what it lacks.
    {
        Exchange ex;
        ex.url = "backend.example/api/v1/auth/login";
        auto r = perform(ex);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(api_error_message(r.error()),
                  "The server address “backend.example/api/v1/auth/login” is not a whole web address — it needs "
                  "https:// in front (set VORN_API_BASE to, for example, https://backend.example/api/v1) (Network "
                  "error: builder error: relative URL without a base or invalid URL)");
    }
    // A token that would smuggle a header in.
    auto r = get_json<std::string>("/x", std::string("tok\r\nx-injected: 1"), any_text);
    ASSERT_FALSE(r.ok());
    // The error must not repeat the token either, not even the part after the line break.
    EXPECT_EQ(api_error_message(r.error()).find("x-injected"), std::string::npos);
    // A base URL that does not parse.
    base(" " + srv.server.url("/api/v1"));
    // The blank in front is kept by api_base_url, so the joined address is not a valid URL even
    // though the server behind it is running.
    EXPECT_FALSE((get_json<std::string>("/x", std::nullopt, any_text).ok()));
    // Counts for the last two calls above all: both were aimed at this server, so a request let
    // through would show up here.
    EXPECT_TRUE(srv.requests().empty());
}

TEST_F(ClientTest, RedirectsKeepTheTokenAtHome) {
    Canned other(http_response(200, "{}"));
    // The backend redirects a POST with 303 to another origin (localhost is not 127.0.0.1).
    std::string target = "http://localhost:" + std::to_string(other.server.port()) + "/elsewhere";
    Canned backend(http_response(303, "", {{"location", target}}));
    base(backend.server.url("/api/v1"));
    auto r = post_json<std::string>("/go", "{}", std::string("tok-9"), any_text);
    ASSERT_TRUE(r.ok()) << api_error_message(r.error());
    EXPECT_EQ(*backend.requests().at(0).header("authorization"), "Bearer tok-9");
    // A copy, so that the header pointers below outlive the list requests() returned. After a 303
    // the POST becomes a GET without its body.
    auto hop = other.requests().at(0);
    EXPECT_EQ(hop.method, "GET");
    EXPECT_EQ(hop.path, "/elsewhere");
    EXPECT_EQ(hop.header("authorization"), nullptr);
    EXPECT_EQ(hop.body, "");

    // An absolute URL on another origin never gets the token either.
    ASSERT_TRUE((get_json<std::string>(target, std::string("tok-9"), any_text).ok()));
    // Index 1, because the redirected hop above was this server's first request.
    EXPECT_EQ(other.requests().at(1).header("authorization"), nullptr);
}

TEST_F(ClientTest, RedirectLoopEnds) {
    std::unique_ptr<Canned> loop;
    loop = std::make_unique<Canned>(http_response(302, "", {{"location", "/api/v1/again"}}));
    base(loop->server.url("/api/v1"));
    auto r = get_json<std::string>("/x", std::nullopt, any_text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(api_error_message(r.error()), "Network error: error following redirect: too many redirects");
    // The first request and ten followed redirects make 11; the redirect in the eleventh answer is
    // not followed.
    EXPECT_EQ(loop->requests().size(), 11u);
}

TEST_F(ClientTest, OversizedBodyIsRefusedNotHeld) {
    // 100 bytes over the limit. It starts with '[' so that it is neither blank nor HTML, and
    // any_text would accept it, which leaves the size as the only ground for refusal.
    std::string big(kJsonBodyLimit + 100, ' ');
    big[0] = '[';
    Canned srv(http_response(200, big));
    base(srv.server.url("/api/v1"));
    auto r = get_json<std::string>("/x", std::nullopt, any_text);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(r.error().v));
    EXPECT_NE(std::get<DecodeFailure>(r.error().v).error.find("larger than"), std::string::npos);
}

TEST_F(ClientTest, ProxiesFromTheEnvironment) {
    for (const char* var : {"http_proxy", "HTTP_PROXY", "all_proxy"}) {
        Canned proxy(http_response(200, "{}"));
        base("http://127.0.0.1:9/api/v1");  // never reached directly
        setenv(var, proxy.server.url().c_str(), 1);
        auto r = get_json<std::string>("/x", std::nullopt, any_text);
        // Unset before the assertion, which may leave the test at once; the next round must see
        // its own variable alone.
        unsetenv(var);
        ASSERT_TRUE(r.ok()) << var << ": " << api_error_message(r.error());
        // A proxy is sent the whole URL in the request line, where a server asked directly gets
        // only the path.
        EXPECT_EQ(proxy.requests().at(0).target, "http://127.0.0.1:9/api/v1/x") << var;
    }
    // NO_PROXY keeps a host direct.
    Canned proxy(http_response(500, ""));
    Canned direct(http_response(200, "{}"));
    base(direct.server.url("/api/v1"));
    // The proxy would answer 500, so a request that ignored NO_PROXY would fail the call as well
    // as appear in the proxy's list.
    setenv("HTTP_PROXY", proxy.server.url().c_str(), 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    auto r = get_json<std::string>("/x", std::nullopt, any_text);
    unsetenv("HTTP_PROXY");
    unsetenv("NO_PROXY");
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(proxy.requests().empty());
}
