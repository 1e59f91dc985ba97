#pragma once
// What a command body may ask of the program that hosts it (the window shell or vorn-invoke).
#include <string>
#include <string_view>

namespace vorn {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Delivers an event to the page. `payload_json` is compact JSON text. Never fails a command.
    virtual void emit(std::string_view event, std::string payload_json) noexcept = 0;
};

// A handle that drops every event; for tests and callers with no page.
class NullAppHandle final : public AppHandle {
public:
    void emit(std::string_view, std::string) noexcept override {}
};

}  // namespace vorn
