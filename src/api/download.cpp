/*
 * Downloads one URL into one file and picks up after the bytes already on disk. The target's size
 * decides whether a range is requested; the exchange then hands the answer to a sink, whose head
 * step checks the status and range and opens the file, and whose chunk step appends and counts.
 * Once the exchange has returned a Response, the finish step turns the sink's recorded state into
 * the result. A failure while streaming is stored in the sink and stops the transfer by answering
 * false, so finish has to run for it to be reported.
 */
#include "api/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "api/client.hpp"
#include "api/text.hpp"
#include "platform/paths.hpp"

namespace vorn::api {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kErrorBodyLimit = 1u << 20;

// Digits only, one optional leading "+", no blanks, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    // For an unsigned type from_chars accepts no sign, so "-5" and "++5" fail; the end-pointer
    // check rejects leftovers such as "12a".
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The total after the first "/" of a content-range value.
std::optional<std::uint64_t> range_total(std::string_view v) {
    auto slash = v.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto rest = v.substr(slash + 1);
    // A total given as "*" (unknown) has no digits and comes back as none.
    return parse_u64(rest.substr(0, rest.find('/')));
}

// The first byte a content-range value names ("bytes 1000-1999/2000" gives 1000).
std::optional<std::uint64_t> range_start(std::string_view v) {
    if (v.rfind("bytes ", 0) != 0) return std::nullopt;
    v.remove_prefix(6);
    auto dash = v.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return parse_u64(v.substr(0, dash));
}

class FileSink final : public BodySink {
public:
    FileSink(fs::path target, std::uint64_t existing, const ByteProgress& progress,
             const std::optional<SizeLimit>& limit, const WaitProgress& waiting)
        : target_(std::move(target)),
          existing_(existing),
          progress_(progress),
          limit_(limit),
          waiting_(waiting),
          done_(existing) {}

    void waiting(std::chrono::milliseconds waited) override {
        // Silence is reported before the head (status still 0) and during a 2xx body, but not
        // while an error body is being read.
        if (waiting_ && (status_ == 0 || (status_ >= 200 && status_ <= 299))) waiting_(done_, total_, waited);
    }
    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool head(const Response& r) override {
        status_ = r.status;
        if (r.status < 200 || r.status > 299) {
            const std::string* cr = r.header("content-range");
            // Asked for the rest of a file that is already whole: nothing is missing.
            if (r.status == 416 && existing_ > 0 && cr && visible_ascii(*cr) && cr->rfind("bytes */", 0) == 0 &&
                range_total(*cr) == existing_)
                complete_ = true;
            return true;  // the error body is collected below
        }
        std::optional<std::uint64_t> length;
        if (const std::string* cl = r.header("content-length")) length = parse_u64(*cl);
        bool append = r.status == 206;
        if (append) {
            const std::string* cr = r.header("content-range");
            bool readable = cr && visible_ascii(*cr);
            // Appending any other part than the one asked for would corrupt the file.
            if (readable && range_start(*cr) != existing_) {
                error_ = ApiError::io("the server answered a byte range that does not start at byte " +
                                      std::to_string(existing_) + " (" + *cr + ")");
                return false;
            }
            auto total = readable ? range_total(*cr) : std::nullopt;
            // On a 206 the content-length covers only the part sent: 1000 bytes kept plus a length
            // of 500 gives 1500.
            total_ = total ? *total : existing_ + length.value_or(0);
            done_ = existing_;
            in_file_ = existing_;
        } else {
            // Any other 2xx carries the file from its first byte, so the length is the total and
            // counting restarts at zero.
            total_ = length.value_or(0);
            done_ = 0;
            in_file_ = 0;
        }
        // A file announced larger than the caller allows is not begun, and what it left goes.
        if (limit_ && total_ > limit_->bytes) return over_limit();
        std::error_code ec;
        bool truncate = false;
        if (!append && existing_ > 0) {
            // The whole file comes anew; if the old one cannot go, it is truncated instead.
            if (!fs::remove(target_, ec) || ec) truncate = true;
        }
        // A failure here is not checked, because the open below then fails and reports it.
        fs::create_directories(target_.parent_path(), ec);
        // Never written through a link planted at the target.
        int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0);
        // O_APPEND places resumed bytes behind the kept ones without a seek.
        fd_ = ::open(target_.c_str(), flags, 0644);
        if (fd_ < 0) {
            error_ = ApiError::io_errno(errno);
            return false;
        }
        return true;
    }

    bool chunk(const char* data, std::size_t n) override {
        if (status_ < 200 || status_ > 299) {
            if (error_body_.size() + n > kErrorBodyLimit) {
                // Fills the buffer to exactly the cap; the flag lets finish tell this deliberate
                // stop from a body that broke off.
                error_body_.append(data, kErrorBodyLimit - error_body_.size());
                overflow_ = true;
                return false;
            }
            error_body_.append(data, n);
            return true;
        }
        // Catches a body whose size was not announced or was understated. With a limit of 100 and
        // 90 bytes held, a chunk of 11 is refused. The min keeps the unsigned subtraction from
        // wrapping when the file already exceeds the limit.
        if (limit_ && n > limit_->bytes - std::min(limit_->bytes, in_file_)) return over_limit();
        std::size_t off = 0;
        while (off < n) {
            ssize_t w = ::write(fd_, data + off, n - off);
            // A write may be interrupted or take only part of the buffer, so the loop goes on from
            // the offset reached.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error_ = w < 0 ? ApiError::io_errno(errno) : ApiError::io("failed to write whole buffer");
                return false;
            }
            off += static_cast<std::size_t>(w);
        }
        in_file_ += n;
        done_ += n;
        if (progress_) progress_(done_, total_);
        return true;
    }

    Result<std::uint64_t, ApiError> finish(const Response& r) {
        // The sink's own error comes first, so a full disk or an exceeded limit is reported as
        // such, whatever the Response says of the body.
        if (error_) return Err{std::move(*error_)};
        if (status_ < 200 || status_ > 299) {
            if (complete_) return existing_;
            // A body that broke off counts as empty; one that was too long is kept cut.
            return Err{ApiError::status(
                status_, r.body_failed && !overflow_ ? std::string() : to_utf8_lossy(error_body_), r.url)};
        }
        // The partial file stays, so the next call can resume from it.
        if (r.body_failed) return Err{ApiError{IoFailure{r.body_error, true, 0, r.body_stalled}}};
        // Write errors the system has delayed surface here, before success is reported.
        if (::fsync(fd_) != 0) return Err{ApiError::io_errno(errno)};
        int fd = fd_;
        // Cleared before closing so the destructor cannot close the same descriptor number twice.
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return Err{ApiError::io_errno(errno)};
        // The announced size, not a count of bytes written; 0 when the server gave none.
        return total_;
    }

private:
    // Removes the file, including bytes kept from an earlier run, so a later call does not resume
    // it. Returns false so head and chunk can pass it straight on.
    bool over_limit() {
        error_ = ApiError::message(limit_->text);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ::unlink(target_.c_str());
        return false;
    }

    fs::path target_;
    std::uint64_t existing_;
    // These references point at the caller's objects, which must outlive the sink.
    const ByteProgress& progress_;
    const std::optional<SizeLimit>& limit_;
    const WaitProgress& waiting_;
    // Starts at the kept size so that waits reported before the head already show those bytes.
    std::uint64_t done_ = 0;
    std::uint64_t in_file_ = 0;
    std::uint16_t status_ = 0;
    std::uint64_t total_ = 0;
    int fd_ = -1;
    bool complete_ = false;
    bool overflow_ = false;
    std::string error_body_;
    std::optional<ApiError> error_;
};

}  // namespace

std::chrono::seconds download_stall_limit() {
    // "90" gives 90 seconds; "0", "90s" or anything above one day falls back to the default.
    if (auto v = platform::raw_env("VORN_DOWNLOAD_STALL_SECONDS"))
        if (auto n = parse_u64(*v); n && *n > 0 && *n <= 86'400) return std::chrono::seconds(*n);
    return kDownloadStallLimit;
}

Result<std::uint64_t, ApiError> download_to_file(const std::string& url, const fs::path& target,
                                                 const std::optional<std::string>& token, const ByteProgress& progress,
                                                 const std::optional<SizeLimit>& limit, const WaitProgress& waiting) {
    std::error_code ec;
    std::uint64_t existing = 0;
    struct stat st {};
    // lstat does not follow links, so a symbolic link, like a directory or a missing file, counts
    // as zero bytes and no range is requested.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) existing = static_cast<std::uint64_t>(st.st_size);

    Exchange ex;
    ex.url = api_url(url);
    ex.token = token;
    ex.timeout = current_timeouts().download;
    ex.stall_limit = download_stall_limit();
    // No compression: byte ranges count the file's own bytes.
    ex.accept_gzip = false;
    if (existing > 0) ex.headers.emplace_back("range", "bytes=" + std::to_string(existing) + "-");

    FileSink sink(target, existing, progress, limit, waiting);
    auto r = perform(ex, &sink);
    if (!r) return Err{std::move(r).error()};
    return sink.finish(r.value());
}

}  // namespace vorn::api
