#pragma once
// The window shell: one GTK window with the menu bar and the web view that shows the page.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "app/executor.hpp"
#include "platform/app_handle.hpp"
#include "shell/context.hpp"

namespace vorn::shell {

class MediaServer;
struct ShellOperation;

// The script that settles call `id` in the page: `window.__vornHost.r(id, ok, json[, kind])`
// (docs/ipc.md); a failure carries its kind, or null.
std::string settle_script(std::uint64_t id, bool ok, const std::string& text, std::string_view kind);

// Runs `fn` on the GTK main thread. Callable from any thread; jobs run in the order posted.
void post_to_main(std::function<void()> fn);

struct Options {
    bool automation = false;
    bool report_startup = false;  // prints when the page has loaded (the cold-start benchmark)
};

class Shell;

// The AppHandle the command bodies get: events go to the page through the main-thread FIFO.
class ShellHandle final : public AppHandle {
public:
    explicit ShellHandle(Shell& s) : shell_(s) {}
    void emit(std::string_view event, std::string payload_json) noexcept override;

private:
    Shell& shell_;
};

// A shell operation's reply: ok → JSON text of the answer; !ok → the plain error text.
struct ShellReply {
    bool ok;
    std::string text;
};
using ShellDone = std::function<void(ShellReply)>;

class Shell {
public:
    Shell(AppContext ctx, Options opts);
    ~Shell();

    void start();  // builds the window, installs the menu, loads the page

    // Main thread only.
    void deliver_event(std::string_view name, const std::string& payload_json);
    void settle(std::uint64_t id, bool ok, const std::string& text, std::string_view kind = {});
    // Asks the page before the program ends. `forced`: the page gets its bounded moment to save but
    // cannot keep the window open (a signal, the automation driver closing its session).
    void begin_quit(bool forced = false);
    void handle_menu_event(std::string_view id);

    const AppContext& context() const { return ctx_; }
    const Options& options() const { return opts_; }
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    AppHandle& handle() { return handle_; }

    // Page messages (ipc.cpp).
    void on_script_message(const std::string& text);
    void run_shell_op(const std::string& name, const nlohmann::json& args, ShellDone done);
    // Every shell operation the page may call (operations.cpp).
    static const std::vector<ShellOperation>& operation_table();

    bool is_app_uri(const char* uri) const;
    std::uint16_t media_port() const;
    // The content policy of every app-origin response.
    const std::string& content_policy() const { return content_policy_; }
    // Strips the top frame's channel key from a posted message; none for a message without it.
    std::optional<std::string> take_channel_key(std::string_view posted) const;

private:
    void build_window();
    WebKitWebContext* make_web_context();              // the profile, the app scheme, automation
    WebKitUserContentManager* make_content_manager();  // the page channel and its key
    void pack_window();
    void connect_window_signals();
    GtkWidget* build_menu_bar();  // menu.cpp
    void setup_view_policies();   // navigation.cpp
    void setup_drops();           // drops.cpp
    void finish_quit();
    void hold_quit();    // the page asks the user whether to quit
    void cancel_quit();  // the user chose to stay
    void eval(const std::string& script);
    void answer_font_file_url(std::string slug, ShellDone done);              // operations.cpp
    void activate_custom_item(const std::string& id, const ShellDone& done);  // operations.cpp

    AppContext ctx_;
    Options opts_;
    ShellHandle handle_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<app::Executor> executor_;
    std::unique_ptr<MediaServer> media_;
    std::string content_policy_;
    std::string channel_key_;
    // asking: the page has ~2 s to answer; held: the page asks the user (a save failed) and the
    // window stays until it says quit_ready or quit_cancel.
    enum class Quit { idle, asking, held };
    Quit quit_ = Quit::idle;
    bool quit_forced_ = false;
    guint quit_timer_ = 0;
    bool quit_done_ = false;
    // The web process behind the page: when it ends (the system's memory killer, a crash) the
    // window loads the page again and the new page reopens the project the old one had open.
    void on_web_process_ended(WebKitWebProcessTerminationReason reason);
    bool page_alive_ = false;   // a page is loaded and has spoken since
    std::string open_project_;  // what the page said it has open ("" for none)
    // What the page is told once after it was loaded again: why, the project it had open, and
    // whether the page ended again soon after reopening one (then it is not reopened once more:
    // a project that takes the web process down as it opens would do so for good).
    struct Restart {
        std::string reason;
        std::string project;
        bool again = false;
    };
    std::optional<Restart> restarted_;
    std::optional<gint64> last_restart_us_;
    // Custom items by id, plus a few predefined ones, for the automation harness's menu trigger.
    std::vector<std::pair<std::string, GtkWidget*>> custom_items_;
};

// Opens an http, https, mailto or tel address with the system's default handler, after the checks
// of checked_external_url. Empty string on success, else the error text.
std::string open_external_url(const std::string& url, std::uint16_t media_port = 0);

// Entry of the program (run.cpp): returns the process exit code.
int run(int argc, char** argv);

}  // namespace vorn::shell
