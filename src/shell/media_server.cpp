#include "shell/media_server.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <libsoup/soup.h>

#include "platform/percent.hpp"

namespace vorn::shell {

namespace {

std::string random_token() {
    unsigned char raw[16];
    std::size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

bool parse_u64(std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

void answer_text(SoupServerMessage* msg, guint status, const char* text) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text, std::strlen(text));
}

void handle(SoupServer*, SoupServerMessage* msg, const char* raw_path, GHashTable*, gpointer self) {
    const auto* server = static_cast<const MediaServer*>(self);
    const std::string prefix = "/" + server->token() + "/";
    std::string path_in = raw_path ? raw_path : "";
    if (path_in.compare(0, prefix.size(), prefix) != 0) return answer_text(msg, 403, "Forbidden");

    const char* method = soup_server_message_get_method(msg);
    bool head = std::strcmp(method, "HEAD") == 0;
    if (!head && std::strcmp(method, "GET") != 0) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", "GET, HEAD");
        return answer_text(msg, 405, "Method Not Allowed");
    }

    // An escaped NUL makes the decoder refuse the path.
    char* decoded = g_uri_unescape_string(path_in.c_str() + prefix.size() - 1, nullptr);
    if (!decoded) return answer_text(msg, 404, "Not Found");
    std::string file = decoded;
    g_free(decoded);

    struct stat st{};
    if (file.empty() || file[0] != '/' || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return answer_text(msg, 404, "Not Found");
    GError* e = nullptr;
    GMappedFile* mf = g_mapped_file_new(file.c_str(), FALSE, &e);
    if (!mf) {
        bool denied = e && e->domain == G_FILE_ERROR && e->code == G_FILE_ERROR_ACCES;
        if (e) g_error_free(e);
        return answer_text(msg, denied ? 403 : 404, denied ? "Forbidden" : "Not Found");
    }
    GBytes* all = g_mapped_file_get_bytes(mf);
    g_mapped_file_unref(mf);
    std::uint64_t total = g_bytes_get_size(all);

    SoupMessageHeaders* rh = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(rh, "Accept-Ranges", "bytes");
    soup_message_headers_replace(rh, "Cache-Control", "no-store");
    soup_message_headers_set_content_type(rh, media_content_type(file).c_str(), nullptr);

    std::uint64_t first = 0, len = total;
    guint status = 200;
    if (const char* range = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range")) {
        if (auto r = parse_byte_range(range, total)) {
            if (r->first > r->last) {
                g_bytes_unref(all);
                soup_message_headers_replace(rh, "Content-Range", ("bytes */" + std::to_string(total)).c_str());
                return answer_text(msg, 416, "Range Not Satisfiable");
            }
            first = r->first;
            len = r->last - r->first + 1;
            status = 206;
            std::string cr = "bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) + "/" +
                             std::to_string(total);
            soup_message_headers_replace(rh, "Content-Range", cr.c_str());
        }
    }
    soup_server_message_set_status(msg, status, nullptr);
    soup_message_headers_set_content_length(rh, static_cast<goffset>(len));
    if (!head && len > 0) {
        GBytes* part = g_bytes_new_from_bytes(all, first, len);
        soup_message_body_append_bytes(soup_server_message_get_response_body(msg), part);
        g_bytes_unref(part);
    }
    g_bytes_unref(all);
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view h, std::uint64_t total) {
    while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
    while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
    if (h.substr(0, 6) != "bytes=") return std::nullopt;
    h.remove_prefix(6);
    if (h.find(',') != std::string_view::npos) return std::nullopt;
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
    std::uint64_t x = 0, y = 0;
    const ByteRange unsatisfiable{1, 0};
    if (a.empty()) {  // the last y bytes
        if (!parse_u64(b, y)) return std::nullopt;
        if (y == 0 || total == 0) return unsatisfiable;
        if (y > total) y = total;
        return ByteRange{total - y, total - 1};
    }
    if (!parse_u64(a, x)) return std::nullopt;
    if (b.empty()) y = total ? total - 1 : 0;
    else if (!parse_u64(b, y) || y < x) return std::nullopt;
    if (x >= total) return unsatisfiable;
    if (y >= total) y = total - 1;
    return ByteRange{x, y};
}

std::string percent_encode_path(std::string_view path) { return platform::percent_encode(path, "/"); }

std::string media_content_type(std::string_view path) {
    auto dot = path.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
    for (auto& c : ext) c = static_cast<char>(g_ascii_tolower(c));
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    if (ext == "mp4" || ext == "m4v") return "video/mp4";
    if (ext == "mov") return "video/quicktime";
    if (ext == "webm") return "video/webm";
    if (ext == "m4a") return "audio/mp4";
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "wav") return "audio/wav";
    if (ext == "aac") return "audio/aac";
    return "application/octet-stream";
}

MediaServer::MediaServer() : token_(random_token()) {}

MediaServer::~MediaServer() {
    if (server_) {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
}

std::string MediaServer::start() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, handle, this, nullptr);
    GError* e = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &e)) {
        std::string msg = e ? e->message : "listen failed";
        if (e) g_error_free(e);
        return msg;
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (!port_) return "no port";
    return {};
}

std::string MediaServer::url_for(std::string_view absolute_path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + percent_encode_path(absolute_path);
}

}  // namespace vorn::shell
