#include "shell/media_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>

#include "shell/media_request.hpp"

namespace vorn::shell {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxBuffered = 4 * kChunk;  // read ahead of what the socket has taken

// One response being served. The message is touched only on the server thread and only while
// `gone` is false; the worker reads the file and hands chunks over.
struct Job {
    MediaJobs* jobs;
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
    // Worker: waits for room in libsoup's buffer; false once the message is gone.
    bool wait_for_room() {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return cancelled || buffered < kMaxBuffered; });
        return !cancelled;
    }
    void handed(std::size_t n) {
        std::lock_guard lk(mu);
        buffered += n;
    }
};

using JobPtr = std::shared_ptr<Job>;

void fail_job(const JobPtr& job, guint status, const char* text) {
    job->jobs->post([job, status, text] {
        if (job->gone) return;
        answer_text(job->msg, status, text);
        soup_server_message_unpause(job->msg);
    });
}

// Worker: the job's file, opened without blocking on a FIFO or device, when it may be served;
// -1 after answering the error.
int open_checked(const JobPtr& job, struct stat& st) {
    int fd = ::open(job->file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        fail_job(job, denied ? 403 : 404, denied ? "Forbidden" : "Not Found");
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !job->jobs->rules().allows(fd, st)) {
        ::close(fd);
        fail_job(job, 404, "Not Found");
        return -1;
    }
    return fd;
}

// Worker: posts the status and headers; the body follows unless `body` is false.
void post_headers(const JobPtr& job, const RangeAnswer& a, bool body) {
    job->jobs->post([job, a, body] {
        if (job->gone) return;
        SoupMessageHeaders* rh = soup_server_message_get_response_headers(job->msg);
        if (a.status == 416) {
            soup_message_headers_replace(rh, "Content-Range", a.content_range.c_str());
            answer_text(job->msg, 416, "Range Not Satisfiable");
            soup_server_message_unpause(job->msg);
            return;
        }
        soup_message_headers_replace(rh, "Accept-Ranges", "bytes");
        soup_message_headers_replace(rh, "Cache-Control", "no-store");
        soup_message_headers_set_content_type(rh, media_content_type(job->file).c_str(), nullptr);
        if (!a.content_range.empty()) soup_message_headers_replace(rh, "Content-Range", a.content_range.c_str());
        soup_server_message_set_status(job->msg, a.status, nullptr);
        // The body is built here, chunk by chunk, so its length is ours to state.
        soup_message_headers_set_content_length(rh, static_cast<goffset>(a.length));
        SoupMessageBody* b = soup_server_message_get_response_body(job->msg);
        soup_message_body_set_accumulate(b, FALSE);
        if (!body) soup_message_body_complete(b);
        soup_server_message_unpause(job->msg);
    });
}

// Worker: reads `len` bytes from `off` and hands them over in chunks, no further ahead of the
// socket than kMaxBuffered.
void stream(const JobPtr& job, int fd, std::uint64_t off, std::uint64_t left) {
    while (left > 0 && job->wait_for_room()) {
        const std::size_t want = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
        auto* buf = static_cast<char*>(g_malloc(want));
        ssize_t n;
        do n = ::pread(fd, buf, want, static_cast<off_t>(off));
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // The file shrank or failed under us: the promised length cannot be kept, so the
            // connection is closed rather than the body silently cut short.
            g_free(buf);
            job->jobs->post([job] {
                if (!job->gone) job->jobs->close_connection()(job->msg);
            });
            return;
        }
        job->handed(static_cast<std::size_t>(n));
        std::shared_ptr<GBytes> bytes(g_bytes_new_take(buf, static_cast<gsize>(n)), g_bytes_unref);
        off += static_cast<std::uint64_t>(n);
        left -= static_cast<std::uint64_t>(n);
        const bool last = left == 0;
        job->jobs->post([job, bytes, last] {
            if (job->gone) return;
            SoupMessageBody* b = soup_server_message_get_response_body(job->msg);
            soup_message_body_append_bytes(b, bytes.get());
            if (last) soup_message_body_complete(b);
            soup_server_message_unpause(job->msg);
        });
    }
}

void run_job(const JobPtr& job) {
    struct stat st {};
    const int fd = open_checked(job, st);
    if (fd < 0) return;
    const RangeAnswer a = range_answer(job->range, static_cast<std::uint64_t>(st.st_size));
    const bool body = a.status != 416 && !job->head && a.length > 0;
    post_headers(job, a, body);
    if (body) stream(job, fd, a.first, a.length);
    ::close(fd);
}

// The job ends with its message: freed (weak reference) or finished, whichever comes first.
void follow_message(const JobPtr& job) {
    auto* holder = new JobPtr(job);
    g_object_weak_ref(
        G_OBJECT(job->msg),
        +[](gpointer h, GObject*) {
            auto* j = static_cast<JobPtr*>(h);
            (*j)->gone = true;
            (*j)->cancel();
            delete j;
        },
        holder);
    g_signal_connect(job->msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer j) {
                         static_cast<Job*>(j)->gone = true;
                         static_cast<Job*>(j)->cancel();
                     }),
                     job.get());
    g_signal_connect(job->msg, "wrote-body-data",
                     G_CALLBACK(+[](SoupServerMessage*, guint n, gpointer j) { static_cast<Job*>(j)->wrote(n); }),
                     job.get());
}

}  // namespace

void answer_text(SoupServerMessage* msg, guint status, const char* text) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text, std::strlen(text));
}

std::string media_content_type(std::string_view path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot))
        return "application/octet-stream";
    gchar* lower = g_ascii_strdown(path.data() + dot + 1, static_cast<gssize>(path.size() - dot - 1));
    const std::string ext = lower;
    g_free(lower);
    static constexpr std::pair<const char*, const char*> kTypes[] = {
        {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"png", "image/png"},  {"webp", "image/webp"},
        {"gif", "image/gif"},   {"mp4", "video/mp4"},   {"m4v", "video/mp4"},  {"mov", "video/quicktime"},
        {"webm", "video/webm"}, {"m4a", "audio/mp4"},   {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},
        {"aac", "audio/aac"},   {"ttf", "font/ttf"},    {"otf", "font/otf"},
    };
    for (const auto& [e, type] : kTypes)
        if (ext == e) return type;
    return "application/octet-stream";
}

bool ServeRules::allows(int fd, const struct stat& st) const {
    // What was actually opened, whatever links led there: never the app's private files.
    char real[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), real, sizeof real - 1);
    if (n <= 0) return false;
    const std::string_view opened(real, static_cast<std::size_t>(n));
    bool ok = !path_inside(opened, private_folder);
    for (const auto& f : public_inside_private) ok = ok || path_inside(opened, f);
    // The session's files, through any other name: a hard link leaves no trace in the path.
    for (const auto& f : refused) {
        struct stat r {};
        if (::stat(f.c_str(), &r) == 0 && r.st_dev == st.st_dev && r.st_ino == st.st_ino) ok = false;
    }
    return ok;
}

MediaJobs::MediaJobs(GMainContext* ctx, const ServeRules& rules, std::function<void(SoupServerMessage*)> close)
    : ctx_(ctx), rules_(rules), close_(std::move(close)) {}

void MediaJobs::post(std::function<void()> fn) {
    auto* f = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        ctx_, G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        f, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void MediaJobs::serve(SoupServerMessage* msg, std::string file, std::string range, bool head) {
    auto job = std::make_shared<Job>();
    job->jobs = this;
    job->msg = msg;
    job->file = std::move(file);
    job->range = std::move(range);
    job->head = head;
    follow_message(job);
    soup_server_message_pause(msg);
    {
        std::lock_guard lk(mu_);
        ++running_;
    }
    try {
        std::thread([this, job] {
            run_job(job);
            std::lock_guard lk(mu_);
            --running_;
            cv_.notify_all();
        }).detach();
    } catch (...) {
        {
            std::lock_guard lk(mu_);
            --running_;
        }
        answer_text(msg, 503, "Service Unavailable");
        soup_server_message_unpause(msg);
    }
}

void MediaJobs::wait_idle() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return running_ == 0; });
}

}  // namespace vorn::shell
