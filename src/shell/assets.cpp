/*
 * Finds embedded files by key, unpacks their brotli bodies and answers page requests with them. A
 * request passes from serve_app_path through asset_bytes to table_bytes, which decompresses anew
 * on each call, as nothing is cached. The content type follows from the ending of the key alone.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

namespace vorn::shell {

std::optional<std::string> table_bytes(const EmbeddedAsset* table, std::size_t count, std::string_view key) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto& a = table[i];
        // The first entry with the key decides: if its body fails to unpack, later ones are not
        // tried.
        if (key != a.key) continue;
        BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        if (!st) return std::nullopt;
        std::string out;
        const uint8_t* in = a.body;
        std::size_t avail_in = a.size;
        BrotliDecoderResult r;
        do {
            std::size_t old = out.size();
            // Each round adds four times the packed size, but at least 64 KiB: 65,536 bytes for a
            // body of 10,000, 80,000 for one of 20,000.
            out.resize(old + (a.size * 4 > 65536 ? a.size * 4 : 65536));
            // Taken after the resize, which may have moved the buffer.
            uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + old;
            std::size_t avail_out = out.size() - old;
            r = BrotliDecoderDecompressStream(st, &avail_in, &in, &avail_out, &next_out, nullptr);
            // Cuts off the room left unused, so that the size is again where the next round starts
            // writing.
            out.resize(out.size() - avail_out);
        } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        BrotliDecoderDestroyInstance(st);
        // A truncated or corrupt body is not served at all: the page never sees a partial file.
        if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::optional<std::string> asset_bytes(std::string_view key) {
    return table_bytes(kEmbeddedAssets, kEmbeddedAssetsCount, key);
}

std::string page_content_type(std::string_view key) {
    // Case counts here: "/a.PNG" ends up as application/octet-stream.
    auto ends = [&](std::string_view suf) {
        return key.size() >= suf.size() && key.substr(key.size() - suf.size()) == suf;
    };
    if (ends(".html")) return "text/html";
    if (ends(".css")) return "text/css";
    if (ends(".js") || ends(".mjs")) return "text/javascript";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    if (ends(".webp")) return "image/webp";
    if (ends(".ico")) return "image/x-icon";
    if (ends(".woff2")) return "font/woff2";
    if (ends(".woff")) return "font/woff";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

std::optional<ServedPage> serve_app_path(std::string_view path) {
    if (!path.empty() && path != "/") {
        if (auto b = asset_bytes(path)) return ServedPage{std::move(*b), page_content_type(path)};
    }
    // The type is fixed rather than taken from `path`: an unknown "/x.png" is answered with HTML
    // and has to be labelled as such.
    if (auto b = asset_bytes("/index.html")) return ServedPage{std::move(*b), "text/html"};
    return std::nullopt;
}

}  // namespace vorn::shell
