#pragma once
// The shell operations the page may call, as a table (operations.cpp): one line per operation,
// naming its arguments in reading order and its body. Every argument is read before the body
// runs; a bad or missing one answers "<operation>: `<key>` must be <what it takes>".
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "shell/dialogs.hpp"
#include "shell/shell.hpp"

namespace vorn::shell {

// Argument kinds, each looked up by its key in the argument object.
struct Text {  // a text
    const char* key;
};
struct AbsolutePath {  // a text that begins with "/"
    const char* key;
};
struct OptText {  // a text; absent or null reads as ""
    const char* key;
};
struct OptFlag {  // true or false; absent or null reads as false
    const char* key;
};
struct Filters {  // a list of {name, extensions}; absent or null reads as none
    const char* key;
};
struct Dialog {  // the whole argument object as an open or save dialog's request
    bool save;
};

// The one message of a bad or missing argument.
std::string bad_argument(std::string_view op, std::string_view key, std::string_view takes);

Result<std::string> read_op_arg(std::string_view op, const nlohmann::json& args, const Text& a);
Result<std::string> read_op_arg(std::string_view op, const nlohmann::json& args, const AbsolutePath& a);
Result<std::string> read_op_arg(std::string_view op, const nlohmann::json& args, const OptText& a);
Result<bool> read_op_arg(std::string_view op, const nlohmann::json& args, const OptFlag& a);
Result<std::vector<DialogFilter>> read_op_arg(std::string_view op, const nlohmann::json& args, const Filters& a);
Result<DialogRequest> read_op_arg(std::string_view op, const nlohmann::json& args, const Dialog& a);

struct ShellOperation {
    std::string name;
    bool automation_only = false;  // only with --automation (the test harness); else not found
    std::function<void(Shell&, const nlohmann::json& args, ShellDone done)> run;
};

namespace detail {
template <class A>
using op_arg_t = std::decay_t<
    decltype(read_op_arg(std::string_view{}, std::declval<const nlohmann::json&>(), std::declval<const A&>()).value())>;
}  // namespace detail

// `body(shell, done, argument values...)` answers through `done`, now or later.
template <class Body, class... Args>
ShellOperation operation(std::string name, Body body, Args... args) {
    auto run = [name, body, args...](Shell& shell, const nlohmann::json& a, ShellDone done) {
        std::optional<std::string> failure;
        auto read_one = [&](const auto& kind) {
            std::optional<detail::op_arg_t<std::decay_t<decltype(kind)>>> out;
            if (failure) return out;
            auto r = read_op_arg(name, a, kind);
            if (!r)
                failure = std::move(r).error();
            else
                out.emplace(std::move(r).value());
            return out;
        };
        (void)read_one;
        // Braced initialisation reads the arguments left to right; the first failure stops the rest.
        std::tuple<std::optional<detail::op_arg_t<Args>>...> values{read_one(args)...};
        if (failure) return done({false, *failure});
        std::apply([&](auto&... v) { body(shell, std::move(done), std::move(*v)...); }, values);
    };
    return ShellOperation{std::move(name), false, std::move(run)};
}

inline ShellOperation automation_only(ShellOperation op) {
    op.automation_only = true;
    return op;
}

// The operation of that exact name, or none.
const ShellOperation* find_shell_operation(std::string_view name);

}  // namespace vorn::shell
