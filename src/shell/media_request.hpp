#pragma once
// What a media-server request asks for, read without touching the network: its file (the token,
// the path decoded once), its Host, and the byte range answered. Pure functions, tested as tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::shell {

struct ByteRange {
    std::uint64_t first, last;  // inclusive
};
// Reads a "Range" header for a file of `total` bytes. nullopt: serve the whole file (absent,
// malformed or several ranges); first > last marks an unsatisfiable range (answer 416).
std::optional<ByteRange> parse_byte_range(std::string_view header, std::uint64_t total);

// The answer a file of `total` bytes gets for a "Range" header (empty: none was sent).
struct RangeAnswer {
    unsigned status;              // 200 whole file, 206 part of it, 416 nothing to serve
    std::uint64_t first, length;  // the bytes sent (none for 416)
    std::string content_range;    // "bytes 2-5/10", "bytes */10" for 416, empty for 200
};
RangeAnswer range_answer(std::string_view range_header, std::uint64_t total);

// Percent-encodes every byte except letters, digits, "-", ".", "_", "~" and "/".
std::string percent_encode_path(std::string_view path);

// Decodes a URL path once: "%XY" becomes its byte. None for a malformed escape or an escaped NUL.
std::optional<std::string> percent_decode_once(std::string_view encoded);

// Whether the request path is "/TOKEN/…" (the token's bytes compared in constant time).
bool media_token_matches(std::string_view path, std::string_view token);

// The absolute file path named by the request path "/TOKEN/<path>", or none when the token does
// not match or the path is malformed. `encoded`: the path still holds its percent escapes (they
// are decoded here, once); else it was decoded already and is taken as it is.
std::optional<std::string> media_request_file(std::string_view path, std::string_view token, bool encoded = true);

// Whether a request's Host header names this server exactly ("127.0.0.1:PORT").
bool media_host_allowed(const char* host_header, std::uint16_t port);

// Whether `path` is `folder` itself or lies inside it (both absolute and normalised).
bool path_inside(std::string_view path, std::string_view folder);

// Equal-length comparison whose time does not depend on where the texts differ.
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace vorn::shell
