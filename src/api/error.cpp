#include "api/error.hpp"

#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "api/text.hpp"
#include "json/value.hpp"
#include "platform/process.hpp"

namespace vorn::api {

namespace {

std::mutex secrets_mu;
std::vector<std::string>& secrets() {
    static std::vector<std::string> s;
    return s;
}

// The server the user meets in a sentence: the one that answered, else the backend's.
std::string server_of(const std::string& url) { return url_host(url.empty() ? api_base_url() : url); }

// A body that is a web page or a piece of JSON: nothing of it is worth showing to the user.
bool unshowable(std::string_view body) {
    const std::string lead = trim_unicode(to_utf8_lossy(body.substr(0, 256)));
    return !lead.empty() && (lead.front() == '<' || lead.front() == '{' || lead.front() == '[');
}

bool web_page(std::string_view body) {
    const std::string lead = trim_unicode(to_utf8_lossy(body.substr(0, 256)));
    return !lead.empty() && lead.front() == '<';
}

// Whether the answer is the backend's own to a request about an event (its package, its beds).
bool about_an_event(const StatusFailure& s) {
    return s.url.empty() || s.url.find("/events/") != std::string::npos || s.url.find("event_id=") != std::string::npos;
}

// A capital first and a full stop, question or exclamation mark last.
bool reads_as_sentence(const std::string& text) {
    const std::string t = trim_unicode(text);
    return t.size() > 1 && t.front() >= 'A' && t.front() <= 'Z' &&
           (t.back() == '.' || t.back() == '!' || t.back() == '?');
}

std::string status_sentence(const StatusFailure& s) {
    auto msg = error_body_message(s.body);
    // A message of no words says nothing: the fixed sentences apply.
    if (msg && trim_unicode(*msg).empty()) msg.reset();
    const std::string code = std::to_string(s.status);
    const std::string server = server_of(s.url);
    switch (s.status) {
        case 401:
            if (msg) {
                if (is_auth_expired(*msg)) return kSignInExpiredText;
                return *msg;
            }
            // A web page (a proxy's or a login portal's) is no reason the user can read.
            if (web_page(s.body))
                return "The server at " + server +
                       " did not accept the sign-in and answered with a web page in place of its data (error 401) — "
                       "sign out and sign in again; if it goes on, check the server address and the network.";
            if (s.body.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
                return "Not authenticated (" + first_line(s.body) + ")";
            return "Not authenticated — sign in and try again.";
        case 403:
            if (msg) return *msg;
            if (web_page(s.body))
                return "The server at " + server +
                       " refused the request with a web page in place of its data (error 403) — a firewall or proxy on "
                       "this network may be in the way; check the network, or the server address.";
            if (about_an_event(s)) return "Forbidden — you aren't a collaborator on this event.";
            return "The server at " + server +
                   " refused the request (error 403) — your account may not be allowed to "
                   "do this; sign out and sign in again, or ask the backend's administrator.";
        case 404: return "Endpoint not found — the backend may not have this route deployed yet.";
        case 429:
            return "The server at " + server + " has had too many requests from this computer (error 429) — wait a " +
                   "minute and try again.";
        default: break;
    }
    const std::string line = first_line(s.body);
    // The backend's own plain words stay, after the sentence; a page of HTML or JSON never
    // reaches the user but for the message it carries.
    const std::string pinned = msg ? " (" + *msg + ")"
                               : unshowable(s.body) || trim_unicode(line).empty()
                                   ? ""
                                   : " (Backend error " + code + ": " + line + ")";
    if (s.status >= 500)
        return "Server error " + code + " at " + server + " — the server has a problem; try again in a while." + pinned;
    // A sentence the backend wrote for people is theirs to read; bare words ("database
    // unavailable") are told as the server's.
    if (msg && reads_as_sentence(*msg)) return *msg;
    if (msg) return "The server at " + server + " refused the request: " + *msg + " (error " + code + ").";
    return "The server at " + server + " refused the request (error " + code + ")." + pinned;
}

}  // namespace

std::string os_error_text(int code) { return platform::os_error_text(code); }

ApiError ApiError::io_errno(int code) { return {IoFailure{os_error_text(code), false, code}}; }

std::string stalled_text(std::chrono::seconds limit) {
    return "nothing arrived for " + std::to_string(limit.count()) + " seconds";
}

std::string api_error_message(const ApiError& e) {
    std::string out;
    if (auto h = std::get_if<HttpFailure>(&e.v)) {
        if (h->kind == HttpFailure::Kind::Stalled)
            out = "The server at " + server_of(h->url) + " stopped sending — " + h->description +
                  "; try again in a while.";
        else if (h->kind == HttpFailure::Kind::Timeout)
            out = "Connection timed out — check your network or the backend status.";
        else if (h->kind == HttpFailure::Kind::Connect && !h->url.empty() && !on_backend_origin(h->url))
            // A file on another server: that server is the one not answering, not the backend.
            out = "Couldn't reach " + url_host(h->url) +
                  " — that server doesn't answer; check the network and try again.";
        else if (h->kind == HttpFailure::Kind::Connect)
            out = "Couldn't reach " + api_base_url() + " — backend not reachable from this network.";
        else if (h->description.rfind("builder error: relative URL", 0) == 0) {
            // The address itself is at fault: named as set, with what it lacks.
            const std::string base = api_base_url();
            const std::string shown = h->url.empty() || h->url.rfind(base, 0) == 0 ? base : h->url;
            out = "The server address “" + shown +
                  "” is not a whole web address — it needs https:// in front (set VORN_API_BASE to, for example, "
                  "https://backend.example/api/v1) (Network error: " +
                  h->description + ")";
        } else
            out = "Network error: " + h->description;
    } else if (auto io = std::get_if<IoFailure>(&e.v)) {
        if (io->stalled)
            out = "The server stopped sending — " + io->description + "; try again in a while.";
        else
            out = "I/O error: " + io->description;
    } else if (auto s = std::get_if<StatusFailure>(&e.v)) {
        out = status_sentence(*s);
    } else if (auto d = std::get_if<DecodeFailure>(&e.v)) {
        // The body and the parser's words help nobody reading it; the address to check does.
        out = "The server at " + server_of(d->url) +
              " answered with something other than the expected data — check the server address in Settings, or "
              "try again in a while (Server responded but the body wasn't valid JSON.)";
    } else if (auto m = std::get_if<MessageFailure>(&e.v)) {
        out = m->text;
    }
    return scrub_secrets(std::move(out));
}

std::optional<std::string> error_body_message(std::string_view body) {
    nlohmann::json v;
    if (json::parse_bounded(body, v) != json::ParseFault::none || !v.is_object()) return std::nullopt;
    auto err = v.find("error");
    if (err == v.end() || !err->is_object()) return std::nullopt;
    auto msg = err->find("message");
    if (msg == err->end() || !msg->is_string()) return std::nullopt;
    return msg->get<std::string>();
}

std::string first_line(std::string_view text) {
    std::string_view line = text;
    if (auto nl = text.find('\n'); nl != std::string_view::npos) {
        line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return utf8_prefix(to_utf8_lossy(line), 200);
}

bool is_auth_expired(std::string_view text) {
    // Lower-casing: the phrases are ASCII, and the only non-ASCII character whose lower case is
    // an ASCII letter that keeps a phrase intact is the Kelvin sign (to "k"); the dotted capital
    // I lowers to "i" plus a combining dot, which can never complete a phrase.
    std::string lower;
    lower.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x84 &&
            static_cast<unsigned char>(text[i + 2]) == 0xAA) {
            lower += 'k';
            i += 2;
        } else if (c >= 'A' && c <= 'Z') {
            lower += static_cast<char>(c - 'A' + 'a');
        } else {
            lower += static_cast<char>(c);
        }
    }
    for (const char* p : {"expired token", "expired session", "invalid or expired", "invalid token", "missing bearer",
                          "token expired", "session expired"})
        if (lower.find(p) != std::string::npos) return true;
    return false;
}

bool says_sign_in_expired(const ApiError& e) {
    if (auto d = std::get_if<DecodeFailure>(&e.v)) return is_auth_expired(to_utf8_lossy(d->body));
    auto s = std::get_if<StatusFailure>(&e.v);
    if (!s || s->status == 404) return false;
    // The words of the answer's sentence: the backend's message, else its first line.
    auto msg = error_body_message(s->body);
    if (!msg && s->status == 403) return false;
    return is_auth_expired(msg ? *msg : first_line(s->body));
}

bool says_two_factor_required_by_policy(const ApiError& e) {
    // A refusal: an answer of the 4xx family, its whole body read (the message and any code).
    auto s = std::get_if<StatusFailure>(&e.v);
    if (!s || s->status < 400 || s->status > 499 || s->status == 404) return false;
    std::string lower = s->body;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("required by") != std::string::npos ||
           lower.find("twofa_required_by_policy") != std::string::npos;
}

std::string redact_token_members(std::string_view body) {
    static const char* keys[] = {"\"access_token\"", "\"refresh_token\"", "\"refresh\"", "\"token\""};
    std::string out(body);
    for (const char* key : keys) {
        std::size_t klen = std::strlen(key);
        std::size_t pos = 0;
        while ((pos = out.find(key, pos)) != std::string::npos) {
            std::size_t i = pos + klen;
            while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\r' || out[i] == '\n')) ++i;
            if (i >= out.size() || out[i] != ':') {
                pos += klen;
                continue;
            }
            ++i;
            while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\r' || out[i] == '\n')) ++i;
            if (i >= out.size() || out[i] != '"') {
                pos = i;
                continue;
            }
            std::size_t start = ++i;
            while (i < out.size() && out[i] != '"') i += (out[i] == '\\') ? 2 : 1;
            std::size_t stop = std::min(i, out.size());
            out.replace(start, stop - start, "[redacted]");
            pos = start + 10;
        }
    }
    return out;
}

void set_known_secrets(std::vector<std::string> s) {
    std::lock_guard lk(secrets_mu);
    secrets() = std::move(s);
}

std::string scrub_secrets(std::string text) {
    std::lock_guard lk(secrets_mu);
    for (const auto& s : secrets()) {
        if (s.size() < 4) continue;
        std::size_t pos = 0;
        while ((pos = text.find(s, pos)) != std::string::npos) {
            text.replace(pos, s.size(), "[redacted]");
            pos += 10;
        }
    }
    return text;
}

}  // namespace vorn::api
