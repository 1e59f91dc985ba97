/*
 * Runs one acceptor thread that polls a loopback listener and gives each accepted connection its
 * own worker thread, which builds a Conn and passes it to the handler. The handler pulls requests
 * through read_request and answers with send, often with text from http_response. Reads and
 * accepts wait in slices of 100 ms, so stopping_ is noticed even when no peer moves. The mutex mu_
 * guards open_fds_ and workers_, and stall sleeps on cv_ under it. Stopping goes in a fixed order:
 * flag and shutdowns, acceptor, workers, then the listener.
 */
#include "support/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace vorn::test {

// Compares exactly, so callers pass the name in lower case, as read_request stores it. With
// duplicates the first one sent wins, and the pointer lives only as long as the request.
const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return &v;
    return nullptr;
}

// Bytes read past the end of this request stay in pending_, so a second call on the same
// connection starts with them before it touches the socket.
std::optional<HttpRequest> Conn::read_request() {
    auto fill = [&]() -> bool {
        char buf[16384];
        for (;;) {
            if (server_->stopping()) return false;
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, 100);
            if (r == 0) continue;
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            pending_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
    };
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
        // The size is checked before each further read, so a head that never ends is given up once
        // more than 1 MiB has been gathered.
        if (pending_.size() > (1u << 20) || !fill()) return std::nullopt;
    }
    HttpRequest rq;
    std::string head = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    // Equal positions mean a single space, hence no separate target. For "GET /a?b=1 HTTP/1.1" the
    // spaces are at 3 and 10, which gives the target "/a?b=1" and the path "/a".
    if (sp1 == std::string::npos || sp2 == sp1) return std::nullopt;
    rq.method = first.substr(0, sp1);
    rq.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    rq.path = rq.target.substr(0, rq.target.find('?'));
    // A request line without headers has no line break left in head; starting at its end skips the
    // loop.
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        pos = e + 2;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        // For a value of blanks alone the search gives npos, and the erase then empties the
        // string.
        value.erase(0, value.find_first_not_of(" \t"));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        rq.headers.emplace_back(std::move(name), std::move(value));
    }
    std::size_t length = 0;
    if (auto cl = rq.header("content-length")) length = std::stoul(*cl);
    while (pending_.size() < length)
        if (!fill()) return std::nullopt;
    rq.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return rq;
}

bool Conn::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the test process. A short write just loops with the rest.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Conn::stall(std::chrono::milliseconds ms) {
    std::unique_lock lk(server_->mu_);
    server_->cv_.wait_for(lk, ms, [&] { return server_->stopping(); });
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname reads back below.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

RawServer::~RawServer() { stop(); }

std::string RawServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void RawServer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lk(mu_);
        // Checked again under the lock: stop may have walked open_fds_ since the poll, and a
        // connection added now would miss its shutdown.
        if (stopping_) {
            ::close(fd);
            break;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] {
            Conn c(fd, this);
            try {
                handler_(c);
            } catch (...) {
            }
            std::lock_guard lk2(mu_);
            auto it = std::find(open_fds_.begin(), open_fds_.end(), fd);
            // Erasing and closing happen under one lock, so stop cannot shut down a descriptor
            // number that has been closed and reused.
            if (it != open_fds_.end()) {
                open_fds_.erase(it);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
            }
        });
    }
}

void RawServer::stop() {
    {
        std::lock_guard lk(mu_);
        // The exchange lets the first caller do the work; the destructor after an explicit stop
        // returns here.
        if (stopping_.exchange(true)) return;
        // Shutdown wakes a worker blocked on its socket, while the close stays with that worker.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor has ended, so the list is final. It is joined outside mu_ because each worker
    // takes that lock to finish.
    std::list<std::thread> workers;
    {
        std::lock_guard lk(mu_);
        workers.swap(workers_);
    }
    for (auto& t : workers)
        if (t.joinable()) t.join();
    ::close(listen_fd_);
}

static const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 422: return "Unprocessable Entity";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

std::string http_response(int status, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers, bool with_length) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    // A 204 carries no length. With with_length false the closing of the connection marks the end
    // of the body.
    if (with_length && status != 204) out += "content-length: " + std::to_string(body.size()) + "\r\n";
    out += "connection: close\r\n\r\n";
    out += body;
    return out;
}

}  // namespace vorn::test
