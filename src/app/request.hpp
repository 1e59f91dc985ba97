#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app_handle.hpp"

namespace vorn::app {

using Bytes = std::vector<std::uint8_t>;

// One call of the page, as the host hands it over.
struct Request {
    std::string name;
    std::variant<nlohmann::json, Bytes> payload = nlohmann::json::object();
    AppHandle* app = nullptr;
};

// ok: `text` is the compact JSON of the result. !ok: `text` is the plain error text and `kind`,
// when the error's type tells one, what the page tells this failure apart by (docs/ipc.md: a
// short snake_case word; empty for none).
struct Reply {
    bool ok;
    std::string text;
    std::string kind = {};
};

// The answer the host gives when no command has the name.
std::string not_found_text(const std::string& name);

}  // namespace vorn::app
