#pragma once
// The failure of the project commands and of the recent-projects list. The page receives only
// its text: a sentence in the user's words naming the project or file when the failing step
// knows one, followed by the technical text in parentheses ("“Corrupt Reel” is damaged or
// incomplete (json: EOF while parsing …)"). The kind and the technical message stay as they
// were, for callers that match on them; the page tells failures apart by `error_kind`.
#include <cstdint>
#include <string>
#include <string_view>

#include "json/writer.hpp"

namespace vorn::project {

struct ProjectError {
    enum class Kind { Io, Json, SchemaMismatch, Shell };
    Kind kind = Kind::Io;
    std::string message;  // Io: the failure's text; Json: the reader's message; Shell: the shell's
    std::uint32_t expected = 0;
    std::uint32_t got = 0;
    std::string sentence;  // what the user reads first; empty: the technical text alone
    int code = 0;          // Io: the system's error number when there is one
    // What the sentence tells of the project file, for the page: it names the project, or an
    // open found no file there (that sentence names it too). The recent list's sentences name none.
    enum class About { Nothing, NamedProject, MissingFile };
    About about = About::Nothing;

    static ProjectError io(std::string m) { return {Kind::Io, std::move(m), 0, 0, {}}; }
    static ProjectError json(std::string m) { return {Kind::Json, std::move(m), 0, 0, {}}; }
    static ProjectError schema_mismatch(std::uint32_t expected, std::uint32_t got) {
        return {Kind::SchemaMismatch, {}, expected, got, {}};
    }
    static ProjectError shell(std::string m) { return {Kind::Shell, std::move(m), 0, 0, {}}; }
    ProjectError&& with_sentence(std::string s) && {
        sentence = std::move(s);
        return std::move(*this);
    }
    // The sentence, which names the project (or, `missing`, says that its file is not there).
    ProjectError&& with_project_sentence(std::string s, bool missing = false) && {
        sentence = std::move(s);
        about = missing ? About::MissingFile : About::NamedProject;
        return std::move(*this);
    }

    // "io: …", "json: …", "schema mismatch: expected <= 1, got 2", "shell: …".
    std::string technical_text() const;
    // The sentence, then the technical text in parentheses; the technical text alone without one.
    std::string write_text() const {
        return sentence.empty() ? technical_text() : sentence + " (" + technical_text() + ")";
    }
};

inline std::string error_text(const ProjectError& e) { return e.write_text(); }
// The page's kind (docs/ipc.md): "file_missing", "project_file", or none.
inline std::string_view error_kind(const ProjectError& e) {
    switch (e.about) {
        case ProjectError::About::MissingFile: return "file_missing";
        case ProjectError::About::NamedProject: return "project_file";
        case ProjectError::About::Nothing: break;
    }
    return {};
}
// As a JSON string holding the text.
inline void write_json(json::Writer& w, const ProjectError& e) { w.string(e.write_text()); }

inline std::string ProjectError::technical_text() const {
    switch (kind) {
        case Kind::Io: return "io: " + message;
        case Kind::Json: return "json: " + message;
        case Kind::SchemaMismatch:
            return "schema mismatch: expected <= " + std::to_string(expected) + ", got " + std::to_string(got);
        case Kind::Shell: return "shell: " + message;
    }
    return message;
}

}  // namespace vorn::project
