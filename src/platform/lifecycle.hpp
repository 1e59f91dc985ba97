#pragma once
// Background work that outlives its command (a render) registers here, so that the hosts can
// wait for it (vorn-invoke at end of input) or stop it (the window shell on quit).
#include <functional>

namespace vorn::platform {

void on_drain(std::function<void()> wait_for_background_work);
void on_quit(std::function<void()> stop_background_work);
void drain();       // runs every drain hook
void quit_hooks();  // runs every quit hook

}  // namespace vorn::platform
