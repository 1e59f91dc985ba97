// Files dragged in from other programs become "file-drop" events for the page; the web view
// never sees them (it would open a dropped file in place of the page). Drags that start inside
// the page stay with the web view.
#include <vector>

#include "json/writer.hpp"
#include "shell/shell.hpp"

namespace vorn::shell {

namespace {

// The one drag being followed. `ctx` is set at its first motion or drop and only compared, never
// dereferenced through this field; reset() returns everything but `shell` to the start state.
struct DropState {
    Shell* shell = nullptr;
    GdkDragContext* ctx = nullptr;
    // Set once the paths have arrived and "enter" was sent; "over" and "leave" are held back until
    // then.
    bool entered = false;
    // The button was released: the next data reply must finish the drag, not open it.
    bool dropping = false;
    // Idle source of a leave not yet decided, 0 when none is pending.
    guint leave_source = 0;
    std::vector<std::string> paths;
};

DropState drop_state;

bool is_external_file_drag(GtkWidget*, GdkDragContext* ctx) {
    // GTK knows the source widget only for drags begun in this process, so null means another
    // program.
    if (gtk_drag_get_source_widget(ctx)) return false;
    for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next) {
        char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
        bool uri_list = name && std::string_view(name) == "text/uri-list";
        g_free(name);
        if (uri_list) return true;
    }
    return false;
}

// `with_paths` is for "enter" and "drop". The array is written even when empty, as when the
// dragged URIs name no local file.
void emit_drop(const char* type, bool with_paths) {
    json::Writer w;
    w.begin_object();
    w.key("type");
    w.string(type);
    if (with_paths) {
        w.key("paths");
        w.begin_array();
        for (const auto& p : drop_state.paths) w.string(p);
        w.end_array();
    }
    w.end_object();
    drop_state.shell->handle().emit("file-drop", w.take());  // through the FIFO, in order
}

void reset() {
    // The idle callback zeroes `leave_source` before it calls reset(), so a source that is already
    // running is not removed here.
    if (drop_state.leave_source) g_source_remove(drop_state.leave_source);
    drop_state.leave_source = 0;
    drop_state.ctx = nullptr;
    drop_state.entered = drop_state.dropping = false;
    drop_state.paths.clear();
}

std::vector<std::string> paths_of(GtkSelectionData* data) {
    std::vector<std::string> out;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return out;
    for (gchar** u = uris; *u; ++u) {
        gchar* file = g_filename_from_uri(*u, nullptr, nullptr);  // file: URIs only
        // Other schemes and malformed URIs give null and are skipped, and g_free accepts null. A
        // list of one file: URI and one https: URI yields one path.
        if (file && g_path_is_absolute(file)) out.emplace_back(file);
        g_free(file);
    }
    g_strfreev(uris);
    return out;
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

}  // namespace

void Shell::setup_drops() {
    drop_state.shell = this;
    GtkWidget* w = GTK_WIDGET(view_);
    g_signal_connect(w, "drag-motion",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time) -> gboolean {
                         // FALSE lets the web view's own handler run; TRUE below ends the emission
                         // before it.
                         if (!is_external_file_drag(w, ctx)) return FALSE;
                         if (drop_state.leave_source) {  // a leave followed by a new motion: same drag
                             g_source_remove(drop_state.leave_source);
                             drop_state.leave_source = 0;
                         }
                         // First motion of a new drag: drop what the previous one left and ask for
                         // the URI list. The reply comes later in "drag-data-received", so motions
                         // until then send no event.
                         if (drop_state.ctx != ctx) {
                             reset();
                             drop_state.ctx = ctx;
                             gtk_drag_get_data(w, ctx, uri_list_atom(), time);
                         } else if (drop_state.entered) {
                             emit_drop("over", false);
                         }
                         gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(w, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                                    guint time) {
                         // reset() clears `ctx`, so a second reply after a finished drop (one
                         // asked for by the motion, one by the drop) matches nothing and sends no
                         // second event.
                         if (ctx != drop_state.ctx || !is_external_file_drag(w, ctx)) return;
                         // This signal has no return value to claim it with, so the emission is
                         // stopped by name to keep it from the web view.
                         g_signal_stop_emission_by_name(w, "drag-data-received");
                         drop_state.paths = paths_of(data);
                         // The drop came before the paths did: the page gets "drop" without a
                         // preceding "enter", and only now is the source told that the drag is
                         // over.
                         if (drop_state.dropping) {
                             emit_drop("drop", true);
                             gtk_drag_finish(ctx, TRUE, FALSE, time);
                             reset();
                         } else if (!drop_state.entered) {
                             drop_state.entered = true;
                             emit_drop("enter", true);
                         }
                     }),
                     nullptr);
    g_signal_connect(w, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, guint) {
                         if (ctx != drop_state.ctx) return;
                         g_signal_stop_emission_by_name(w, "drag-leave");
                         // GTK sends a leave right before every drop: decide once the loop is idle.
                         if (!drop_state.leave_source)
                             drop_state.leave_source = g_idle_add(
                                 +[](gpointer) -> gboolean {
                                     drop_state.leave_source = 0;
                                     // While a drop still waits for its paths, the state must
                                     // survive: clearing `ctx` here would make the reply
                                     // unrecognisable and lose the drop.
                                     if (!drop_state.dropping) {
                                         if (drop_state.entered) emit_drop("leave", false);
                                         reset();
                                     }
                                     return G_SOURCE_REMOVE;
                                 },
                                 nullptr);
                     }),
                     nullptr);
    g_signal_connect(w, "drag-drop",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time) -> gboolean {
                         if (!is_external_file_drag(w, ctx)) return FALSE;
                         if (drop_state.leave_source) {
                             g_source_remove(drop_state.leave_source);
                             drop_state.leave_source = 0;
                         }
                         // A drop with no motion before it, or one after the state was cleared,
                         // starts its own record.
                         if (ctx != drop_state.ctx) {
                             reset();
                             drop_state.ctx = ctx;
                         }
                         drop_state.dropping = true;
                         // The usual case: the paths came during the hover, so the drop is
                         // reported and finished at once. Otherwise the data handler does both,
                         // guided by `dropping`.
                         if (drop_state.entered) {
                             emit_drop("drop", true);
                             gtk_drag_finish(ctx, TRUE, FALSE, time);
                             reset();
                         } else {
                             gtk_drag_get_data(w, ctx, uri_list_atom(), time);
                         }
                         return TRUE;
                     }),
                     nullptr);
}

}  // namespace vorn::shell
