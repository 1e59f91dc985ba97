#include "shell/policy.hpp"

#include <optional>
#include <regex>
#include <vector>

#include <glib.h>

#include "json/writer.hpp"

namespace vorn::shell {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
}

std::string sha256_source(std::string_view text) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    std::string out = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    return out;
}

void add_unique(std::vector<std::string>& list, std::string s) {
    for (const auto& x : list)
        if (x == s) return;
    list.push_back(std::move(s));
}

std::optional<std::string> decode_component(std::string_view s) {
    std::string in(s);
    char* d = g_uri_unescape_string(in.c_str(), nullptr);
    if (!d) return std::nullopt;
    std::string out = d;
    g_free(d);
    return out;
}

}  // namespace

std::string content_security_policy(std::string_view entry_page, std::string_view media_origin) {
    const std::string page(entry_page);
    std::vector<std::string> element_hashes, attribute_hashes;
    // The entry page's own inline style elements and style attributes, exactly as built.
    static const std::regex style_element(R"re(<style\b[^>]*>([\s\S]*?)</style\s*>)re", std::regex::icase);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), style_element); it != std::sregex_iterator(); ++it)
        add_unique(element_hashes, sha256_source((*it)[1].str()));
    static const std::regex style_attribute(R"re(<[a-zA-Z][^>]*?\sstyle\s*=\s*"([^"]*)")re", std::regex::icase);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), style_attribute); it != std::sregex_iterator(); ++it)
        add_unique(attribute_hashes, sha256_source((*it)[1].str()));

    std::string style = "style-src 'self'";
    for (const auto& h : element_hashes) style += " " + h;
    if (!attribute_hashes.empty()) {
        style += " 'unsafe-hashes'";
        for (const auto& h : attribute_hashes) style += " " + h;
    }
    const std::string media(media_origin);
    return "default-src 'none'; script-src 'self'; " + style + "; font-src 'self' " + media + "; img-src 'self' " +
           media + "; media-src 'self' " + media +
           "; connect-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
}

Result<std::string> checked_external_url(std::string_view url, std::uint16_t media_port) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return err("Refused to open an address that holds spaces or control characters");
    const std::string text(url);
    char* raw_scheme = g_uri_parse_scheme(text.c_str());
    std::string scheme = raw_scheme ? lower(raw_scheme) : "";
    g_free(raw_scheme);
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
        return err("Refused to open \"" + text + "\": only http, https, mailto and tel addresses can be opened");

    if (scheme == "http" || scheme == "https") {
        GUri* u = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
        if (!u || !g_uri_get_host(u) || !*g_uri_get_host(u)) {
            if (u) g_uri_unref(u);
            return err("Refused to open \"" + text + "\": it names no host");
        }
        int port = g_uri_get_port(u);
        g_uri_unref(u);
        if (port < 0) port = scheme == "http" ? 80 : 443;
        if (media_port && port == media_port)
            return err("Refused to open an address on the port of the program's own media server");
        return text;
    }
    if (scheme == "tel") return text;

    // mailto: the recipients, the subject and the body; never attachments or other headers.
    std::string_view rest = url;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    auto q = rest.find('?');
    std::string out(rest.substr(0, q));
    if (q == std::string_view::npos) return out;
    std::string_view query = rest.substr(q + 1);
    std::string kept;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto key = decode_component(field.substr(0, field.find('=')));
        if (!key) continue;
        std::string k = lower(*key);
        if (k != "to" && k != "cc" && k != "bcc" && k != "subject" && k != "body") continue;
        if (!kept.empty()) kept += '&';
        kept += field;
    }
    if (!kept.empty()) out += "?" + kept;
    return out;
}

std::string url_for_log(std::string_view url) {
    const std::string text(url);
    GUri* u = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!u) {
        char* s = g_uri_parse_scheme(text.c_str());
        std::string out = s ? std::string(s) + ":…" : std::string("(an address that does not parse)");
        g_free(s);
        return out;
    }
    std::string out = g_uri_get_scheme(u);
    if (const char* host = g_uri_get_host(u); host && *host) {
        out += "://";
        out += host;
        if (g_uri_get_port(u) >= 0) out += ":" + std::to_string(g_uri_get_port(u));
        out += "/…";
    } else {
        out += ":…";
    }
    g_uri_unref(u);
    return out;
}

std::string channel_key_script(std::string_view key) {
    std::string k;
    json::append_escaped(k, key);
    // The key lives only in this closure; the wrapper's own source does not show it.
    return "(() => {\n"
           "  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorn;\n"
           "  if (!h) return;\n"
           "  const post = h.postMessage.bind(h);\n"
           "  const key = " +
           k +
           ";\n"
           "  Object.defineProperty(h, 'postMessage', {\n"
           "    value: (m) => post(typeof m === 'string' ? key + m : m),\n"
           "    writable: false, configurable: false, enumerable: true,\n"
           "  });\n"
           // The handler's wrapper would be collected and made anew without the property above
           // unless something holds it: the window does, under a key no script can name.
           "  Object.defineProperty(window, Symbol(), { value: h });\n"
           "})();\n";
}

}  // namespace vorn::shell
