/*
 * Finds the table entry for a request and runs it, turning exceptions into failed replies so that
 * callers see only a reply or nullopt.
 */
#include "app/dispatcher.hpp"

#include <exception>

namespace vorn::app {

std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

const Command* find_command(std::string_view name) {
    // Exact, case-sensitive match; the pointer stays valid because the table is static.
    for (const auto& c : command_table())
        if (c.name == name) return &c;
    return nullptr;
}

std::optional<Reply> invoke_dispatch(const Request& rq) {
    const Command* c = find_command(rq.name);
    if (!c) return std::nullopt;
    try {
        return c->run(rq);
    } catch (const std::exception& e) {
        return Reply{false, std::string("internal error: ") + e.what()};
    } catch (...) {
        return Reply{false, "internal error"};
    }
}

}  // namespace vorn::app
