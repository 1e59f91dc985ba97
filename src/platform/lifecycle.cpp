/*
 * Keeps two lists of callbacks behind one mutex and runs either in order of registration; hooks
 * stay listed, so another run calls them again.
 */
#include "platform/lifecycle.hpp"

#include <mutex>
#include <vector>

namespace vorn::platform {
namespace {
std::mutex mu;
// Built on first use, so a hook can be registered during static initialisation.
std::vector<std::function<void()>>& drains() {
    static std::vector<std::function<void()>> v;
    return v;
}
std::vector<std::function<void()>>& quits() {
    static std::vector<std::function<void()>> v;
    return v;
}
void run_all(std::vector<std::function<void()>>& list) {
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lk(mu);
        copy = list;
    }
    // Called without the lock, so a hook may register another without deadlock; the newcomer waits
    // for the next run.
    for (auto& f : copy) f();
}
}  // namespace

void on_drain(std::function<void()> f) {
    std::lock_guard lk(mu);
    drains().push_back(std::move(f));
}
void on_quit(std::function<void()> f) {
    std::lock_guard lk(mu);
    quits().push_back(std::move(f));
}
void drain() { run_all(drains()); }
void quit_hooks() { run_all(quits()); }

}  // namespace vorn::platform
