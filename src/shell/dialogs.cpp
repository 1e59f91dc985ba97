#include "shell/dialogs.hpp"

#include <filesystem>

#include "json/writer.hpp"

namespace vorn::shell {

namespace {

std::string any_case_pattern(const std::string& ext) {
    if (ext == "*") return "*";
    std::string p = "*.";
    for (unsigned char c : ext) {
        if (g_ascii_isalpha(c)) {
            p += '[';
            p += static_cast<char>(g_ascii_tolower(c));
            p += static_cast<char>(g_ascii_toupper(c));
            p += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            p += '?';
        } else {
            p += static_cast<char>(c);
        }
    }
    return p;
}

struct Pending {
    DialogRequest req;
    ShellDone done;
};

}  // namespace

Result<DialogRequest> read_dialog_request(const nlohmann::json& a, bool save) {
    const char* op = save ? "dialog_save" : "dialog_open";
    DialogRequest r;
    r.save = save;
    auto flag = [&](const char* key, bool& out) -> bool {
        auto it = a.find(key);
        if (it == a.end() || it->is_null()) return true;
        if (!it->is_boolean()) return false;
        out = it->get<bool>();
        return true;
    };
    auto text = [&](const char* key, std::string& out) -> bool {
        auto it = a.find(key);
        if (it == a.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!save && !flag("multiple", r.multiple)) return err(std::string(op) + ": `multiple` must be true or false");
    if (!save && !flag("directory", r.directory)) return err(std::string(op) + ": `directory` must be true or false");
    if (!text("title", r.title)) return err(std::string(op) + ": `title` must be a text");
    if (save && !text("defaultPath", r.default_path)) return err(std::string(op) + ": `defaultPath` must be a text");
    if (auto it = a.find("filters"); it != a.end() && !it->is_null()) {
        const std::string bad = std::string(op) + ": `filters` must be a list of {name, extensions}";
        if (!it->is_array()) return err(bad);
        for (const auto& f : *it) {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array())
                return err(bad);
            DialogFilter df{f["name"].get<std::string>(), {}};
            for (const auto& e : f["extensions"]) {
                if (!e.is_string()) return err(bad);
                std::string ext = e.get<std::string>();
                while (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
                if (!ext.empty()) df.extensions.push_back(ext);
            }
            r.filters.push_back(std::move(df));
        }
    }
    return r;
}

Result<bool> path_exists_answer(const nlohmann::json& a) {
    auto it = a.is_object() ? a.find("path") : a.end();
    if (!a.is_object() || it == a.end() || !it->is_string() || it->get_ref<const std::string&>().empty() ||
        it->get_ref<const std::string&>()[0] != '/')
        return err("path_exists needs an absolute text argument `path`");
    // The link itself, not its target: a render replaces whatever holds the name.
    std::error_code ec;
    auto st = std::filesystem::symlink_status(it->get<std::string>(), ec);
    return !ec && std::filesystem::exists(st);
}

void show_file_dialog(GtkWindow* parent, DialogRequest req, ShellDone done) {
    GtkFileChooserAction action = req.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : req.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = !req.title.empty() ? req.title.c_str() : req.save ? "Save" : "Open";
    GtkFileChooserNative* dlg =
        gtk_file_chooser_native_new(title, parent, action, req.save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
    gtk_file_chooser_set_select_multiple(fc, req.multiple && !req.save);
    // A folder chooser opened on "Recent" has nothing it can accept: start in the home folder.
    if (req.directory && !req.save) gtk_file_chooser_set_current_folder(fc, g_get_home_dir());
    if (req.save) {
        gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        if (!req.default_path.empty()) {
            std::filesystem::path p(req.default_path);
            std::error_code ec;
            if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(fc, p.filename().c_str());
        }
    }
    for (const auto& f : req.filters) {
        GtkFileFilter* ff = gtk_file_filter_new();
        gtk_file_filter_set_name(ff, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(ff, any_case_pattern(ext).c_str());
        if (f.extensions.empty()) gtk_file_filter_add_pattern(ff, "*");
        gtk_file_chooser_add_filter(fc, ff);  // takes the floating reference
    }
    auto* pending = new Pending{std::move(req), std::move(done)};
    g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                         auto* pend = static_cast<Pending*>(p);
                         std::string answer = "null";
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             json::Writer w;
                             if (pend->req.multiple && !pend->req.save) {
                                 w.begin_array();
                                 for (GSList* l = files; l; l = l->next) w.string(static_cast<char*>(l->data));
                                 w.end_array();
                                 answer = w.take();
                             } else if (files) {
                                 w.string(static_cast<char*>(files->data));
                                 answer = w.take();
                             }
                             g_slist_free_full(files, g_free);
                         }
                         pend->done({true, answer});
                         delete pend;
                         g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dlg), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
}

}  // namespace vorn::shell
