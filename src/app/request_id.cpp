#include "app/request_id.hpp"

#include <cstdint>
#include <optional>

#include "json/writer.hpp"
#include "platform/utf8.hpp"

namespace vorn::app {

std::string id_text(const nlohmann::json& id) {
    if (id.is_number_unsigned()) return std::to_string(id.get<std::uint64_t>());
    if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
    if (id.is_string()) {
        std::string s;
        json::append_escaped(s, id.get_ref<const std::string&>());
        return s;
    }
    return "null";
}

namespace {

struct Scanner {
    std::string_view s;
    std::size_t i = 0;

    bool at_end() const { return i >= s.size(); }
    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    // A string starting at s[i] == '"': its raw text with the quotes, or none when it is not closed.
    std::optional<std::string_view> string() {
        const std::size_t start = i++;
        for (; i < s.size(); ++i) {
            if (s[i] == '\\') {
                ++i;
            } else if (s[i] == '"') {
                ++i;
                return s.substr(start, i - start);
            }
        }
        return std::nullopt;
    }
    // Skips one value of any depth without recursion; false when it is not complete.
    bool skip_value() {
        if (at_end()) return false;
        if (s[i] == '"') return string().has_value();
        if (s[i] == '[' || s[i] == '{') {
            std::size_t depth = 0;
            while (i < s.size()) {
                const char c = s[i];
                if (c == '"') {
                    if (!string()) return false;
                    continue;
                }
                ++i;
                if (c == '[' || c == '{')
                    ++depth;
                else if ((c == ']' || c == '}') && --depth == 0)
                    return true;
            }
            return false;
        }
        const std::size_t start = i;
        while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' &&
               s[i] != '\r' && s[i] != '\n')
            ++i;
        // A scalar that runs to the end of the text may have been cut short.
        return i > start && i < s.size();
    }
};

// The id value of the raw text of one member value; none when it is not an integer or string.
std::optional<std::string> id_of(std::string_view raw) {
    // Bytes that are not UTF-8 inside a string id are repaired, so the answer stays valid JSON.
    const std::string text = platform::lossy_utf8(raw);
    nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    std::string out = id_text(v);
    if (out == "null") return std::nullopt;
    return out;
}

}  // namespace

std::string scan_request_id(std::string_view line) {
    Scanner sc{line};
    std::string found = "null";
    sc.ws();
    if (sc.at_end() || line[sc.i] != '{') return found;
    ++sc.i;
    for (;;) {
        sc.ws();
        if (sc.at_end() || line[sc.i] != '"') break;
        auto key = sc.string();
        if (!key) break;
        sc.ws();
        if (sc.at_end() || line[sc.i] != ':') break;
        ++sc.i;
        sc.ws();
        const std::size_t start = sc.i;
        if (!sc.skip_value()) break;
        if (*key == "\"id\"") {
            if (auto id = id_of(line.substr(start, sc.i - start))) found = std::move(*id);
        }
        sc.ws();
        if (sc.at_end() || line[sc.i] != ',') break;
        ++sc.i;
    }
    return found;
}

}  // namespace vorn::app
