#pragma once
// The one failure of the bridge commands. The page receives only its text: for a file-system
// failure, a sentence naming the file or folder first and the system's text after it.
#include <string>

#include "json/writer.hpp"
#include "platform/process.hpp"  // os_error_text

namespace vorn::bridge {

struct BridgeError {
    enum class Kind { Io, Message };
    Kind kind = Kind::Message;
    std::string text;      // Io: the system's text; Message: the whole answer
    std::string sentence;  // Io: what the user reads first; empty: the technical text alone
    int code = 0;          // Io: the system's error number, 0 when the failure has none

    static BridgeError io(std::string t, std::string s = {}) { return {Kind::Io, std::move(t), std::move(s)}; }
    static BridgeError io_errno(int code, std::string s = {}) {
        return {Kind::Io, platform::os_error_text(code), std::move(s), code};
    }
    static BridgeError message(std::string t) { return {Kind::Message, std::move(t), {}}; }

    // "<sentence> (io: …)", "io: …", or the message itself.
    std::string write_text() const {
        if (kind != Kind::Io) return text;
        return sentence.empty() ? "io: " + text : sentence + " (io: " + text + ")";
    }
};

inline std::string error_text(const BridgeError& e) { return e.write_text(); }
inline void write_json(json::Writer& w, const BridgeError& e) { w.string(e.write_text()); }

}  // namespace vorn::bridge
