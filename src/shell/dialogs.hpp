#pragma once
// Native file dialogs for the page: open (files, several files, a folder) and save.
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "shell/shell.hpp"

namespace vorn::shell {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogRequest {
    bool save = false;
    bool multiple = false;
    bool directory = false;
    std::string title;
    std::string default_path;
    std::vector<DialogFilter> filters;
};

// Reads the arguments of dialog_open (`multiple`, `directory`, `title`, `filters`) or dialog_save
// (`title`, `defaultPath`, `filters`).
Result<DialogRequest> read_dialog_request(const nlohmann::json& args, bool save);
// Shows the dialog; `done` gets null (cancelled), a path, or a list of paths (multiple).
void show_file_dialog(GtkWindow* parent, DialogRequest req, ShellDone done);

// Whether anything of that name exists (a file, a folder, a link, even a dangling one): the
// save dialog confirms only the name as typed, so the page asks again for a name it completed.
bool path_taken(const std::string& absolute_path);

}  // namespace vorn::shell
