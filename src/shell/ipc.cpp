// Page messages: {"id":N,"kind":"invoke"|"shell","name":"…","args":{…}}. Commands run on the
// executor's workers; shell operations run on the main thread. Every answer goes through the FIFO.
#include <iostream>
#include <thread>

#include "app/dispatcher.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "shell/dialogs.hpp"
#include "shell/fonts.hpp"
#include "shell/media_server.hpp"
#include "shell/policy.hpp"
#include "shell/shell.hpp"
#include "user/account.hpp"

namespace vorn::shell {

void Shell::on_script_message(const std::string& text) {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (!is_app_uri(uri)) {
        std::cerr << "vorn-studio: refused a page message from " << (uri ? url_for_log(uri) : "(no page)") << "\n";
        return;
    }
    nlohmann::json msg;
    const json::ParseFault fault = json::parse_bounded(text, msg);
    if (fault == json::ParseFault::too_deep) {
        std::cerr << "vorn-studio: dropped a page message that nests deeper than " << json::kMaxValueDepth
                  << " levels\n";
        return;
    }
    if (fault != json::ParseFault::none || !msg.is_object()) {
        std::cerr << "vorn-studio: dropped a page message that is not a JSON object\n";
        return;
    }
    auto id_it = msg.find("id");
    auto name_it = msg.find("name");
    if (id_it == msg.end() || !id_it->is_number_integer() || id_it->get<std::int64_t>() <= 0 ||
        name_it == msg.end() || !name_it->is_string()) {
        std::cerr << "vorn-studio: dropped a page message without a positive id and a name\n";
        return;
    }
    std::uint64_t id = id_it->get<std::uint64_t>();
    std::string name = name_it->get<std::string>();
    // Taken out of the message, never copied.
    nlohmann::json args = nlohmann::json::object();
    if (auto a = msg.find("args"); a != msg.end()) args = std::move(*a);
    std::string kind = msg.contains("kind") && msg["kind"].is_string() ? msg["kind"].get<std::string>() : "";

    if (kind == "invoke") {
        app::Request rq;
        rq.name = name;
        rq.payload = std::move(args);
        rq.app = &handle_;
        executor_->submit(std::move(rq), [this, id, name](std::optional<app::Reply> reply) {
            app::Reply r = reply ? std::move(*reply) : app::Reply{false, app::not_found_text(name)};
            post_to_main([this, id, r = std::move(r)] { settle(id, r.ok, r.text); });
        });
        return;
    }
    if (kind == "shell") {
        run_shell_op(name, args, [this, id](ShellReply r) {
            post_to_main([this, id, r = std::move(r)] { settle(id, r.ok, r.text); });
        });
        return;
    }
    post_to_main([this, id] { settle(id, false, "unknown message kind"); });
}

namespace {

std::string json_text(std::string_view s) {
    std::string out;
    json::append_escaped(out, s);
    return out;
}

}  // namespace

void Shell::run_shell_op(const std::string& name, const nlohmann::json& args, ShellDone done) {
    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& a = args.is_object() ? args : empty;
    auto text_arg = [&](const char* key) -> std::optional<std::string> {
        auto it = a.find(key);
        if (it == a.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };

    if (name == "dialog_open" || name == "dialog_save") {
        auto req = read_dialog_request(a, name == "dialog_save");
        if (!req) return done({false, req.error()});
        show_file_dialog(window_, std::move(req).value(), std::move(done));
        return;
    }
    if (name == "open_url") {
        auto url = text_arg("url");
        if (!url) return done({false, "open_url needs the text argument `url`"});
        std::string e = open_external_url(*url, media_->port());
        if (!e.empty()) return done({false, e});
        return done({true, "null"});
    }
    if (name == "local_file_url") {
        auto path = text_arg("path");
        if (!path) return done({false, "local_file_url needs the text argument `path`"});
        if (path->empty() || (*path)[0] != '/')
            return done({false, "local_file_url needs an absolute path, not \"" + *path + "\""});
        return done({true, json_text(media_->url_for(*path))});
    }
    if (name == "font_file_url") {
        auto slug = text_arg("slug");
        if (!slug) return done({false, "font_file_url needs the text argument `slug`"});
        // The search walks the font folders: off the window's thread, answered back on it.
        std::thread([this, slug = *slug, done = std::move(done)]() mutable {
            auto file = font_file_for_slug(slug);
            post_to_main([this, file = std::move(file), done = std::move(done)] {
                if (!file) return done({false, file.error()});
                if (!file.value()) return done({true, "null"});
                done({true, json_text(media_->url_for(file.value()->string()))});
            });
        }).detach();
        return;
    }
    if (name == "local_sessions") return done({true, user::local_sessions_only() ? "true" : "false"});
    if (name == "path_exists") {
        auto got = path_exists_answer(a);
        if (!got) return done({false, got.error()});
        return done({true, got.value() ? "true" : "false"});
    }
    if (name == "quit_ready") {
        done({true, "null"});
        // Let the answer reach the page first; the FIFO keeps the order.
        if (quit_ != Quit::idle) post_to_main([this] { finish_quit(); });
        return;
    }
    if (name == "quit_hold") {
        hold_quit();
        return done({true, "null"});
    }
    if (name == "quit_cancel") {
        cancel_quit();
        return done({true, "null"});
    }
    if (name == "quit_request") {
        // Ctrl+Q: the page has the key; the shell asks the page as its Quit item does.
        done({true, "null"});
        post_to_main([this] { begin_quit(); });
        return;
    }
    if (name == "debug_menu" && opts_.automation) {
        // Test harness only: activates a custom menu item as a click would.
        auto id = text_arg("id");
        for (auto& [item_id, widget] : custom_items_) {
            if (id && item_id == *id) {
                gtk_menu_item_activate(GTK_MENU_ITEM(widget));
                return done({true, "null"});
            }
        }
        return done({false, "no menu item " + (id ? *id : std::string("(none)"))});
    }
    done({false, "Shell operation " + name + " not found"});
}

}  // namespace vorn::shell
