// Readers of the shell operations' arguments, with the one message of a bad or missing one.
#include "shell/operations.hpp"

namespace vorn::shell {

namespace {

const nlohmann::json* find_arg(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

std::string bad_argument(std::string_view op, std::string_view key, std::string_view takes) {
    return std::string(op) + ": `" + std::string(key) + "` must be " + std::string(takes);
}

Result<std::string> read_op_arg(std::string_view op, const nlohmann::json& args, const Text& a) {
    const auto* v = find_arg(args, a.key);
    if (!v || !v->is_string()) return err(bad_argument(op, a.key, "a text"));
    return v->get<std::string>();
}

Result<std::string> read_op_arg(std::string_view op, const nlohmann::json& args, const AbsolutePath& a) {
    const auto* v = find_arg(args, a.key);
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty() || v->get_ref<const std::string&>()[0] != '/')
        return err(bad_argument(op, a.key, "an absolute path"));
    return v->get<std::string>();
}

Result<std::string> read_op_arg(std::string_view op, const nlohmann::json& args, const OptText& a) {
    const auto* v = find_arg(args, a.key);
    if (!v) return std::string();
    if (!v->is_string()) return err(bad_argument(op, a.key, "a text"));
    return v->get<std::string>();
}

Result<bool> read_op_arg(std::string_view op, const nlohmann::json& args, const OptFlag& a) {
    const auto* v = find_arg(args, a.key);
    if (!v) return false;
    if (!v->is_boolean()) return err(bad_argument(op, a.key, "true or false"));
    return v->get<bool>();
}

Result<std::vector<DialogFilter>> read_op_arg(std::string_view op, const nlohmann::json& args, const Filters& a) {
    std::vector<DialogFilter> out;
    const auto* v = find_arg(args, a.key);
    if (!v) return out;
    const std::string bad = bad_argument(op, a.key, "a list of {name, extensions}");
    if (!v->is_array()) return err(bad);
    for (const auto& f : *v) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
            !f["extensions"].is_array())
            return err(bad);
        DialogFilter df{f["name"].get<std::string>(), {}};
        for (const auto& e : f["extensions"]) {
            if (!e.is_string()) return err(bad);
            std::string ext = e.get<std::string>();
            while (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
            if (!ext.empty()) df.extensions.push_back(std::move(ext));
        }
        out.push_back(std::move(df));
    }
    return out;
}

Result<DialogRequest> read_op_arg(std::string_view, const nlohmann::json& args, const Dialog& a) {
    return read_dialog_request(args, a.save);
}

}  // namespace vorn::shell
