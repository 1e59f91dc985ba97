#pragma once
// A loopback TCP server for tests where every byte, cut and stall must be exact: the handler
// gets the raw connection, reads the request and writes whatever it likes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vorn::test {

struct HttpRequest {
    std::string method;
    std::string target;                                        // as sent: path and query
    std::string path;                                          // without the query
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
    std::string body;

    const std::string* header(std::string_view name) const;
};

class RawServer;

class Conn {
public:
    Conn(int fd, RawServer* server) : fd_(fd), server_(server) {}
    // One request (head and a content-length body); none when the peer closed or sent junk.
    std::optional<HttpRequest> read_request();
    bool send(std::string_view bytes);
    // Waits until the server stops or the time passes, whichever comes first.
    void stall(std::chrono::milliseconds ms);
    int fd() const { return fd_; }

private:
    int fd_;
    RawServer* server_;
    std::string pending_;
};

class RawServer {
public:
    using Handler = std::function<void(Conn&)>;
    explicit RawServer(Handler handler);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path = "") const;
    // Closes the listener and every connection, and joins every thread.
    void stop();
    bool stopping() const { return stopping_; }

private:
    friend class Conn;
    void accept_loop();

    Handler handler_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::list<std::thread> workers_;
    std::vector<int> open_fds_;
};

// "HTTP/1.1 <status> <reason>\r\n" + headers + content-length + "connection: close" + body.
std::string http_response(int status, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers = {},
                          bool with_length = true);

}  // namespace vorn::test
