#pragma once
// The one command handler: finds a command by its exact name, reads its arguments in order,
// runs its body and answers with the compact JSON of the result or the error text.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "app/request.hpp"
#include "json/writer.hpp"
#include "platform/result.hpp"

namespace vorn {
// Error text of the plain-text family; error types of modules provide their own `error_text`.
inline const std::string& error_text(const std::string& s) { return s; }
}  // namespace vorn

namespace vorn::json {
inline void write_value(Writer& w, const Unit&) { w.null(); }
}  // namespace vorn::json

namespace vorn::app {

struct Command {
    std::string name;
    // Commands in this lane run one at a time in arrival order (project files, recent list).
    bool serial = false;
    // Commands that may run for minutes (renders, pulls, imports) run in slots of their own.
    bool long_job = false;
    std::function<Reply(const Request&)> run;
};

namespace detail {

template <class A>
using arg_value_t = std::decay_t<decltype(read_arg(std::declval<const std::string&>(), std::declval<const Request&>(),
                                                   std::declval<const A&>())
                                              .value())>;

template <class T>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<Result<T, E>> : std::true_type {};

// The kind of an error whose type offers `error_kind` (found as `error_text` is); none otherwise.
template <class E>
std::string kind_of(const E& e) {
    if constexpr (requires { error_kind(e); })
        return std::string(error_kind(e));
    else
        return {};
}

template <class R>
Reply finish(R&& r) {
    using D = std::decay_t<R>;
    if constexpr (is_result<D>::value) {
        if (r.ok()) return Reply{true, json::to_compact(r.value())};
        return Reply{false, std::string(error_text(r.error())), kind_of(r.error())};
    } else {
        return Reply{true, json::to_compact(r)};
    }
}

}  // namespace detail

template <class Body, class... Args>
Command command(std::string name, Body body, Args... args) {
    auto run = [name, body, args...](const Request& rq) -> Reply {
        std::optional<std::string> failure;
        auto read_one = [&](const auto& a) {
            using V = detail::arg_value_t<std::decay_t<decltype(a)>>;
            std::optional<V> out;
            if (failure) return out;
            auto r = read_arg(name, rq, a);
            if (!r.ok())
                failure = "invalid args `" + std::string(a.key) + "` for command `" + name + "`: " + r.error();
            else
                out.emplace(std::move(r).value());
            return out;
        };
        (void)read_one;
        // Braced initialisation reads the arguments left to right; the first failure stops the rest.
        std::tuple<std::optional<detail::arg_value_t<Args>>...> values{read_one(args)...};
        if (failure) return Reply{false, *failure};
        return std::apply([&](auto&... v) { return detail::finish(body(std::move(*v)...)); }, values);
    };
    return Command{std::move(name), false, false, std::move(run)};
}

inline Command serial(Command c) {
    c.serial = true;
    return c;
}

inline Command long_job(Command c) {
    c.long_job = true;
    return c;
}

// The fixed table of every command (commands.cpp).
const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

// Runs a known command; std::nullopt when no command has that name (the host answers not-found).
// Never throws: a stray exception from a body is answered as its text.
std::optional<Reply> invoke_dispatch(const Request& rq);

}  // namespace vorn::app
