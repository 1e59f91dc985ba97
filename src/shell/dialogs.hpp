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

Result<DialogRequest> read_dialog_request(const nlohmann::json& args, bool save);
// Shows the dialog; `done` gets null (cancelled), a path, or a list of paths (multiple).
void show_file_dialog(GtkWindow* parent, DialogRequest req, ShellDone done);

}  // namespace vorn::shell
