#pragma once
// Connection admission of the media server: it accepts connections itself (so that it can cap
// them), hands each to libsoup, and frees a slot once libsoup has disconnected it (the message's
// "disconnected" signal, or the connection's stream found closed). Connections that send no whole
// request header in time, or sit idle too long, are closed; when every slot is taken the oldest
// connection still without a whole request gives way to a new one. Server thread only.
#include <cstdint>
#include <unordered_map>

#include <libsoup/soup.h>

#include "shell/media_server.hpp"

namespace vorn::shell {

class MediaAdmission {
public:
    MediaAdmission(GMainContext* ctx, SoupServer* server, GSocket* listener, MediaLimits limits);
    MediaAdmission(const MediaAdmission&) = delete;
    MediaAdmission& operator=(const MediaAdmission&) = delete;

    // Starts accepting and the once-a-second sweep. Connects to the server's request signals.
    void start();
    // Stops accepting and closes every connection it holds.
    void release();
    // Closes the connection that carries `msg` (its answer cannot be kept).
    void close_connection_of(SoupServerMessage* msg);

private:
    enum class State { Fresh, Idle, Busy, Closing };
    struct Conn {
        GSocket* sock;  // owned by the connection; valid while it is in the table
        std::uint16_t remote_port;
        State state;
        gint64 since;
        bool had_request = false;
        bool disconnected = false;  // libsoup said so
    };
    using Table = std::unordered_map<GSocketConnection*, Conn>;

    static bool done_with(GSocketConnection* c, const Conn& conn);
    Conn* conn_of(SoupServerMessage* msg);
    void request_started(SoupServerMessage* msg);
    void request_read(SoupServerMessage* msg);
    void request_done(SoupServerMessage* msg);
    void disconnected(SoupServerMessage* msg);
    void shut(Conn& c);
    void drop(Table::iterator& it);
    void purge();
    Table::iterator oldest_unsent();
    void stop_accepting();
    void resume_accepting();
    void accept_ready();
    bool accept_failed(GError* e);
    void adopt(GSocket* s);
    void sweep();

    GMainContext* ctx_;
    SoupServer* server_;
    GSocket* listener_;
    MediaLimits limits_;
    Table conns_;
    GSource* accept_source_ = nullptr;
    GSource* retry_source_ = nullptr;
    GSource* sweep_source_ = nullptr;
    bool accept_error_logged_ = false;
    bool stopping_ = false;
};

}  // namespace vorn::shell
