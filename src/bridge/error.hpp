#pragma once
// The one failure of the bridge commands. The page receives only its text.
#include <string>

#include "json/writer.hpp"
#include "platform/process.hpp"  // os_error_text

namespace vorn::bridge {

struct BridgeError {
    enum class Kind { Io, Message };
    Kind kind = Kind::Message;
    std::string text;  // Io: the system's text; Message: the whole answer

    static BridgeError io(std::string t) { return {Kind::Io, std::move(t)}; }
    static BridgeError io_errno(int code) { return {Kind::Io, platform::os_error_text(code)}; }
    static BridgeError message(std::string t) { return {Kind::Message, std::move(t)}; }

    // "io: …" or the message itself.
    std::string write_text() const { return kind == Kind::Io ? "io: " + text : text; }
};

inline std::string error_text(const BridgeError& e) { return e.write_text(); }
inline void write_json(json::Writer& w, const BridgeError& e) { w.string(e.write_text()); }

}  // namespace vorn::bridge
