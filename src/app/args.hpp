#pragma once
// Argument descriptions and their readers: each argument is looked up by its camelCase key and
// converted by its kind, with the exact messages the page shows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/request.hpp"
#include "platform/result.hpp"

namespace vorn::app {

struct App {
    static constexpr const char* key = "app";
};
struct Text {
    const char* key;
};
struct OptText {
    const char* key;
};
struct Texts {
    const char* key;
};
struct OptU64 {
    const char* key;
};
// A whole record under one key, read by the record's value reader (object or positional form).
template <class T>
struct Record {
    const char* key;
    Result<T> (*reader)(const nlohmann::json&);
};

// Looks a key up. Ok(nullptr) when absent (or the payload is not an object).
Result<const nlohmann::json*> lookup(const std::string& command, const Request& rq, const char* key);

Result<std::reference_wrapper<AppHandle>> read_arg(const std::string&, const Request&, const App&);
Result<std::string> read_arg(const std::string&, const Request&, const Text&);
Result<std::optional<std::string>> read_arg(const std::string&, const Request&, const OptText&);
Result<std::vector<std::string>> read_arg(const std::string&, const Request&, const Texts&);
Result<std::optional<std::uint64_t>> read_arg(const std::string&, const Request&, const OptU64&);

template <class T>
Result<T> read_arg(const std::string& command, const Request& rq, const Record<T>& a) {
    auto found = lookup(command, rq, a.key);
    if (!found) return Err{std::move(found).error()};
    if (!*found) return err("command " + command + " missing required key " + a.key);
    return a.reader(**found);
}

// Value conversions shared with record readers of parsed values.
Result<std::string> value_to_text(const nlohmann::json& v);
Result<std::uint64_t> value_to_u64(const nlohmann::json& v);

}  // namespace vorn::app
