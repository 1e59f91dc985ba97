#include "shell/media_server.hpp"
#include "platform/ids.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <libsoup/soup.h>

#include "platform/percent.hpp"
#include "platform/text_rules.hpp"

namespace vorn::shell {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxBuffered = 4 * kChunk;  // read ahead of what the socket has taken

std::string random_token() { return platform::random_hex(16); }

bool parse_u64(std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;  // 19 digits always fit
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

void answer_text(SoupServerMessage* msg, guint status, const char* text) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text, std::strlen(text));
}

gint64 now_s() { return g_get_monotonic_time() / G_USEC_PER_SEC; }

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view h, std::uint64_t total) {
    while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
    while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
    if (h.substr(0, 6) != "bytes=") return std::nullopt;
    h.remove_prefix(6);
    if (h.find(',') != std::string_view::npos) return std::nullopt;
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
    std::uint64_t x = 0, y = 0;
    const ByteRange unsatisfiable{1, 0};
    if (a.empty()) {  // the last y bytes
        if (!parse_u64(b, y)) return std::nullopt;
        if (y == 0 || total == 0) return unsatisfiable;
        if (y > total) y = total;
        return ByteRange{total - y, total - 1};
    }
    if (!parse_u64(a, x)) return std::nullopt;
    if (b.empty()) y = total ? total - 1 : 0;
    else if (!parse_u64(b, y) || y < x) return std::nullopt;
    if (x >= total) return unsatisfiable;
    if (y >= total) y = total - 1;
    return ByteRange{x, y};
}

std::string percent_encode_path(std::string_view path) { return platform::percent_encode(path, "/"); }

std::optional<std::string> percent_decode_once(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = platform::hex_digit_value(s[i + 1]), lo = platform::hex_digit_value(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

std::optional<std::string> media_request_file(std::string_view p, std::string_view token, bool encoded) {
    if (p.size() < token.size() + 2 || p[0] != '/') return std::nullopt;
    // The token's length is public; its bytes are compared in constant time.
    if (!equal_constant_time(p.substr(1, token.size()), token) || p[token.size() + 1] != '/') return std::nullopt;
    std::string_view rest = p.substr(token.size() + 1);
    auto file = encoded ? percent_decode_once(rest) : std::optional<std::string>(rest);
    if (!file || file->empty() || (*file)[0] != '/' || file->find('\0') != std::string::npos) return std::nullopt;
    return file;
}

bool media_host_allowed(const char* host, std::uint16_t port) {
    return host && port && std::string_view(host) == "127.0.0.1:" + std::to_string(port);
}

bool path_inside(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) return false;
    if (path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

std::string media_content_type(std::string_view path) {
    auto dot = path.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
    for (auto& c : ext) c = static_cast<char>(g_ascii_tolower(c));
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    if (ext == "mp4" || ext == "m4v") return "video/mp4";
    if (ext == "mov") return "video/quicktime";
    if (ext == "webm") return "video/webm";
    if (ext == "m4a") return "audio/mp4";
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "wav") return "audio/wav";
    if (ext == "aac") return "audio/aac";
    if (ext == "ttf") return "font/ttf";
    if (ext == "otf") return "font/otf";
    return "application/octet-stream";
}

// ---------------------------------------------------------------------------------------------
// The server. Everything that touches libsoup runs on the server thread; workers only open and
// read files and post their results back to the server's main context.

namespace {

struct Job;

}  // namespace

struct MediaServer::Impl {
    std::string token = random_token();
    std::atomic<std::uint16_t> port{0};
    MediaLimits limits;
    std::string private_folder;
    std::vector<std::string> public_inside_private;
    std::vector<std::string> refused;  // files never served, by device and inode

    // Worker threads still running: stopping waits for them, as they post to the context.
    std::mutex workers_mu;
    std::condition_variable workers_cv;
    unsigned workers = 0;

    std::mutex allowed_mu;
    std::unordered_set<std::string> allowed;

    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    SoupServer* server = nullptr;
    GSocket* listener = nullptr;
    GSource* accept_source = nullptr;
    GSource* retry_source = nullptr;
    bool accept_error_logged = false;
    bool stopping = false;

    enum class State { Fresh, Idle, Busy, Closing };
    struct Conn {
        GSocket* sock;  // owned by the connection; valid while it is in the table
        std::uint16_t remote_port;
        State state;
        gint64 since;
        bool had_request = false;
    };
    std::unordered_map<GObject*, Conn> conns;

    // Server thread only.
    void post(std::function<void()> fn) {
        auto* f = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            ctx, G_PRIORITY_DEFAULT,
            +[](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            f, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }

    Conn* conn_of(SoupServerMessage* msg) {
        GSocketAddress* a = soup_server_message_get_remote_address(msg);
        if (!a || !G_IS_INET_SOCKET_ADDRESS(a)) return nullptr;
        auto port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(a));
        for (auto& [obj, c] : conns)
            if (c.remote_port == port) return &c;
        return nullptr;
    }

    void shut(Conn& c) {
        if (c.state == State::Closing) return;
        c.state = State::Closing;
        c.since = now_s();
        g_socket_shutdown(c.sock, TRUE, TRUE, nullptr);
    }

    void stop_accepting() {
        if (!accept_source) return;
        g_source_destroy(accept_source);
        g_source_unref(accept_source);
        accept_source = nullptr;
    }

    void resume_accepting() {
        if (accept_source || retry_source || !listener || stopping) return;
        bool room = conns.size() < limits.max_connections;
        for (auto it = conns.begin(); !room && it != conns.end(); ++it)
            room = it->second.state != State::Busy;
        if (!room) return;
        accept_source = g_socket_create_source(listener, G_IO_IN, nullptr);
        g_source_set_callback(accept_source, reinterpret_cast<GSourceFunc>(+[](GSocket*, GIOCondition, gpointer self) {
                                  static_cast<Impl*>(self)->accept_ready();
                                  return G_SOURCE_CONTINUE;
                              }),
                              this, nullptr);
        g_source_attach(accept_source, ctx);
    }

    // Entries whose connection libsoup has let go of, or whose socket is closed, hold no slot.
    void purge() {
        for (auto it = conns.begin(); it != conns.end();) {
            if (g_atomic_int_get(&it->first->ref_count) == 1 || g_socket_is_closed(it->second.sock)) {
                if (!g_socket_is_closed(it->second.sock)) g_socket_close(it->second.sock, nullptr);
                g_object_unref(it->first);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The oldest connection that has not sent a whole request, or conns.end() when every one is busy.
    std::unordered_map<GObject*, Conn>::iterator oldest_unsent() {
        auto oldest = conns.end();
        for (auto it = conns.begin(); it != conns.end(); ++it) {
            const Conn& c = it->second;
            if (c.state != State::Fresh && c.state != State::Idle && c.state != State::Closing) continue;
            if (oldest == conns.end() || c.since < oldest->second.since) oldest = it;
        }
        return oldest;
    }

    void accept_ready() {
        for (;;) {
            purge();
            const bool full = conns.size() >= limits.max_connections;
            // Every slot serves a request: the rest wait in the backlog.
            if (full && oldest_unsent() == conns.end()) return stop_accepting();
            GError* e = nullptr;
            GSocket* s = g_socket_accept(listener, nullptr, &e);
            if (!s) {
                bool again = g_error_matches(e, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
                if (!again) {
                    // Out of descriptors or the like: try again shortly, never give up listening.
                    if (!accept_error_logged)
                        std::cerr << "vorn-studio: the media server cannot accept a connection: "
                                  << (e ? e->message : "unknown error") << "\n";
                    accept_error_logged = true;
                    stop_accepting();
                    retry_source = g_timeout_source_new(200);
                    g_source_set_callback(retry_source, +[](gpointer self) -> gboolean {
                        auto* d = static_cast<Impl*>(self);
                        g_source_unref(d->retry_source);
                        d->retry_source = nullptr;
                        d->resume_accepting();
                        return G_SOURCE_REMOVE;
                    }, this, nullptr);
                    g_source_attach(retry_source, ctx);
                }
                if (e) g_error_free(e);
                return;
            }
            accept_error_logged = false;
            // Full: the oldest connection that has not sent a whole request gives its slot to this
            // one, so half-sent requests cannot keep the page's media waiting. Only once a new
            // connection is really there, so that no waiting one is closed for nothing.
            if (full) {
                auto oldest = oldest_unsent();
                // Closed at once: libsoup's pending read then fails and it lets go of the connection.
                g_socket_shutdown(oldest->second.sock, TRUE, TRUE, nullptr);
                g_socket_close(oldest->second.sock, nullptr);
                g_object_unref(oldest->first);
                conns.erase(oldest);
            }
            adopt(s);
        }
    }

    void adopt(GSocket* s) {
        GSocketConnection* c = g_socket_connection_factory_create_connection(s);
        GSocketAddress* local = g_socket_get_local_address(s, nullptr);
        GSocketAddress* remote = g_socket_get_remote_address(s, nullptr);
        std::uint16_t rport = remote && G_IS_INET_SOCKET_ADDRESS(remote)
                                  ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote))
                                  : 0;
        // The table keeps the connection until its socket is closed (libsoup closes it when it is
        // done with it): a slot is freed only when the descriptor really is.
        conns[G_OBJECT(c)] = Conn{s, rport, State::Fresh, now_s()};
        g_object_unref(s);  // the connection holds it
        GError* e = nullptr;
        if (!soup_server_accept_iostream(server, G_IO_STREAM(c), local, remote, &e)) {
            if (e) g_error_free(e);
            g_socket_close(s, nullptr);
        }
        if (local) g_object_unref(local);
        if (remote) g_object_unref(remote);
    }

    // Once a second: close connections that sent no complete header or sat idle too long.
    void sweep() {
        gint64 now = now_s();
        for (auto it = conns.begin(); it != conns.end();) {
            Conn& c = it->second;
            const bool dropped = g_atomic_int_get(&it->first->ref_count) == 1;  // libsoup let go of it
            if (dropped || g_socket_is_closed(c.sock) || (c.state == State::Closing && now - c.since > 5)) {
                // Done, or shut down and still not let go: it must not hold a slot.
                if (!g_socket_is_closed(c.sock)) g_socket_close(c.sock, nullptr);
                g_object_unref(it->first);
                it = conns.erase(it);
                continue;
            }
            if ((c.state == State::Fresh && now - c.since >= limits.header_timeout_s) ||
                (c.state == State::Idle && now - c.since >= limits.idle_timeout_s))
                shut(c);
            ++it;
        }
        resume_accepting();
    }

    void handle(SoupServerMessage* msg);

    // Server thread, once the loop has ended: every connection, the server and the listener go.
    void release() {
        stopping = true;
        stop_accepting();
        if (retry_source) {
            g_source_destroy(retry_source);
            g_source_unref(retry_source);
            retry_source = nullptr;
        }
        for (auto& [obj, c] : conns) {
            if (!g_socket_is_closed(c.sock)) g_socket_close(c.sock, nullptr);
            g_object_unref(obj);
        }
        conns.clear();
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
            server = nullptr;
        }
        // Let libsoup finish what closing the connections set off (it frees their messages).
        while (g_main_context_iteration(ctx, FALSE)) {
        }
        if (listener) {
            g_socket_close(listener, nullptr);
            g_object_unref(listener);
            listener = nullptr;
        }
    }
};

namespace {

// One response being served. The message is touched only on the server thread and only while
// `gone` is false; the worker reads the file and hands chunks over.
struct Job {
    MediaServer::Impl* d;
    SoupServerMessage* msg;
    std::string file;
    std::string range;
    bool head;

    bool gone = false;  // server thread only: the message is finished or freed
    std::mutex mu;
    std::condition_variable cv;
    std::size_t buffered = 0;  // bytes handed to libsoup and not yet written
    bool cancelled = false;

    void cancel() {
        std::lock_guard lk(mu);
        cancelled = true;
        cv.notify_all();
    }
    void wrote(std::size_t n) {
        std::lock_guard lk(mu);
        buffered = n > buffered ? 0 : buffered - n;
        cv.notify_all();
    }
};

void fail_job(const std::shared_ptr<Job>& job, guint status, const char* text) {
    job->d->post([job, status, text] {
        if (job->gone) return;
        answer_text(job->msg, status, text);
        soup_server_message_unpause(job->msg);
    });
}

// Worker thread: opens without blocking on a FIFO or device, checks what was opened, streams.
void run_job(std::shared_ptr<Job> job) {
    auto* d = job->d;
    int fd = ::open(job->file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        bool denied = errno == EACCES || errno == EPERM;
        return fail_job(job, denied ? 403 : 404, denied ? "Forbidden" : "Not Found");
    }
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // What was actually opened, whatever links led there: never the app's private files.
        char real[PATH_MAX];
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = ::readlink(link.c_str(), real, sizeof real - 1);
        const std::string_view opened(real, n > 0 ? static_cast<std::size_t>(n) : 0);
        ok = n > 0 && !path_inside(opened, d->private_folder);
        for (const auto& f : d->public_inside_private) ok = ok || (n > 0 && path_inside(opened, f));
        // The session's files, through any other name: a hard link leaves no trace in the path.
        for (const auto& f : d->refused) {
            struct stat r{};
            if (::stat(f.c_str(), &r) == 0 && r.st_dev == st.st_dev && r.st_ino == st.st_ino) ok = false;
        }
    }
    if (!ok) {
        ::close(fd);
        return fail_job(job, 404, "Not Found");
    }

    const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t first = 0, len = total;
    guint status = 200;
    std::string content_range;
    if (!job->range.empty()) {
        if (auto r = parse_byte_range(job->range, total)) {
            if (r->first > r->last) {
                ::close(fd);
                std::string cr = "bytes */" + std::to_string(total);
                job->d->post([job, cr] {
                    if (job->gone) return;
                    soup_message_headers_replace(soup_server_message_get_response_headers(job->msg), "Content-Range",
                                                 cr.c_str());
                    answer_text(job->msg, 416, "Range Not Satisfiable");
                    soup_server_message_unpause(job->msg);
                });
                return;
            }
            first = r->first;
            len = r->last - r->first + 1;
            status = 206;
            content_range = "bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) + "/" +
                            std::to_string(total);
        }
    }
    const bool body = !job->head && len > 0;
    d->post([job, status, len, content_range, body] {
        if (job->gone) return;
        SoupMessageHeaders* rh = soup_server_message_get_response_headers(job->msg);
        soup_message_headers_replace(rh, "Accept-Ranges", "bytes");
        soup_message_headers_replace(rh, "Cache-Control", "no-store");
        soup_message_headers_set_content_type(rh, media_content_type(job->file).c_str(), nullptr);
        if (!content_range.empty()) soup_message_headers_replace(rh, "Content-Range", content_range.c_str());
        soup_server_message_set_status(job->msg, status, nullptr);
        // The body is built here, chunk by chunk, so its length is ours to state.
        soup_message_headers_set_content_length(rh, static_cast<goffset>(len));
        SoupMessageBody* b = soup_server_message_get_response_body(job->msg);
        soup_message_body_set_accumulate(b, FALSE);
        if (!body) soup_message_body_complete(b);
        soup_server_message_unpause(job->msg);
    });
    if (!body) {
        ::close(fd);
        return;
    }

    std::uint64_t off = first, left = len;
    while (left > 0) {
        {
            std::unique_lock lk(job->mu);
            job->cv.wait(lk, [&] { return job->cancelled || job->buffered < kMaxBuffered; });
            if (job->cancelled) break;
        }
        std::size_t want = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
        auto* buf = static_cast<char*>(g_malloc(want));
        ssize_t n;
        do n = ::pread(fd, buf, want, static_cast<off_t>(off));
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // The file shrank or failed under us: the promised length cannot be kept, so the
            // connection is closed rather than the body silently cut short.
            g_free(buf);
            d->post([job] {
                if (job->gone) return;
                if (auto* c = job->d->conn_of(job->msg)) job->d->shut(*c);
            });
            break;
        }
        {
            std::lock_guard lk(job->mu);
            job->buffered += static_cast<std::size_t>(n);
        }
        std::shared_ptr<GBytes> bytes(g_bytes_new_take(buf, static_cast<gsize>(n)), g_bytes_unref);
        off += static_cast<std::uint64_t>(n);
        left -= static_cast<std::uint64_t>(n);
        const bool last = left == 0;
        d->post([job, bytes, last] {
            if (!job->gone) {
                SoupMessageBody* b = soup_server_message_get_response_body(job->msg);
                soup_message_body_append_bytes(b, bytes.get());
                if (last) soup_message_body_complete(b);
                soup_server_message_unpause(job->msg);
            }
        });
    }
    ::close(fd);
}

}  // namespace

void MediaServer::Impl::handle(SoupServerMessage* msg) {
    SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
    // libsoup ends connections it was handed (rather than accepted itself) after one exchange;
    // saying so keeps clients from sending a second request into a closing connection.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    // A page elsewhere that rebinds a name to 127.0.0.1 sends its own name here.
    if (!media_host_allowed(soup_message_headers_get_one(req, "Host"), port)) return answer_text(msg, 403, "Forbidden");
    GUri* uri = soup_server_message_get_uri(msg);
    const char* raw = uri ? g_uri_get_path(uri) : nullptr;
    std::string_view path = raw ? raw : "";
    if (path.size() < token.size() + 2 || !equal_constant_time(path.substr(1, token.size()), token) ||
        path[token.size() + 1] != '/')
        return answer_text(msg, 403, "Forbidden");

    const char* method = soup_server_message_get_method(msg);
    bool head = std::strcmp(method, "HEAD") == 0;
    if (!head && std::strcmp(method, "GET") != 0) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", "GET, HEAD");
        return answer_text(msg, 405, "Method Not Allowed");
    }
    // libsoup has decoded the path once already (whatever the URI's flags say): never again.
    auto file = media_request_file(path, token, false);
    bool handed_out = false;
    if (file) {
        std::lock_guard lk(allowed_mu);
        handed_out = allowed.count(*file) > 0;
    }
    if (!handed_out) return answer_text(msg, 404, "Not Found");

    // The one range we serve is read here; libsoup must not apply its own range code.
    const char* range = soup_message_headers_get_one(req, "Range");
    auto job = std::make_shared<Job>();
    job->d = this;
    job->msg = msg;
    job->file = std::move(*file);
    job->range = range ? range : "";
    job->head = head;
    soup_message_headers_remove(req, "Range");

    auto* holder = new std::shared_ptr<Job>(job);
    g_object_weak_ref(G_OBJECT(msg), +[](gpointer h, GObject*) {
        auto* j = static_cast<std::shared_ptr<Job>*>(h);
        (*j)->gone = true;
        (*j)->cancel();
        delete j;
    }, holder);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer j) {
                         static_cast<Job*>(j)->gone = true;
                         static_cast<Job*>(j)->cancel();
                     }),
                     job.get());
    g_signal_connect(msg, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage*, guint n, gpointer j) {
                         static_cast<Job*>(j)->wrote(n);
                     }),
                     job.get());
    soup_server_message_pause(msg);
    try {
        {
            std::lock_guard lk(workers_mu);
            ++workers;
        }
        std::thread([job] {
            run_job(job);
            auto* d = job->d;
            std::lock_guard lk(d->workers_mu);
            --d->workers;
            d->workers_cv.notify_all();
        }).detach();
    } catch (...) {
        {
            std::lock_guard lk(workers_mu);
            --workers;
        }
        answer_text(msg, 503, "Service Unavailable");
        soup_server_message_unpause(msg);
    }
}

MediaServer::MediaServer() : impl_(std::make_unique<Impl>()) {}

MediaServer::~MediaServer() {
    Impl* d = impl_.get();
    if (d->loop) {
        g_main_loop_quit(d->loop);
        if (d->thread.joinable()) d->thread.join();
    }
    // The server thread has let go of libsoup, which cancelled every job; the workers finish
    // their last posts, which the context then drops with its sources.
    {
        std::unique_lock lk(d->workers_mu);
        d->workers_cv.wait(lk, [d] { return d->workers == 0; });
    }
    if (d->loop) g_main_loop_unref(d->loop);
    if (d->ctx) g_main_context_unref(d->ctx);
}

std::string MediaServer::start(const std::filesystem::path& private_folder, MediaLimits limits) {
    Impl* d = impl_.get();
    using State = Impl::State;
    d->limits = limits;
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(private_folder, ec);
    d->private_folder = (ec ? private_folder : canon).lexically_normal().string();
    d->ctx = g_main_context_new();
    d->loop = g_main_loop_new(d->ctx, FALSE);
    std::promise<std::string> ready;
    auto started = ready.get_future();
    d->thread = std::thread([d, &ready] {
        g_main_context_push_thread_default(d->ctx);
        std::string error;
        d->server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(d->server, nullptr, +[](SoupServer*, SoupServerMessage* m, const char*, GHashTable*,
                                                        gpointer self) { static_cast<Impl*>(self)->handle(m); },
                                d, nullptr);
        g_signal_connect(d->server, "request-started", G_CALLBACK(+[](SoupServer*, SoupServerMessage* m, gpointer self) {
                             if (auto* c = static_cast<Impl*>(self)->conn_of(m); c && c->state != State::Closing) {
                                 c->state = c->had_request ? State::Idle : State::Fresh;
                                 c->since = now_s();
                             }
                         }),
                         d);
        g_signal_connect(d->server, "request-read", G_CALLBACK(+[](SoupServer*, SoupServerMessage* m, gpointer self) {
                             if (auto* c = static_cast<Impl*>(self)->conn_of(m); c && c->state != State::Closing)
                                 c->state = State::Busy;
                         }),
                         d);
        auto done = +[](SoupServer*, SoupServerMessage* m, gpointer self) {
            if (auto* c = static_cast<Impl*>(self)->conn_of(m); c && c->state != State::Closing) {
                c->state = State::Idle;
                c->had_request = true;
                c->since = now_s();
            }
            static_cast<Impl*>(self)->resume_accepting();
        };
        g_signal_connect(d->server, "request-finished", G_CALLBACK(done), d);
        g_signal_connect(d->server, "request-aborted", G_CALLBACK(done), d);

        GError* e = nullptr;
        d->listener = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &e);
        if (d->listener) {
            GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
            GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
            g_object_unref(lo);
            g_socket_set_listen_backlog(d->listener, 128);
            bool ok = g_socket_bind(d->listener, addr, FALSE, &e) && g_socket_listen(d->listener, &e);
            g_object_unref(addr);
            if (ok) {
                g_socket_set_blocking(d->listener, FALSE);
                if (GSocketAddress* bound = g_socket_get_local_address(d->listener, &e)) {
                    d->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
                    g_object_unref(bound);
                }
            }
        }
        if (e) {
            error = e->message;
            g_error_free(e);
        } else if (!d->port) {
            error = "no port";
        }
        if (error.empty()) {
            d->resume_accepting();
            GSource* tick = g_timeout_source_new_seconds(1);
            g_source_set_callback(tick, +[](gpointer self) -> gboolean {
                static_cast<Impl*>(self)->sweep();
                return G_SOURCE_CONTINUE;
            }, d, nullptr);
            g_source_attach(tick, d->ctx);
            g_source_unref(tick);
        }
        bool run = error.empty();
        ready.set_value(error);
        if (run) g_main_loop_run(d->loop);
        d->release();
        g_main_context_pop_thread_default(d->ctx);
    });
    std::string error = started.get();
    if (!error.empty()) {
        d->thread.join();
        g_main_loop_unref(d->loop);
        d->loop = nullptr;
        g_main_context_unref(d->ctx);
        d->ctx = nullptr;
    }
    return error;
}

void MediaServer::serve_inside_private(const std::filesystem::path& folder) {
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(folder, ec);
    impl_->public_inside_private.push_back((ec ? folder : canon).lexically_normal().string());
}

void MediaServer::refuse_file(const std::filesystem::path& file) { impl_->refused.push_back(file.string()); }

std::string MediaServer::url_for(std::string_view absolute_path) {
    {
        std::lock_guard lk(impl_->allowed_mu);
        impl_->allowed.emplace(absolute_path);
    }
    return origin() + "/" + impl_->token + percent_encode_path(absolute_path);
}

std::uint16_t MediaServer::port() const { return impl_->port; }

std::string MediaServer::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port.load()); }

}  // namespace vorn::shell
