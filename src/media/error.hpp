#pragma once
// The failure of the media operations, told apart by kind. The page receives its text, and for
// an import's entries its kind and parts beside it (see import.hpp).
#include <string>

#include "json/writer.hpp"
#include "platform/process.hpp"  // os_error_text

namespace vorn::media {

// The answer for a file of no bytes.
inline constexpr const char* kEmptyFileText = "The file is empty";

struct MediaError {
    enum class Kind { Io, Json, ProbeFailed, Unsupported, Empty, Unreadable, Message };
    Kind kind = Kind::Io;
    // Io: the system's text; Unreadable: why the file can't be read; Message: the sentence, or
    // what follows the file's name in it; the rest: what follows the kind's own words.
    std::string message;
    bool not_started = false;  // ProbeFailed: the program could not be started at all
    int code = 0;              // Io: the system's error number, 0 when the failure has none
    std::string name = {};     // Unreadable, and a Message about one file: the file's name

    static MediaError io(std::string m) { return {Kind::Io, std::move(m)}; }
    static MediaError io_errno(int code) { return {Kind::Io, platform::os_error_text(code), false, code}; }
    static MediaError json(std::string m) { return {Kind::Json, std::move(m)}; }
    static MediaError probe_failed(std::string m) { return {Kind::ProbeFailed, std::move(m)}; }
    // "spawn: " and the reason a program could not be started.
    static MediaError not_spawned(const std::string& why) { return {Kind::ProbeFailed, "spawn: " + why, true}; }
    static MediaError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
    static MediaError empty() { return {Kind::Empty, kEmptyFileText}; }
    // "<name> can't be read: <why>".
    static MediaError unreadable(std::string name, std::string why) {
        return {Kind::Unreadable, std::move(why), false, 0, std::move(name)};
    }
    // A sentence about one file that begins with its name: "<name> <rest>".
    static MediaError about(std::string name, std::string rest) {
        return {Kind::Message, std::move(rest), false, 0, std::move(name)};
    }
    // A sentence for the user, shown as it is.
    static MediaError message_text(std::string m) { return {Kind::Message, std::move(m)}; }

    // "io: …", "json: …", "ffprobe failed: …", "unsupported file: …", "The file is empty",
    // "<name> can't be read: …", or the sentence itself.
    std::string write_text() const {
        switch (kind) {
            case Kind::Io: return "io: " + message;
            case Kind::Json: return "json: " + message;
            case Kind::ProbeFailed: return "ffprobe failed: " + message;
            case Kind::Unsupported: return "unsupported file: " + message;
            case Kind::Empty: return message;
            case Kind::Unreadable: return name + " can't be read: " + message;
            case Kind::Message: return name.empty() ? message : name + " " + message;
        }
        return message;
    }
};

inline std::string error_text(const MediaError& e) { return e.write_text(); }
inline void write_json(json::Writer& w, const MediaError& e) { w.string(e.write_text()); }

}  // namespace vorn::media
