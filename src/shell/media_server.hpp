#pragma once
// The local media server: local files for the page's <img>, <video> and <audio> elements over
// http://127.0.0.1 (the web view's media player plays from http, not from custom schemes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct _SoupServer SoupServer;

namespace vorn::shell {

struct ByteRange {
    std::uint64_t first, last;  // inclusive
};
// Reads a "Range" header for a file of `total` bytes. nullopt: serve the whole file (absent,
// malformed or several ranges); first > last marks an unsatisfiable range (answer 416).
std::optional<ByteRange> parse_byte_range(std::string_view header, std::uint64_t total);

// Percent-encodes every byte except letters, digits, "-", ".", "_", "~" and "/".
std::string percent_encode_path(std::string_view path);

std::string media_content_type(std::string_view path);

class MediaServer {
public:
    MediaServer();
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Listens on 127.0.0.1 with a random port. Empty string on success, else the error text.
    std::string start();
    // http://127.0.0.1:PORT/TOKEN/<percent-encoded absolute path>
    std::string url_for(std::string_view absolute_path) const;
    const std::string& token() const { return token_; }

private:
    SoupServer* server_ = nullptr;
    std::uint16_t port_ = 0;
    std::string token_;
};

}  // namespace vorn::shell
