// The server: a thread and main context of its own, the libsoup server, the request handler and
// the table of handed-out paths. Admission (media_admission) and the file jobs (media_files)
// run on that thread too; only the jobs' workers run elsewhere.
#include "shell/media_server.hpp"

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <libsoup/soup.h>

#include "platform/ids.hpp"
#include "shell/media_admission.hpp"
#include "shell/media_files.hpp"
#include "shell/media_request.hpp"

namespace vorn::shell {

struct MediaServer::Impl {
    std::string token = platform::random_hex(16);
    std::atomic<std::uint16_t> port{0};
    MediaLimits limits;
    ServeRules rules;

    std::mutex allowed_mu;
    std::unordered_set<std::string> allowed;

    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    SoupServer* server = nullptr;
    GSocket* listener = nullptr;
    std::unique_ptr<MediaAdmission> admission;
    std::unique_ptr<MediaJobs> jobs;

    std::string listen();
    void run(std::promise<std::string>& ready);
    void handle(SoupServerMessage* msg);
    void release();
};

// Server thread: a listening socket on 127.0.0.1 with a random port. Empty string or the error.
std::string MediaServer::Impl::listen() {
    GError* e = nullptr;
    listener = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &e);
    if (listener) {
        GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
        g_object_unref(lo);
        g_socket_set_listen_backlog(listener, 128);
        const bool ok = g_socket_bind(listener, addr, FALSE, &e) && g_socket_listen(listener, &e);
        g_object_unref(addr);
        if (ok) {
            g_socket_set_blocking(listener, FALSE);
            if (GSocketAddress* bound = g_socket_get_local_address(listener, &e)) {
                port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
                g_object_unref(bound);
            }
        }
    }
    std::string error;
    if (e) {
        error = e->message;
        g_error_free(e);
    } else if (!port) {
        error = "no port";
    }
    return error;
}

void MediaServer::Impl::run(std::promise<std::string>& ready) {
    g_main_context_push_thread_default(ctx);
    server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server, nullptr,
        +[](SoupServer*, SoupServerMessage* m, const char*, GHashTable*, gpointer self) {
            static_cast<Impl*>(self)->handle(m);
        },
        this, nullptr);
    const std::string error = listen();
    if (error.empty()) {
        admission = std::make_unique<MediaAdmission>(ctx, server, listener, limits);
        jobs = std::make_unique<MediaJobs>(ctx, rules,
                                           [this](SoupServerMessage* m) { admission->close_connection_of(m); });
        admission->start();
    }
    ready.set_value(error);
    if (error.empty()) g_main_loop_run(loop);
    release();
    g_main_context_pop_thread_default(ctx);
}

// Server thread, once the loop has ended: every connection, the server and the listener go.
void MediaServer::Impl::release() {
    if (admission) admission->release();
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

void MediaServer::Impl::handle(SoupServerMessage* msg) {
    SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* res = soup_server_message_get_response_headers(msg);
    // libsoup ends connections it was handed (rather than accepted itself) after one exchange;
    // saying so keeps clients from sending a second request into a closing connection.
    soup_message_headers_replace(res, "Connection", "close");
    // A page elsewhere that rebinds a name to 127.0.0.1 sends its own name here.
    if (!media_host_allowed(soup_message_headers_get_one(req, "Host"), port)) return answer_text(msg, 403, "Forbidden");
    GUri* uri = soup_server_message_get_uri(msg);
    const char* raw = uri ? g_uri_get_path(uri) : nullptr;
    const std::string_view path = raw ? raw : "";
    if (!media_token_matches(path, token)) return answer_text(msg, 403, "Forbidden");

    const char* method = soup_server_message_get_method(msg);
    const bool head = std::strcmp(method, "HEAD") == 0;
    if (!head && std::strcmp(method, "GET") != 0) {
        soup_message_headers_replace(res, "Allow", "GET, HEAD");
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
    std::string range_header = range ? range : "";
    soup_message_headers_remove(req, "Range");
    jobs->serve(msg, std::move(*file), std::move(range_header), head);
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
    if (d->jobs) d->jobs->wait_idle();
    if (d->loop) g_main_loop_unref(d->loop);
    if (d->ctx) g_main_context_unref(d->ctx);
}

std::string MediaServer::start(const std::filesystem::path& private_folder, MediaLimits limits) {
    Impl* d = impl_.get();
    d->limits = limits;
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(private_folder, ec);
    d->rules.private_folder = (ec ? private_folder : canon).lexically_normal().string();
    d->ctx = g_main_context_new();
    d->loop = g_main_loop_new(d->ctx, FALSE);
    std::promise<std::string> ready;
    auto started = ready.get_future();
    d->thread = std::thread([d, &ready] { d->run(ready); });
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
    impl_->rules.public_inside_private.push_back((ec ? folder : canon).lexically_normal().string());
}

void MediaServer::refuse_file(const std::filesystem::path& file) { impl_->rules.refused.push_back(file.string()); }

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
