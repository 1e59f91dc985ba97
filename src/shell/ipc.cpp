// Page messages: {"id":N,"kind":"invoke"|"shell","name":"…","args":{…}}. Commands run on the
// executor's workers; shell operations (operations.cpp) run on the main thread. Every answer goes
// through the FIFO.
#include <iostream>

#include "app/dispatcher.hpp"
#include "json/value.hpp"
#include "shell/operations.hpp"
#include "shell/policy.hpp"
#include "shell/shell.hpp"

namespace vorn::shell {

void Shell::on_script_message(const std::string& text) {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    // Checked before the text is parsed, so a page that is not the app's gets neither a command
    // run nor an answer.
    if (!is_app_uri(uri)) {
        std::cerr << "vorn-studio: refused a page message from " << (uri ? url_for_log(uri) : "(no page)") << "\n";
        return;
    }
    page_alive_ = true;  // the page runs: its own keys ask for Quit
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
    // Without a usable id there is no call to settle, so such messages are only logged. The test
    // reads the id as signed: 0, -3 and values too large for 63 bits are dropped, which makes the
    // unsigned read below exact.
    if (id_it == msg.end() || !id_it->is_number_integer() || id_it->get<std::int64_t>() <= 0 || name_it == msg.end() ||
        !name_it->is_string()) {
        std::cerr << "vorn-studio: dropped a page message without a positive id and a name\n";
        return;
    }
    std::uint64_t id = id_it->get<std::uint64_t>();
    std::string name = name_it->get<std::string>();
    // Taken out of the message, never copied.
    nlohmann::json args = nlohmann::json::object();
    if (auto a = msg.find("args"); a != msg.end()) args = std::move(*a);
    // A missing or non-string kind becomes "" and ends in the "unknown message kind" answer, so
    // the page's call still settles.
    std::string kind = msg.contains("kind") && msg["kind"].is_string() ? msg["kind"].get<std::string>() : "";

    if (kind == "invoke") {
        app::Request rq;
        rq.name = name;
        rq.payload = std::move(args);
        rq.app = &handle_;
        // An empty reply means that no command has this name; it becomes a failed answer. The
        // callback only prepares the reply, and settle() runs on the main thread.
        executor_->submit(std::move(rq), [this, id, name](std::optional<app::Reply> reply) {
            app::Reply r = reply ? std::move(*reply) : app::Reply{false, app::not_found_text(name)};
            post_to_main([this, id, r = std::move(r)] { settle(id, r.ok, r.text, r.kind); });
        });
        return;
    }
    if (kind == "shell") {
        // `args` is passed by reference and dies when this function returns, so an operation that
        // finishes later must copy what it needs. Its answer is posted even if it is ready at
        // once.
        run_shell_op(name, args, [this, id](ShellReply r) {
            post_to_main([this, id, r = std::move(r)] { settle(id, r.ok, r.text); });
        });
        return;
    }
    post_to_main([this, id] { settle(id, false, "unknown message kind"); });
}

void Shell::run_shell_op(const std::string& name, const nlohmann::json& args, ShellDone done) {
    const ShellOperation* op = find_shell_operation(name);
    // Outside automation, an automation-only operation gets the same answer as an unknown name.
    if (!op || (op->automation_only && !opts_.automation))
        return done({false, "Shell operation " + name + " not found"});
    op->run(*this, args, std::move(done));
}

}  // namespace vorn::shell
