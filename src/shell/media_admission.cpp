#include "shell/media_admission.hpp"

#include <iostream>

namespace vorn::shell {

namespace {

gint64 now_s() { return g_get_monotonic_time() / G_USEC_PER_SEC; }

std::uint16_t remote_port_of(GSocketAddress* a) {
    return a && G_IS_INET_SOCKET_ADDRESS(a) ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(a)) : 0;
}

}  // namespace

MediaAdmission::MediaAdmission(GMainContext* ctx, SoupServer* server, GSocket* listener, MediaLimits limits)
    : ctx_(ctx), server_(server), listener_(listener), limits_(limits) {}

void MediaAdmission::start() {
    // Member functions reached from C callbacks; `this` outlives the server's messages.
    struct Hooks {
        static MediaAdmission* self(gpointer p) { return static_cast<MediaAdmission*>(p); }
        static void started(SoupServer*, SoupServerMessage* m, gpointer p) { self(p)->request_started(m); }
        static void read(SoupServer*, SoupServerMessage* m, gpointer p) { self(p)->request_read(m); }
        static void done(SoupServer*, SoupServerMessage* m, gpointer p) { self(p)->request_done(m); }
    };
    g_signal_connect(server_, "request-started", G_CALLBACK(Hooks::started), this);
    g_signal_connect(server_, "request-read", G_CALLBACK(Hooks::read), this);
    g_signal_connect(server_, "request-finished", G_CALLBACK(Hooks::done), this);
    g_signal_connect(server_, "request-aborted", G_CALLBACK(Hooks::done), this);
    resume_accepting();
    sweep_source_ = g_timeout_source_new_seconds(1);
    g_source_set_callback(
        sweep_source_,
        +[](gpointer self) -> gboolean {
            static_cast<MediaAdmission*>(self)->sweep();
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(sweep_source_, ctx_);
}

void MediaAdmission::release() {
    stopping_ = true;
    stop_accepting();
    for (GSource** s : {&retry_source_, &sweep_source_}) {
        if (!*s) continue;
        g_source_destroy(*s);
        g_source_unref(*s);
        *s = nullptr;
    }
    for (auto& [c, conn] : conns_) {
        if (!g_socket_is_closed(conn.sock)) g_socket_close(conn.sock, nullptr);
        g_object_unref(c);
    }
    conns_.clear();
}

// libsoup closes the connection's stream whenever it lets go of it (and says so on the message
// it carries); a socket closed here counts the same.
bool MediaAdmission::done_with(GSocketConnection* c, const Conn& conn) {
    return conn.disconnected || g_io_stream_is_closed(G_IO_STREAM(c)) || g_socket_is_closed(conn.sock);
}

MediaAdmission::Conn* MediaAdmission::conn_of(SoupServerMessage* msg) {
    const std::uint16_t port = remote_port_of(soup_server_message_get_remote_address(msg));
    if (!port) return nullptr;
    for (auto& [c, conn] : conns_)
        if (conn.remote_port == port && !conn.disconnected) return &conn;
    return nullptr;
}

void MediaAdmission::request_started(SoupServerMessage* msg) {
    g_signal_connect(msg, "disconnected", G_CALLBACK(+[](SoupServerMessage* m, gpointer p) {
                         static_cast<MediaAdmission*>(p)->disconnected(m);
                     }),
                     this);
    if (auto* c = conn_of(msg); c && c->state != State::Closing) {
        c->state = c->had_request ? State::Idle : State::Fresh;
        c->since = now_s();
    }
}

void MediaAdmission::request_read(SoupServerMessage* msg) {
    if (auto* c = conn_of(msg); c && c->state != State::Closing) c->state = State::Busy;
}

void MediaAdmission::request_done(SoupServerMessage* msg) {
    if (auto* c = conn_of(msg); c && c->state != State::Closing) {
        c->state = State::Idle;
        c->had_request = true;
        c->since = now_s();
    }
    resume_accepting();
}

void MediaAdmission::disconnected(SoupServerMessage* msg) {
    if (auto* c = conn_of(msg)) c->disconnected = true;
    purge();
    resume_accepting();
}

void MediaAdmission::close_connection_of(SoupServerMessage* msg) {
    if (auto* c = conn_of(msg)) shut(*c);
}

void MediaAdmission::shut(Conn& c) {
    if (c.state == State::Closing) return;
    c.state = State::Closing;
    c.since = now_s();
    g_socket_shutdown(c.sock, TRUE, TRUE, nullptr);
}

void MediaAdmission::drop(Table::iterator& it) {
    if (!g_socket_is_closed(it->second.sock)) g_socket_close(it->second.sock, nullptr);
    g_object_unref(it->first);
    it = conns_.erase(it);
}

// Entries whose connection libsoup is done with hold no slot.
void MediaAdmission::purge() {
    for (auto it = conns_.begin(); it != conns_.end();) {
        if (done_with(it->first, it->second))
            drop(it);
        else
            ++it;
    }
}

// The oldest connection that has not sent a whole request, or end() when every one is busy.
MediaAdmission::Table::iterator MediaAdmission::oldest_unsent() {
    auto oldest = conns_.end();
    for (auto it = conns_.begin(); it != conns_.end(); ++it) {
        if (it->second.state == State::Busy) continue;
        if (oldest == conns_.end() || it->second.since < oldest->second.since) oldest = it;
    }
    return oldest;
}

void MediaAdmission::stop_accepting() {
    if (!accept_source_) return;
    g_source_destroy(accept_source_);
    g_source_unref(accept_source_);
    accept_source_ = nullptr;
}

void MediaAdmission::resume_accepting() {
    if (accept_source_ || retry_source_ || !listener_ || stopping_) return;
    if (conns_.size() >= limits_.max_connections && oldest_unsent() == conns_.end()) return;
    accept_source_ = g_socket_create_source(listener_, G_IO_IN, nullptr);
    GSocketSourceFunc ready = +[](GSocket*, GIOCondition, gpointer self) -> gboolean {
        static_cast<MediaAdmission*>(self)->accept_ready();
        return G_SOURCE_CONTINUE;
    };
    g_source_set_callback(accept_source_, G_SOURCE_FUNC(ready), this, nullptr);
    g_source_attach(accept_source_, ctx_);
}

void MediaAdmission::accept_ready() {
    for (;;) {
        purge();
        const bool full = conns_.size() >= limits_.max_connections;
        // Every slot serves a request: the rest wait in the backlog.
        if (full && oldest_unsent() == conns_.end()) return stop_accepting();
        GError* e = nullptr;
        GSocket* s = g_socket_accept(listener_, nullptr, &e);
        if (!s) {
            accept_failed(e);
            return;
        }
        accept_error_logged_ = false;
        // Full: the oldest connection that has not sent a whole request gives its slot to this
        // one, so half-sent requests cannot keep the page's media waiting. Only once a new
        // connection is really there, so that no waiting one is closed for nothing.
        if (full) {
            auto oldest = oldest_unsent();
            // Closed at once: libsoup's pending read then fails and it lets go of the connection.
            g_socket_shutdown(oldest->second.sock, TRUE, TRUE, nullptr);
            drop(oldest);
        }
        adopt(s);
    }
}

// Out of descriptors or the like: try again shortly, never give up listening.
bool MediaAdmission::accept_failed(GError* e) {
    const bool again = g_error_matches(e, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    if (!again) {
        if (!accept_error_logged_)
            std::cerr << "vorn-studio: the media server cannot accept a connection: "
                      << (e ? e->message : "unknown error") << "\n";
        accept_error_logged_ = true;
        stop_accepting();
        retry_source_ = g_timeout_source_new(200);
        g_source_set_callback(
            retry_source_,
            +[](gpointer self) -> gboolean {
                auto* d = static_cast<MediaAdmission*>(self);
                g_source_unref(d->retry_source_);
                d->retry_source_ = nullptr;
                d->resume_accepting();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(retry_source_, ctx_);
    }
    if (e) g_error_free(e);
    return again;
}

void MediaAdmission::adopt(GSocket* s) {
    GSocketConnection* c = g_socket_connection_factory_create_connection(s);
    GSocketAddress* local = g_socket_get_local_address(s, nullptr);
    GSocketAddress* remote = g_socket_get_remote_address(s, nullptr);
    // The table keeps its own reference until libsoup is done with the connection: a slot is
    // freed only when the descriptor really is.
    conns_[c] = Conn{s, remote_port_of(remote), State::Fresh, now_s()};
    g_object_unref(s);  // the connection holds it
    GError* e = nullptr;
    if (!soup_server_accept_iostream(server_, G_IO_STREAM(c), local, remote, &e)) {
        if (e) g_error_free(e);
        g_socket_close(s, nullptr);
    }
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
}

// Once a second: close connections that sent no complete header or sat idle too long.
void MediaAdmission::sweep() {
    const gint64 now = now_s();
    for (auto it = conns_.begin(); it != conns_.end();) {
        Conn& c = it->second;
        // Done, or shut down and still not let go: it must not hold a slot.
        if (done_with(it->first, c) || (c.state == State::Closing && now - c.since > 5)) {
            drop(it);
            continue;
        }
        if ((c.state == State::Fresh && now - c.since >= limits_.header_timeout_s) ||
            (c.state == State::Idle && now - c.since >= limits_.idle_timeout_s))
            shut(c);
        ++it;
    }
    resume_accepting();
}

}  // namespace vorn::shell
