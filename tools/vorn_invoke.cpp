// vorn-invoke: the headless driver over the program's dispatcher. One request per input line,
// {"id":1,"cmd":"project_new","args":{...}}; one output line per answer and per event:
// {"id":1,"ok":…}, {"id":1,"err":"…"} or {"id":1,"err":"…","kind":"…"}, {"event":…,"payload":…}.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/executor.hpp"
#include "platform/lifecycle.hpp"
#include "app/request_id.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace {

std::mutex out_mu;

// Each line goes out whole with write(2): answers come from worker threads while the main thread
// reads standard input, so no stream buffer may be shared between them.
void write_line(std::string line) {
    line += '\n';
    std::lock_guard lk(out_mu);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the reader went away; nothing useful left to do
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

class StdoutHandle final : public vorn::AppHandle {
public:
    void emit(std::string_view event, std::string payload) noexcept override {
        try {
            std::string line = "{\"event\":";
            vorn::json::append_escaped(line, event);
            line += ",\"payload\":" + payload + "}";
            write_line(line);
        } catch (...) {
        }
    }
};

// A failure's line carries its kind ("kind", after "err") only when it has one.
void answer_err(const std::string& id, const std::string& text, const std::string& kind = {}) {
    std::string line = "{\"id\":" + id + ",\"err\":";
    vorn::json::append_escaped(line, text);
    if (!kind.empty()) {
        line += ",\"kind\":";
        vorn::json::append_escaped(line, kind);
    }
    write_line(line + "}");
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    StdoutHandle handle;
    {
        vorn::app::Executor executor;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            nlohmann::json msg;
            const auto fault = vorn::json::parse_bounded(line, msg);
            if (fault == vorn::json::ParseFault::too_deep) {
                answer_err(vorn::app::scan_request_id(line), "request nests too deeply: more than " +
                                                                 std::to_string(vorn::json::kMaxValueDepth) +
                                                                 " levels of arrays and objects");
                continue;
            }
            if (fault != vorn::json::ParseFault::none) {
                // Cut short or not UTF-8: still answered with its id when that can be read.
                answer_err(vorn::app::scan_request_id(line), "request must be a JSON object with \"cmd\"");
                continue;
            }
            auto cmd = msg.is_object() ? msg.find("cmd") : msg.end();
            if (!msg.is_object() || cmd == msg.end() || !cmd->is_string()) {
                auto id = msg.is_object() ? msg.find("id") : msg.end();
                answer_err(msg.is_object() && id != msg.end() ? vorn::app::id_text(*id) : "null",
                           "request must be a JSON object with \"cmd\"");
                continue;
            }
            auto id_it = msg.find("id");
            std::string id = id_it != msg.end() ? vorn::app::id_text(*id_it) : "null";
            vorn::app::Request rq;
            rq.name = cmd->get<std::string>();
            // The arguments are moved out of the message, never copied.
            if (auto args = msg.find("args"); args != msg.end()) rq.payload = std::move(*args);
            rq.app = &handle;
            std::string name = rq.name;
            executor.submit(std::move(rq), [id, name](std::optional<vorn::app::Reply> reply) {
                if (!reply) return answer_err(id, vorn::app::not_found_text(name));
                if (reply->ok) return write_line("{\"id\":" + id + ",\"ok\":" + reply->text + "}");
                answer_err(id, reply->text, reply->kind);
            });
        }
        executor.wait_idle();
    }
    vorn::platform::drain();
    return 0;
}
