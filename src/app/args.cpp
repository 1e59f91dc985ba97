/*
 * Turns the payload of a request into typed arguments, one overload of read_arg for each kind of
 * descriptor. The readers of keyed values go through lookup, which separates a payload of the
 * wrong form from a key that is absent; each reader then decides whether absence is an error or an
 * empty optional. Conversion failures come back as text, which the command wrapper prefixes with
 * the key and command name.
 */
#include "app/args.hpp"

#include "json/describe.hpp"

namespace vorn::app {

Result<const nlohmann::json*> lookup(const std::string& command, const Request& rq, const char* key) {
    if (std::holds_alternative<Bytes>(rq.payload))
        return err("command " + command + " expected a value for key " + key +
                   " but the IPC call used a bytes payload");
    // The pointer returned below points into rq.payload, so it is good only while the request
    // lives and is unchanged.
    const auto& v = std::get<nlohmann::json>(rq.payload);
    if (!v.is_object()) return static_cast<const nlohmann::json*>(nullptr);
    auto it = v.find(key);
    if (it == v.end()) return static_cast<const nlohmann::json*>(nullptr);
    return &*it;
}

Result<std::string> value_to_text(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    return err(json::invalid_type(json::describe(v), "a string"));
}

Result<std::uint64_t> value_to_u64(const nlohmann::json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // The unsigned test must come first, because is_number_integer is true for unsigned values too
    // and a large one would not fit int64. Here a signed 5 becomes 5, -3 is an invalid value, and
    // 2.5 falls through to an invalid type.
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i >= 0) return static_cast<std::uint64_t>(i);
        return err(json::invalid_value(json::describe_i64(i), "u64"));
    }
    return err(json::invalid_type(json::describe(v), "u64"));
}

Result<std::reference_wrapper<AppHandle>> read_arg(const std::string&, const Request& rq, const App&) {
    // Static because the returned reference must outlive this call; requests without an app share
    // this one object.
    static NullAppHandle none;
    return std::ref(rq.app ? *rq.app : static_cast<AppHandle&>(none));
}

Result<std::string> read_arg(const std::string& command, const Request& rq, const Text& a) {
    auto found = lookup(command, rq, a.key);
    if (!found) return Err{std::move(found).error()};
    if (!*found) return err("command " + command + " missing required key " + a.key);
    return value_to_text(**found);
}

Result<std::optional<std::string>> read_arg(const std::string& command, const Request& rq, const OptText& a) {
    auto found = lookup(command, rq, a.key);
    if (!found) return Err{std::move(found).error()};
    // An absent key and an explicit null both mean "not given"; a value of the wrong type is still
    // an error.
    if (!*found || (*found)->is_null()) return std::optional<std::string>{};
    auto t = value_to_text(**found);
    if (!t) return Err{std::move(t).error()};
    return std::optional<std::string>{std::move(t).value()};
}

Result<std::vector<std::string>> read_arg(const std::string& command, const Request& rq, const Texts& a) {
    auto found = lookup(command, rq, a.key);
    if (!found) return Err{std::move(found).error()};
    if (!*found) return err("command " + command + " missing required key " + a.key);
    const auto& v = **found;
    if (!v.is_array()) return err(json::invalid_type(json::describe(v), "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    // One element that is not a string fails the whole list; an empty array gives an empty list.
    for (const auto& e : v) {
        auto t = value_to_text(e);
        if (!t) return Err{std::move(t).error()};
        out.push_back(std::move(t).value());
    }
    return out;
}

Result<std::optional<std::uint64_t>> read_arg(const std::string& command, const Request& rq, const OptU64& a) {
    auto found = lookup(command, rq, a.key);
    if (!found) return Err{std::move(found).error()};
    if (!*found || (*found)->is_null()) return std::optional<std::uint64_t>{};
    auto n = value_to_u64(**found);
    if (!n) return Err{std::move(n).error()};
    return std::optional<std::uint64_t>{n.value()};
}

}  // namespace vorn::app
