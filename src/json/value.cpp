/*
 * Parses text into an nlohmann::json tree only after a cheap scan has shown that its nesting stays
 * within a limit. The scan merely counts brackets outside strings and leaves other syntax to the
 * parser. When the limit is passed, the offset it found can be turned into a message with line and
 * column.
 */
#include "json/value.hpp"

#include "json/reader.hpp"

namespace vorn::json {

std::optional<std::size_t> nesting_exceeded_at(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false, escape = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[[" answers index 2, the first bracket too many.
            if (++depth > limit) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

ParseFault parse_bounded(std::string_view text, nlohmann::json& out, std::size_t limit, std::size_t* offset) {
    if (auto at = nesting_exceeded_at(text, limit)) {
        out = nlohmann::json(nlohmann::json::value_t::discarded);
        // Written only for too_deep; a syntax fault leaves `offset` untouched.
        if (offset) *offset = *at;
        return ParseFault::too_deep;
    }
    out = nlohmann::json::parse(text, nullptr, false);
    return out.is_discarded() ? ParseFault::syntax : ParseFault::none;
}

std::string too_deep_message(std::string_view text, std::size_t offset, std::size_t limit) {
    // One is added so that the column counts the bracket itself.
    auto lc = line_column(text, offset + 1);
    return "nesting deeper than " + std::to_string(limit) + " levels of arrays and objects at line " +
           std::to_string(lc.line) + " column " + std::to_string(lc.column);
}

}  // namespace vorn::json
