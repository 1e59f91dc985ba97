// The menu bar: "Vorn Studio", "Edit", "Window", "Help". No item binds an accelerator: the
// shortcut texts are shown only, so every key press still reaches the page first.
#include <iostream>

#include "shell/shell.hpp"

namespace vorn::shell {

namespace {

// What a routed item's "activate" handler needs. Each is allocated for one signal connection,
// which owns it; the shell is only borrowed and must outlive the items.
struct Ctx {
    Shell* shell;
    std::string id;
};

// Builds one entry. With `key` 0 no shortcut text is set; otherwise the text goes on the item's
// label alone, without an accelerator group. `mnemonic` decides whether an underscore marks the
// access key or is shown as it stands.
GtkWidget* item(const char* caption, bool mnemonic, guint key = 0, GdkModifierType mods = GdkModifierType(0)) {
    GtkWidget* w = mnemonic ? gtk_menu_item_new_with_mnemonic(caption) : gtk_menu_item_new_with_label(caption);
    if (key) {
        if (auto* label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(w)))) gtk_accel_label_set_accel(label, key, mods);
    }
    return w;
}

// Hangs a new menu with `entries`, in the order given, under a caption on `bar`. Each entry must
// be a widget without a parent, since appending makes the menu its parent.
GtkWidget* submenu(GtkWidget* bar, const char* caption, std::initializer_list<GtkWidget*> entries) {
    GtkWidget* top = gtk_menu_item_new_with_label(caption);
    GtkWidget* menu = gtk_menu_new();
    for (GtkWidget* e : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), e);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return top;
}

// Gives the host for the caption, or the whole text when it does not parse or names no host. The
// host belongs to the GUri, so it is copied before the unref.
std::string website_host(const std::string& url) {
    GUri* u = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    std::string host = u && g_uri_get_host(u) ? g_uri_get_host(u) : url;
    if (u) g_uri_unref(u);
    return host;
}

}  // namespace

// Answers the ids that `routed` connects. Other ids fall through and do nothing: "quit",
// "select_all" and "close_window" are recorded as items too, but have handlers of their own.
void Shell::handle_menu_event(std::string_view id) {
    if (id == "about" || id == "about_help") {
        handle_.emit("show-about-dialog", "null");
    } else if (id == "undo" || id == "redo") {
        // The page runs its own action: the editor's history, or the focused text field's.
        handle_.emit(id == "undo" ? "menu:undo" : "menu:redo", "null");
    } else if (id == "website") {
        // A failure to open the site is dropped: nothing is shown.
        (void)open_external_url(ctx_.website_url);
    }
}

// Builds the four menus from left to right and returns the bar for the caller to place in the
// window. Items are wired in one of two ways: by id through `handle_menu_event`, or straight to a
// GTK or WebKit call.
GtkWidget* Shell::build_menu_bar() {
    GtkWidget* bar = gtk_menu_bar_new();
    // An item the shell answers itself, by its id.
    auto routed = [this](const char* id, GtkWidget* w) {
        // Freed by the destroy callback passed below, which GLib runs when the connection goes
        // away, for instance with the widget. It must not be deleted anywhere else.
        auto* c = new Ctx{this, id};
        g_signal_connect_data(
            w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                auto* c = static_cast<Ctx*>(p);
                c->shell->handle_menu_event(c->id);
            }),
            c, +[](gpointer p, GClosure*) { delete static_cast<Ctx*>(p); }, GConnectFlags(0));
        // Ids need not be unique here: "website" is added twice, once for each menu that shows it.
        custom_items_.emplace_back(id, w);
        return w;
    };
    // Uses a plain label, so an underscore in a caption such as the website's host is not taken
    // for a mnemonic.
    auto custom = [&routed](const char* id, const std::string& caption) {
        return routed(id, gtk_menu_item_new_with_label(caption.c_str()));
    };
    // The unary plus turns the lambda into a function pointer, so `fn` cannot capture; whatever it
    // needs comes through `data`, which must be of the type the lambda casts to and is not freed
    // here.
    auto on = [](GtkWidget* w, auto fn, gpointer data) {
        g_signal_connect(w, "activate", G_CALLBACK(+fn), data);
        return w;
    };
    const std::string visit = "Visit " + website_host(ctx_.website_url) + "\u2026";
    const GdkModifierType ctrl = GDK_CONTROL_MASK;
    WebKitWebView* v = view_;

    GtkWidget* about = custom("about", "About Vorn Studio");
    GtkWidget* website = custom("website", visit);
    // Hide leaves no invisible process behind: the window is minimised instead.
    GtkWidget* hide = on(
        item("Hide Vorn Studio", false, GDK_KEY_h, ctrl),
        [](GtkMenuItem*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }, window_);
    GtkWidget* hide_others = item("Hide Others", false, GDK_KEY_h, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK));
    GtkWidget* show_all = item("Show All", false);
    // Neither this item nor the next has a handler, so both are greyed out.
    gtk_widget_set_sensitive(hide_others, FALSE);
    gtk_widget_set_sensitive(show_all, FALSE);
    GtkWidget* quit = on(
        item("Quit Vorn Studio", false, GDK_KEY_q, ctrl),
        [](GtkMenuItem*, gpointer s) { static_cast<Shell*>(s)->begin_quit(); }, this);
    custom_items_.emplace_back("quit", quit);  // for the automation harness only
    submenu(bar, "Vorn Studio",
            {about, gtk_separator_menu_item_new(), website, gtk_separator_menu_item_new(), hide, hide_others, show_all,
             gtk_separator_menu_item_new(), quit});

    // For commands WebKit carries out itself: the view is passed as the handler's data, so each
    // `fn` must cast its pointer to a web view.
    auto edit = [&](const char* caption, guint key, void (*fn)(GtkMenuItem*, gpointer)) {
        return on(item(caption, true, key, ctrl), fn, v);
    };
    // The keys shown are the ones the page shows for its actions (web/src/editor/actions.ts).
    GtkWidget* undo = routed("undo", item("Undo", true, GDK_KEY_z, ctrl));
    // Undo and redo are routed by id instead of using `edit`, because the page has to pick which
    // history they act on.
    GtkWidget* redo = routed("redo", item("Redo", true, GDK_KEY_y, ctrl));
    GtkWidget* select_all = edit("Select _All", GDK_KEY_a, [](GtkMenuItem*, gpointer w) {
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(w), WEBKIT_EDITING_COMMAND_SELECT_ALL);
    });
    // Recorded by hand, since `edit` does not add to the list as `routed` does.
    custom_items_.emplace_back("select_all", select_all);
    submenu(bar, "Edit",
            {undo, redo, gtk_separator_menu_item_new(),
             edit("Cu_t", GDK_KEY_x,
                  [](GtkMenuItem*, gpointer w) {
                      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(w), WEBKIT_EDITING_COMMAND_CUT);
                  }),
             edit("_Copy", GDK_KEY_c,
                  [](GtkMenuItem*, gpointer w) {
                      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(w), WEBKIT_EDITING_COMMAND_COPY);
                  }),
             edit("_Paste", GDK_KEY_v,
                  [](GtkMenuItem*, gpointer w) {
                      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(w), WEBKIT_EDITING_COMMAND_PASTE);
                  }),
             select_all});

    // Asks the window to close the way its title bar button does, so a "delete-event" handler
    // still gets its say. Quit takes another path, through `begin_quit`.
    GtkWidget* close = on(
        item("Close", false, GDK_KEY_F4, GDK_MOD1_MASK),
        [](GtkMenuItem*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }, window_);
    custom_items_.emplace_back("close_window", close);
    submenu(bar, "Window",
            {on(
                 item("_Minimize", true, GDK_KEY_m, ctrl),
                 [](GtkMenuItem*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }, window_),
             on(
                 item("Ma_ximize", true), [](GtkMenuItem*, gpointer w) { gtk_window_maximize(GTK_WINDOW(w)); },
                 window_),
             gtk_separator_menu_item_new(), close});

    // Has an id of its own, yet `handle_menu_event` treats it just like "about".
    GtkWidget* about_help = custom("about_help", "About Vorn Studio");
    // GTK gives a widget one parent: the Help menu carries a second widget for the same item id.
    GtkWidget* website_help = custom("website", visit);
    submenu(bar, "Help", {about_help, website_help});
    return bar;
}

}  // namespace vorn::shell
