/*
 * Sends blocking HTTP requests through libcurl and turns the outcome into a Response or an
 * ApiError. Each hop gets a fresh curl handle and a Transfer record; the header, body and progress
 * callbacks fill that record, and perform reads it once curl returns. Redirects are followed by
 * hand, so that the address, the token and the proxy are decided anew for each hop. Once the final
 * head has arrived, a later failure is reported inside the Response, so callers must look at
 * body_failed as well as at the error.
 */
#include "api/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "api/text.hpp"
#include "platform/paths.hpp"

#ifndef VORN_API_BASE_DEFAULT
// A build may define this beforehand; at run time VORN_API_BASE in the environment goes before
// either.
#define VORN_API_BASE_DEFAULT "https://api.vornstudio.com/api/v1"
#endif

namespace vorn::api {

using Clock = std::chrono::steady_clock;

namespace {

// Guards g_timeouts, which is read and replaced as a whole. A request copies its time limit
// beforehand, so a change does not touch a transfer already running.
std::mutex timeouts_mu;
Timeouts g_timeouts;

// The innermost live CancelScope of this thread, null when there is none. Being per thread, it
// does not cancel requests made on other threads.
thread_local CancelScope* t_cancel_scope = nullptr;

// libcurl's global set-up must come before its handles are used. With call_once, threads that
// arrive together wait until the first has finished it.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> env_either(const char* lower, const char* upper) {
    if (auto v = platform::raw_env(lower)) return v;
    return platform::raw_env(upper);
}

struct UrlParts {
    std::string scheme, host, port;
};

// Splits a URL into the parts that make its origin. With no flags set, curl refuses text without a
// scheme, so a bare path gives nullopt.
std::optional<UrlParts> parse_url(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<UrlParts> out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        // The default-port flag fills in 443 for https and 80 for http, so an origin compares
        // equal whether or not its port was written out. If one call fails, the later pointers
        // stay null, which curl_free accepts.
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            out = UrlParts{scheme, host, port};
            // Host names ignore case, while same_origin and the loopback test compare exact text.
            std::transform(out->host.begin(), out->host.end(), out->host.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

// Checks a URL before anything is sent: it must parse, use http or https, and plain http is
// only for this machine.
std::optional<HttpFailure> url_refusal(const std::string& url, UrlParts* parts) {
    auto p = parse_url(url);
    if (!p)
        return HttpFailure{HttpFailure::Kind::Other, "builder error: relative URL without a base or invalid URL", {}};
    if (p->scheme != "https" && p->scheme != "http")
        return HttpFailure{HttpFailure::Kind::Other, "URL scheme is not allowed: " + p->scheme, {}};
    if (p->scheme == "http" && !is_loopback_host(p->host))
        return HttpFailure{HttpFailure::Kind::Other,
                           "refusing plain http to " + p->host + " (https is required off this machine)",
                           {}};
    *parts = *p;
    return std::nullopt;
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

// Gives the host for display, with the port only when it is not the scheme's usual one: port 443
// on https is dropped, 8443 is kept as host:8443. Text that does not parse comes back unchanged.
std::string url_host(std::string_view url) {
    auto p = parse_url(std::string(url));
    if (!p || p->host.empty()) return std::string(url);
    const bool usual = (p->scheme == "http" && p->port == "80") || (p->scheme == "https" && p->port == "443");
    return usual || p->port.empty() ? p->host : p->host + ":" + p->port;
}

// A path is first completed with the base address, so it counts as on the backend. If either
// address is refused, the answer is false.
bool on_backend_origin(std::string_view url) {
    UrlParts b, u;
    if (url_refusal(api_base_url(), &b) || url_refusal(api_url(url), &u)) return false;
    return same_origin(u, b);
}

namespace {

// A line break inside a value would end the header and begin another one, so control characters
// are refused, except for tab. Bytes from 0x80 up pass.
bool header_value_ok(std::string_view v) {
    for (unsigned char c : v)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

// State of one hop, shared between perform and the curl callbacks through their user pointer. It
// must outlive curl_easy_perform, and a redirect starts with a new one.
struct Transfer {
    BodySink* sink = nullptr;
    std::size_t body_limit = 0;
    std::chrono::milliseconds timeout{0};
    // Counted from the start of the whole exchange, so redirects share one time allowance for
    // reaching the final head.
    Clock::time_point head_deadline;
    Clock::time_point last_read;
    Clock::time_point body_deadline;  // an in-memory body is one read: bounded as a whole

    // The header block being read.
    int block_status = 0;
    bool block_location = false;
    Headers block_headers;

    bool redirect = false;    // this hop answered with a redirect to follow
    bool final_head = false;  // the final response's head has arrived
    bool timed_out = false;
    bool cancelled = false;
    Clock::time_point last_wait_report;
    bool too_large = false;
    Response resp;
};

// Called by curl for each header line, with the status line first and an empty line last.
// Returning anything but the given length makes curl abort the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    t->last_read = Clock::now();  // bytes came: the wait for the next ones starts again
    std::string_view line(data, len);
    // A new status line starts a new block, so headers of an interim answer do not mix with those
    // of the final one.
    if (line.rfind("HTTP/", 0) == 0) {
        t->block_status = 0;
        t->block_location = false;
        t->block_headers.clear();
        auto sp = line.find(' ');
        // The three digits after the first space are the status. In "HTTP/1.1 204" the space is at
        // 8, and positions 9 to 11 build 2, 20, 204.
        if (sp != std::string_view::npos && sp + 4 <= line.size()) {
            int code = 0;
            for (size_t i = sp + 1; i < sp + 4; ++i) code = code * 10 + (line[i] - '0');
            t->block_status = code;
        }
        return len;
    }
    if (line == "\r\n" || line == "\n") {
        if (t->block_status >= 100 && t->block_status < 200) return len;  // interim answer
        static constexpr int kRedirects[] = {301, 302, 303, 307, 308};
        // A redirect status counts only together with a Location header; without one, the answer
        // is treated as final and goes to the caller.
        bool redirect = t->block_location && std::find(std::begin(kRedirects), std::end(kRedirects), t->block_status) !=
                                                 std::end(kRedirects);
        if (redirect) {
            t->redirect = true;
            return len;
        }
        t->final_head = true;
        t->last_read = Clock::now();
        // The body gets a full timeout of its own from here, however long the head took.
        t->body_deadline = t->last_read + t->timeout;
        t->resp.status = static_cast<std::uint16_t>(t->block_status);
        t->resp.headers = std::move(t->block_headers);
        // The sink sees status and headers before any body bytes and can decline. The 0 then stops
        // curl, and as final_head is already set, perform returns a Response with body_failed.
        if (t->sink && !t->sink->head(t->resp)) return 0;
        return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    std::string name(line.substr(0, colon));
    // Names are kept in lower case because Response::header compares them exactly.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (name == "location") t->block_location = true;
    t->block_headers.emplace_back(std::move(name), std::string(value));
    return len;
}

// Takes the body in pieces, handing them to the sink or collecting them in memory. Returning 0 for
// a piece that holds bytes ends the transfer with a write error.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    if (!t->final_head) return len;  // the body of a redirect
    t->last_read = Clock::now();
    if (t->sink) return t->sink->chunk(data, len) ? len : 0;
    // Checked before appending, so the stored body never exceeds the limit. With a limit of 10 and
    // 8 bytes held, 2 more fit but 3 are refused. Gzip is already unpacked here, so the limit
    // counts unpacked bytes.
    if (t->resp.body.size() + len > t->body_limit) {
        t->too_large = true;
        return 0;
    }
    t->resp.body.append(data, len);
    return len;
}

// curl calls this throughout the transfer, and a nonzero return aborts it. The flag set beforehand
// tells classify why, since curl's own code says only that a callback stopped it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (CancelScope::current_cancelled()) {
        t->cancelled = true;
        return 1;
    }
    auto now = Clock::now();
    // Three limits apply in turn: until the final head, the shared deadline; with a sink, the gap
    // since the last bytes, so a long download may go on while data flows; for an in-memory body,
    // one deadline for all of it.
    bool late = !t->final_head ? now > t->head_deadline
                : t->sink      ? now - t->last_read > t->timeout
                               : now > t->body_deadline;
    if (late) {
        t->timed_out = true;
        return 1;
    }
    // Told about once a second while nothing comes (libcurl calls here at least that often).
    if (t->sink && now - t->last_read >= std::chrono::seconds(1) &&
        now - t->last_wait_report >= std::chrono::milliseconds(900)) {
        t->last_wait_report = now;
        t->sink->waiting(std::chrono::duration_cast<std::chrono::milliseconds>(now - t->last_read));
    }
    return 0;
}

// Cancellation is tested first, then the time-out, because both reach here as a callback abort. It
// also runs after a success, where perform does not use the result.
HttpFailure classify(CURLcode rc, const char* errbuf, bool timed_out, bool cancelled) {
    if (cancelled) return HttpFailure{HttpFailure::Kind::Other, kCancelledDescription, {}};
    std::string desc = errbuf && *errbuf ? errbuf : curl_easy_strerror(rc);
    if (timed_out || rc == CURLE_OPERATION_TIMEDOUT)
        return HttpFailure{HttpFailure::Kind::Timeout, timed_out ? "operation timed out" : desc, {}};
    switch (rc) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure{HttpFailure::Kind::Connect, desc, {}};
        default: return HttpFailure{HttpFailure::Kind::Other, desc, {}};
    }
}

// Owns a curl header list. curl does not copy the list, so this must live until the transfer is
// over.
struct Slist {
    curl_slist* p = nullptr;
    ~Slist() { curl_slist_free_all(p); }
    void add(const std::string& s) {
        // A failed append returns null and leaves the old list intact, so the pointer is replaced
        // only on success.
        if (auto q = curl_slist_append(p, s.c_str())) p = q;
    }
};

}  // namespace

// Scopes nest: each remembers the one it covers and puts it back when destroyed. They must
// therefore end in reverse order, on the thread that made them.
CancelScope::CancelScope(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)), outer_(t_cancel_scope) {
    t_cancel_scope = this;
}

CancelScope::~CancelScope() { t_cancel_scope = outer_; }

// Asks the innermost scope only; an outer one is not consulted while covered. The function runs
// often during a transfer, so it should be quick.
bool CancelScope::current_cancelled() {
    return t_cancel_scope && t_cancel_scope->cancelled_ && t_cancel_scope->cancelled_();
}

// The name must be given in lower case. The first of several equal headers wins, and the pointer
// is valid only while this Response keeps its headers.
const std::string* Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return &v;
    return nullptr;
}

std::string builtin_api_base() { return VORN_API_BASE_DEFAULT; }

std::string api_base_url() {
    if (auto v = platform::raw_env("VORN_API_BASE")) return *v;
    return builtin_api_base();
}

// Joins with exactly one slash, so "health" and "/health" give the same address. A full http or
// https URL passes through, which is why perform checks origins before sending the token.
std::string api_url(std::string_view path) {
    if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) return std::string(path);
    std::string base = api_base_url();
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!path.empty() && path.front() == '/') return base + std::string(path);
    return base + "/" + std::string(path);
}

Timeouts current_timeouts() {
    std::lock_guard lk(timeouts_mu);
    return g_timeouts;
}

void set_timeouts(Timeouts t) {
    std::lock_guard lk(timeouts_mu);
    g_timeouts = t;
}

// Runs one exchange, following up to ten redirects. Without a sink the body is collected in the
// Response; with one, it goes to the sink and resp.body stays empty.
Result<Response, ApiError> perform(const Exchange& ex, BodySink* sink) {
    global_init();
    if (ex.token && !header_value_ok(*ex.token))
        return Err{ApiError::http(HttpFailure::Kind::Other,
                                  "builder error: the authorization header value holds a control character")};
    for (const auto& [k, v] : ex.headers)
        if (!header_value_ok(k) || !header_value_ok(v))
            return Err{
                ApiError::http(HttpFailure::Kind::Other, "builder error: a header value holds a control character")};

    // Stays empty when the base address is itself refused; the token is then sent nowhere, though
    // the request may still go out.
    std::optional<UrlParts> backend;
    {
        UrlParts b;
        if (!url_refusal(api_base_url(), &b)) backend = b;
    }

    std::string url = ex.url;
    std::string method = ex.method;
    std::optional<std::string> body = ex.body;
    const auto start = Clock::now();
    constexpr int kMaxRedirects = 10;

    for (int hop = 0;; ++hop) {
        // Checked before each hop, so a cancelled exchange does not open another connection.
        if (CancelScope::current_cancelled())
            return Err{ApiError::http(HttpFailure::Kind::Other, kCancelledDescription)};
        UrlParts parts;
        // Redirect targets pass the same test as the first URL, so a redirect cannot lead to plain
        // http off this machine.
        if (auto refusal = url_refusal(url, &parts)) {
            refusal->url = url;
            return Err{ApiError{*refusal}};
        }

        CURL* h = curl_easy_init();
        if (!h) return Err{ApiError::http(HttpFailure::Kind::Other, "could not create an HTTP client")};
        Transfer t;
        t.sink = sink;
        t.body_limit = ex.body_limit;
        t.timeout = ex.timeout;
        t.head_deadline = start + ex.timeout;
        char errbuf[CURL_ERROR_SIZE] = {0};

        Slist headers;
        // An empty value removes the header curl would otherwise add to larger POSTs, along with
        // the wait for the server's interim answer.
        headers.add("Expect:");
        if (body) headers.add("content-type: application/json");
        for (const auto& [k, v] : ex.headers) headers.add(k + ": " + v);
        // The bearer token is for the backend only: never for another origin a URL or redirect names.
        if (ex.token && backend && same_origin(parts, *backend)) headers.add("authorization: Bearer " + *ex.token);

        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Left to curl, redirects would skip the per-hop checks in this loop.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for its time-outs, which matters when requests run on
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.p);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        // Progress calls are off by default, and cancellation and the deadlines depend on them.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        // A proxy's answer to CONNECT has a status line and headers of its own; on_header would
        // take it for the final head.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(t.head_deadline - Clock::now());
        // Zero would select curl's default connect time-out, so an allowance already used up
        // becomes 1 ms.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, remaining.count())));
        if (ex.accept_gzip) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
        // A server that keeps the connection open and sends nothing: libcurl's low-speed limit
        // ends the wait once less than one byte a second came over the whole stall limit.
        if (ex.stall_limit.count() > 0) {
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(ex.stall_limit.count()));
        }

        // Proxies from the environment, lower or upper case; none set means a direct connection.
        std::optional<std::string> proxy = parts.scheme == "https" ? env_either("https_proxy", "HTTPS_PROXY")
                                                                   : env_either("http_proxy", "HTTP_PROXY");
        if (!proxy) proxy = env_either("all_proxy", "ALL_PROXY");
        // Plain http stays on this machine: a proxy elsewhere would carry it (and a token) off it.
        if (proxy && parts.scheme == "http") {
            // A proxy may be written without a scheme, as in localhost:3128, which parse_url would
            // refuse. The completed form serves only this check; curl gets the original text.
            std::string p = proxy->find("://") == std::string::npos ? "http://" + *proxy : *proxy;
            auto pp = parse_url(p);
            if (!pp || !is_loopback_host(pp->host)) proxy.reset();
        }
        // An empty string turns proxies off, including those curl would look up in the environment
        // itself. Leaving the option unset would undo the reset above.
        curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
        auto no_proxy = env_either("no_proxy", "NO_PROXY");
        if (no_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy->c_str());

        if (method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // curl keeps this pointer without copying the data, so body must stay unchanged until
            // the transfer ends. The explicit size lets it hold zero bytes.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        t.last_read = Clock::now();
        CURLcode rc = curl_easy_perform(h);
        // A time-out of libcurl's own once connected is the low-speed limit (no other is set):
        // the server stopped sending.
        curl_off_t connected_us = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected_us);
        // A time-out while still connecting leaves the connect time at zero and stays an ordinary
        // Timeout.
        const bool stalled = rc == CURLE_OPERATION_TIMEDOUT && !t.timed_out && ex.stall_limit.count() > 0 &&
                             connected_us > 0;
        char* eff = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff);
        // Both addresses belong to the handle, so they are copied before the cleanup frees them.
        std::string effective = eff ? eff : url;
        char* next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        std::string next_url = next ? next : "";
        HttpFailure failure = classify(rc, errbuf, t.timed_out, t.cancelled);
        if (stalled) failure = HttpFailure{HttpFailure::Kind::Stalled, stalled_text(ex.stall_limit), {}};
        curl_easy_cleanup(h);

        if (t.final_head) {
            Response resp = std::move(t.resp);
            resp.url = effective;
            if (rc != CURLE_OK) {
                resp.body_failed = true;
                resp.body_too_large = t.too_large;
                resp.body_stalled = stalled;
                // For an oversized body curl reports only a failed write, and for a passed
                // deadline only an abort, so the recorded flags supply the clearer text.
                resp.body_error = t.timed_out ? os_error_text(ETIMEDOUT)
                                  : t.too_large
                                      ? "response body larger than " + std::to_string(ex.body_limit) + " bytes"
                                      : failure.description;
            }
            return resp;
        }
        // No final head came, so only a redirect that ended cleanly may go on. A transfer that
        // succeeded without either is reported as no response.
        if (!t.redirect || rc != CURLE_OK) {
            if (rc == CURLE_OK) failure = HttpFailure{HttpFailure::Kind::Other, "no response", {}};
            failure.url = url;
            return Err{ApiError{failure}};
        }
        // Hop counts from 0: the redirect answered at hop 9 is the tenth and is followed, the one
        // at hop 10 fails.
        if (hop + 1 > kMaxRedirects)
            return Err{ApiError::http(HttpFailure::Kind::Other, "error following redirect: too many redirects")};
        if (next_url.empty())
            return Err{ApiError::http(HttpFailure::Kind::Other, "error following redirect: invalid location")};
        // 303 always, and 301/302 after a POST, continue as GET without the body.
        if (t.block_status == 303 || ((t.block_status == 301 || t.block_status == 302) && method == "POST")) {
            method = "GET";
            body.reset();
        }
        url = next_url;
    }
}

// Having a body is what makes this a POST; an empty string still counts as one.
Result<Response, ApiError> send_json(std::string_view path, const std::optional<std::string>& body,
                                     const std::optional<std::string>& token) {
    Exchange ex;
    ex.method = body ? "POST" : "GET";
    ex.url = api_url(path);
    ex.body = body;
    ex.token = token;
    ex.accept_gzip = true;
    ex.timeout = current_timeouts().json;
    return perform(ex);
}

// Returns the body as valid UTF-8 text without parsing it. The status is judged first, so an HTML
// error page with status 502 is reported as a status error.
Result<std::string, ApiError> check_json_answer(const Response& r) {
    std::string body = r.body_failed ? std::string() : r.body;
    if (r.status < 200 || r.status > 299) return Err{ApiError::status(r.status, to_utf8_lossy(body), r.url)};
    const std::string* ct = r.header("content-type");
    std::string content_type = ct && visible_ascii(*ct) ? *ct : std::string();
    std::string text = to_utf8_lossy(body);
    std::string lead = trim_unicode(text);  // only the start matters
    // A web page can arrive with status 200, so both the first visible character and the content
    // type are tested. After a failed body the text is empty and only the content type can tell.
    if ((!lead.empty() && lead.front() == '<') || content_type.find("text/html") != std::string::npos)
        return Err{ApiError::decode(r.url, "response is HTML, not JSON — wrong endpoint or backend not deployed",
                                    redact_token_members(text))};
    if (r.body_too_large) return Err{ApiError::decode(r.url, r.body_error, std::string())};
    return text;
}

// For callers whose parsing of the answer failed. Token members are redacted before the body goes
// into the error, and a body that broke off is left out.
ApiError decode_failure(const Response& r, std::string error) {
    return ApiError::decode(r.url, std::move(error),
                            r.body_failed ? std::string() : redact_token_members(to_utf8_lossy(r.body)));
}

// Only the status decides: any 2xx passes, even if reading the body failed.
Result<Unit, ApiError> health_check(const std::optional<std::string>& token) {
    Exchange ex;
    ex.url = api_url("/health");
    ex.token = token;
    ex.accept_gzip = true;
    ex.timeout = current_timeouts().json;
    auto r = perform(ex);
    if (!r) return Err{std::move(r).error()};
    if (r->status < 200 || r->status > 299)
        return Err{ApiError::status(r->status, r->body_failed ? std::string() : to_utf8_lossy(r->body), r->url)};
    return Unit{};
}

}  // namespace vorn::api
