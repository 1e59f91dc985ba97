/*
 * Reads a file-dialog request from JSON arguments, shows the native GTK chooser for it and answers
 * with JSON text. show_file_dialog returns as soon as the dialog is shown; the request and the
 * callback live on in a heap-allocated Pending until the response handler has answered and
 * released both it and the dialog. path_taken stands apart and tells whether a name is already in
 * use.
 */
#include "shell/dialogs.hpp"

#include <filesystem>

#include "json/writer.hpp"
#include "shell/operations.hpp"

namespace vorn::shell {

namespace {

// Chooser patterns are case-sensitive, so each ASCII letter becomes a set of both cases: "mp4"
// gives "*.[mM][pP]4". A lone "*" still matches every file.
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
            // A glob character becomes "?", which matches any one character; copied as it is, a
            // "[" would open a set.
            p += '?';
        } else {
            p += static_cast<char>(c);
        }
    }
    return p;
}

// What the response handler still needs after show_file_dialog has returned; the handler deletes
// it.
struct Pending {
    DialogRequest req;
    ShellDone done;
};

}  // namespace

// The first argument that cannot be read ends the reading with its error. Opening does not look at
// defaultPath, and saving does not look at multiple or directory.
Result<DialogRequest> read_dialog_request(const nlohmann::json& a, bool save) {
    const std::string_view op = save ? "dialog_save" : "dialog_open";
    DialogRequest r;
    r.save = save;
    if (!save) {
        auto multiple = read_op_arg(op, a, OptFlag{"multiple"});
        if (!multiple) return Err{std::move(multiple).error()};
        r.multiple = multiple.value();
        auto directory = read_op_arg(op, a, OptFlag{"directory"});
        if (!directory) return Err{std::move(directory).error()};
        r.directory = directory.value();
    }
    auto title = read_op_arg(op, a, OptText{"title"});
    if (!title) return Err{std::move(title).error()};
    r.title = std::move(title).value();
    if (save) {
        auto default_path = read_op_arg(op, a, OptText{"defaultPath"});
        if (!default_path) return Err{std::move(default_path).error()};
        r.default_path = std::move(default_path).value();
    }
    auto filters = read_op_arg(op, a, Filters{"filters"});
    if (!filters) return Err{std::move(filters).error()};
    r.filters = std::move(filters).value();
    return r;
}

// A link whose target is gone counts as taken; a lookup that fails answers false.
bool path_taken(const std::string& path) {
    // The link itself, not its target: a render replaces whatever holds the name.
    std::error_code ec;
    auto st = std::filesystem::symlink_status(path, ec);
    return !ec && std::filesystem::exists(st);
}

void show_file_dialog(GtkWindow* parent, DialogRequest req, ShellDone done) {
    GtkFileChooserAction action = req.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : req.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = !req.title.empty() ? req.title.c_str() : req.save ? "Save" : "Open";
    GtkFileChooserNative* dlg = gtk_file_chooser_native_new(title, parent, action, req.save ? "_Save" : "_Open",
                                                            "_Cancel");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
    // The response handler repeats this condition to choose between an array and a single path, so
    // the two must stay in step.
    gtk_file_chooser_set_select_multiple(fc, req.multiple && !req.save);
    // A folder chooser opened on "Recent" has nothing it can accept: start in the home folder.
    if (req.directory && !req.save) gtk_file_chooser_set_current_folder(fc, g_get_home_dir());
    if (req.save) {
        gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        if (!req.default_path.empty()) {
            std::filesystem::path p(req.default_path);
            std::error_code ec;
            // "/videos/film.mp4" opens in /videos if that folder exists and proposes film.mp4. A
            // bare "film.mp4" has no parent, so only the name is set.
            if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(fc, p.filename().c_str());
        }
    }
    for (const auto& f : req.filters) {
        GtkFileFilter* ff = gtk_file_filter_new();
        gtk_file_filter_set_name(ff, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(ff, any_case_pattern(ext).c_str());
        // A filter without a pattern would match no file, so an empty extension list stands for
        // all of them.
        if (f.extensions.empty()) gtk_file_filter_add_pattern(ff, "*");
        gtk_file_chooser_add_filter(fc, ff);  // takes the floating reference
    }
    // `req` and `done` are moved from here, so anything that reads them, `title` included, has to
    // come earlier.
    auto* pending = new Pending{std::move(req), std::move(done)};
    g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                         auto* pend = static_cast<Pending*>(p);
                         // Stays null for a cancel or a closed dialog.
                         std::string answer = "null";
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             json::Writer w;
                             // A multiple choice is an array even for one file: ["/a.mp4"], where
                             // a single choice gives "/a.mp4".
                             if (pend->req.multiple && !pend->req.save) {
                                 w.begin_array();
                                 for (GSList* l = files; l; l = l->next) w.string(static_cast<char*>(l->data));
                                 w.end_array();
                                 answer = w.take();
                             } else if (files) {
                                 w.string(static_cast<char*>(files->data));
                                 answer = w.take();
                             }
                             // The list and its strings belong to the caller, so both are freed
                             // once the writer has its text.
                             g_slist_free_full(files, g_free);
                         }
                         // The flag is true for a cancel as well; only the null text tells it
                         // apart.
                         pend->done({true, answer});
                         delete pend;
                         // Drops the reference that gtk_file_chooser_native_new returned; it is
                         // held until now because nothing else keeps the dialog alive while it is
                         // open.
                         g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dlg), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
}

}  // namespace vorn::shell
