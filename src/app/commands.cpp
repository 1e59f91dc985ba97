// The command table: one line per command, naming its arguments (in reading order) and its body.
#include "app/dispatcher.hpp"

namespace vorn::app {

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        command("platform_app_version", [] { return std::string("0.1.0"); }),
    };
    return table;
}

}  // namespace vorn::app
