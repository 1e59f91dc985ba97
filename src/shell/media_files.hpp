#pragma once
// The media server's file jobs: each response's file is opened, checked and read on a worker
// thread of its own, in bounded chunks handed to libsoup on the server's thread.
#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <libsoup/soup.h>

namespace vorn::shell {

std::string media_content_type(std::string_view path);

// Which opened files may be served, judged by where they really are (after every link) and by
// what they are (device and inode), never by the name asked for.
struct ServeRules {
    std::string private_folder;                      // never served...
    std::vector<std::string> public_inside_private;  // ...but for these folders inside it
    std::vector<std::string> refused;                // never served under any name
    // `fd` is open on a regular file whose status is `st`.
    bool allows(int fd, const struct stat& st) const;
};

class MediaJobs {
public:
    // `ctx`: the server thread's context, where every touch of a message happens. `close_connection`
    // ends the connection of a message whose promised length cannot be kept.
    MediaJobs(GMainContext* ctx, const ServeRules& rules, std::function<void(SoupServerMessage*)> close_connection);
    // Server thread: pauses `msg` and answers it from a worker.
    void serve(SoupServerMessage* msg, std::string file, std::string range_header, bool head);
    // Waits until every worker has ended (their last posts are dropped with the context).
    void wait_idle();

    // Server thread only.
    void post(std::function<void()> fn);
    GMainContext* context() const { return ctx_; }
    const ServeRules& rules() const { return rules_; }
    const std::function<void(SoupServerMessage*)>& close_connection() const { return close_; }

private:
    GMainContext* ctx_;
    const ServeRules& rules_;
    std::function<void(SoupServerMessage*)> close_;
    std::mutex mu_;
    std::condition_variable cv_;
    unsigned running_ = 0;
};

// Sets a plain-text answer on `msg` (server thread).
void answer_text(SoupServerMessage* msg, guint status, const char* text);

}  // namespace vorn::shell
