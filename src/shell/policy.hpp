#pragma once
// What the page may load and where it may send the user: the app origin's content policy, the
// check of addresses handed to the system's handler, and the short form of addresses for logs.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vorn::shell {

// The Content-Security-Policy of every app-origin response. Scripts and connections come from the
// app origin only; fonts, pictures and media also from `media_origin` (catalog fonts are loaded
// from there); styles from the app origin plus the inline styles of `entry_page` (allowed by their
// hashes).
std::string content_security_policy(std::string_view entry_page, std::string_view media_origin);

// The address to hand to the system's handler, or the refusal text. Refused: control characters
// and spaces, schemes other than http, https, mailto and tel, http(s) without a host, and
// anything on `media_port` (the local media server). mailto keeps only to, cc, bcc, subject and
// body.
Result<std::string> checked_external_url(std::string_view url, std::uint16_t media_port);

// "scheme://host[:port]/…" for a log line: never a path or query (they may carry a token).
std::string url_for_log(std::string_view url);

// The source of the script placed at document start into the app's top frame only: it keeps
// `key` to itself and prefixes it to every message the page posts, so that messages from any
// other frame can be told apart.
std::string channel_key_script(std::string_view key);

}  // namespace vorn::shell
