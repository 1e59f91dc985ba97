// vorn-invoke: the headless driver over the program's dispatcher. One request per input line,
// {"id":1,"cmd":"project_new","args":{...}}; one output line per answer and per event.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/executor.hpp"
#include "app/lifecycle.hpp"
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

std::string id_text(const nlohmann::json& id) {
    if (id.is_number_unsigned()) return std::to_string(id.get<std::uint64_t>());
    if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
    if (id.is_string()) {
        std::string s;
        vorn::json::append_escaped(s, id.get<std::string>());
        return s;
    }
    return "null";
}

void answer_err(const std::string& id, const std::string& text) {
    std::string line = "{\"id\":" + id + ",\"err\":";
    vorn::json::append_escaped(line, text);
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
            nlohmann::json msg = nlohmann::json::parse(line, nullptr, false);
            if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
                answer_err(msg.is_object() && msg.contains("id") ? id_text(msg["id"]) : "null",
                           "request must be a JSON object with \"cmd\"");
                continue;
            }
            std::string id = id_text(msg.value("id", nlohmann::json()));
            vorn::app::Request rq;
            rq.name = msg["cmd"].get<std::string>();
            rq.payload = msg.contains("args") ? msg["args"] : nlohmann::json::object();
            rq.app = &handle;
            std::string name = rq.name;
            executor.submit(std::move(rq), [id, name](std::optional<vorn::app::Reply> reply) {
                if (!reply) return answer_err(id, vorn::app::not_found_text(name));
                if (reply->ok) return write_line("{\"id\":" + id + ",\"ok\":" + reply->text + "}");
                answer_err(id, reply->text);
            });
        }
        executor.wait_idle();
    }
    vorn::app::drain();
    return 0;
}
