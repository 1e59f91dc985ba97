/*
 * Builds the wording for a JSON value that did not fit. The scalar helpers can be called with a
 * bare C++ value; describe picks one of them by the type tag of a parsed value, and invalid_type
 * or invalid_value joins the result to the expected text.
 */
#include "json/describe.hpp"

#include <nlohmann/json.hpp>

#include "json/number.hpp"

namespace vorn::json {

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            // Other bytes pass through as they are, so UTF-8 text stays intact.
            default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
std::string describe_u64(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_i64(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_float(double v) { return "floating point `" + format_f64(v) + "`"; }

std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return describe_bool(v.get<bool>());
        // Kept apart from the signed case so that integers above INT64_MAX print with their true
        // value.
        case nlohmann::json::value_t::number_unsigned: return describe_u64(v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer: return describe_i64(v.get<std::int64_t>());
        case nlohmann::json::value_t::number_float: return describe_float(v.get<double>());
        case nlohmann::json::value_t::string: return describe_string(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        // Reached by nlohmann's binary and discarded tags.
        default: return "bytes";
    }
}

// With "integer `5`" and "a string" this gives "invalid type: integer `5`, expected a string".
std::string invalid_type(std::string_view met, std::string_view expected) {
    return "invalid type: " + std::string(met) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view met, std::string_view expected) {
    return "invalid value: " + std::string(met) + ", expected " + std::string(expected);
}

}  // namespace vorn::json
