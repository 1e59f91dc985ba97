#pragma once
// The failure of the media operations. The page receives only its text.
#include <string>

#include "json/writer.hpp"

namespace vorn::media {

struct MediaError {
    enum class Kind { Io, Json, ProbeFailed, Unsupported, Message };
    Kind kind = Kind::Io;
    std::string message;
    bool not_started = false;  // ProbeFailed: the program could not be started at all

    static MediaError io(std::string m) { return {Kind::Io, std::move(m)}; }
    static MediaError json(std::string m) { return {Kind::Json, std::move(m)}; }
    static MediaError probe_failed(std::string m) { return {Kind::ProbeFailed, std::move(m)}; }
    // "spawn: " and the reason a program could not be started.
    static MediaError not_spawned(const std::string& why) { return {Kind::ProbeFailed, "spawn: " + why, true}; }
    static MediaError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
    // A sentence for the user, shown as it is ("The file is empty").
    static MediaError message_text(std::string m) { return {Kind::Message, std::move(m)}; }

    // "io: …", "json: …", "ffprobe failed: …", "unsupported file: …", or the sentence itself.
    std::string write_text() const {
        switch (kind) {
            case Kind::Io: return "io: " + message;
            case Kind::Json: return "json: " + message;
            case Kind::ProbeFailed: return "ffprobe failed: " + message;
            case Kind::Unsupported: return "unsupported file: " + message;
            case Kind::Message: return message;
        }
        return message;
    }
};

inline std::string error_text(const MediaError& e) { return e.write_text(); }
inline void write_json(json::Writer& w, const MediaError& e) { w.string(e.write_text()); }

}  // namespace vorn::media
