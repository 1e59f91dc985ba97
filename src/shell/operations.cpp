// The shell operation table: one line per operation, naming its arguments (in reading order)
// and its body. Bodies run on the main thread and answer through `done`, now or later.
#include "shell/operations.hpp"

#include <thread>

#include "json/writer.hpp"
#include "shell/fonts.hpp"
#include "shell/media_server.hpp"
#include "user/account.hpp"

namespace vorn::shell {

namespace {

const ShellReply kNull{true, "null"};

ShellReply json_text(std::string_view s) {
    std::string out;
    json::append_escaped(out, s);
    return {true, std::move(out)};
}

ShellReply flag(bool b) { return {true, b ? "true" : "false"}; }

}  // namespace

const std::vector<ShellOperation>& Shell::operation_table() {
    using Done = ShellDone;
    auto dialog = [](Shell& s, Done d, DialogRequest r) { show_file_dialog(s.window_, std::move(r), std::move(d)); };
    auto open_url = [](Shell& s, Done d, const std::string& url) {
        std::string e = open_external_url(url, s.media_port());
        d(e.empty() ? kNull : ShellReply{false, std::move(e)});
    };
    auto quit_ready = [](Shell& s, Done d) {
        d(kNull);
        // Let the answer reach the page first; the FIFO keeps the order.
        if (s.quit_ != Quit::idle) post_to_main([&s] { s.finish_quit(); });
    };
    static const std::vector<ShellOperation> table = {
        operation("dialog_open", dialog, Dialog{false}),
        operation("dialog_save", dialog, Dialog{true}),
        operation("open_url", open_url, Text{"url"}),
        operation(
            "local_file_url", [](Shell& s, Done d, const std::string& p) { d(json_text(s.media_->url_for(p))); },
            AbsolutePath{"path"}),
        operation(
            "font_file_url", [](Shell& s, Done d, std::string slug) { s.answer_font_file_url(slug, d); }, Text{"slug"}),
        operation("local_sessions", [](Shell&, Done d) { d(flag(user::local_sessions_only())); }),
        operation(
            "path_exists", [](Shell&, Done d, const std::string& p) { d(flag(path_taken(p))); }, AbsolutePath{"path"}),
        operation("quit_ready", quit_ready),
        operation("quit_hold",
                  [](Shell& s, Done d) {
                      s.hold_quit();
                      d(kNull);
                  }),
        operation("quit_cancel",
                  [](Shell& s, Done d) {
                      s.cancel_quit();
                      d(kNull);
                  }),
        // Ctrl+Q: the page has the key; the shell asks the page as its Quit item does.
        operation("quit_request",
                  [](Shell& s, Done d) {
                      d(kNull);
                      post_to_main([&s] { s.begin_quit(); });
                  }),
        // The project the page has open ("" for none), reopened if the page has to be loaded again.
        operation(
            "page_project",
            [](Shell& s, Done d, const std::string& path) {
                s.open_project_ = path;
                d(kNull);
            },
            OptText{"path"}),
        // Once after the page was loaded again: why, and the project the page before had open.
        operation("page_restarted",
                  [](Shell& s, Done d) {
                      if (!s.restarted_) return d(kNull);
                      std::string out = "{\"reason\":";
                      json::append_escaped(out, s.restarted_->reason);
                      out += ",\"project\":";
                      if (s.restarted_->project.empty())
                          out += "null";
                      else
                          json::append_escaped(out, s.restarted_->project);
                      out += s.restarted_->again ? ",\"again\":true}" : ",\"again\":false}";
                      s.restarted_.reset();
                      d({true, std::move(out)});
                  }),
        // Test harness only: activates a custom menu item as a click would.
        automation_only(operation(
            "debug_menu", [](Shell& s, Done d, const std::string& id) { s.activate_custom_item(id, d); }, Text{"id"})),
    };
    return table;
}

const ShellOperation* find_shell_operation(std::string_view name) {
    for (const auto& op : Shell::operation_table())
        if (op.name == name) return &op;
    return nullptr;
}

// The search walks the font folders: off the window's thread, answered back on it.
void Shell::answer_font_file_url(std::string slug, ShellDone done) {
    std::thread([this, slug = std::move(slug), done = std::move(done)]() mutable {
        auto file = font_file_for_slug(slug);
        post_to_main([this, file = std::move(file), done = std::move(done)] {
            if (!file) return done({false, file.error()});
            if (!file.value()) return done(kNull);
            done(json_text(media_->url_for(file.value()->string())));
        });
    }).detach();
}

void Shell::activate_custom_item(const std::string& id, const ShellDone& done) {
    for (auto& [item_id, widget] : custom_items_) {
        if (item_id == id) {
            gtk_menu_item_activate(GTK_MENU_ITEM(widget));
            return done(kNull);
        }
    }
    done({false, "no menu item " + id});
}

}  // namespace vorn::shell
