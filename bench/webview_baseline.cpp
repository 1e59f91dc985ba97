// The cold-start baseline: a bare GTK window with a web view loading a one-line page from a custom
// scheme, the least any WebKitGTK program does before its page is shown. Prints the time of the
// page's load event (ms since the epoch) on standard error, like vorn-studio --report-startup.
// Built by bench/cold_start.sh.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

static void serve(WebKitURISchemeRequest* request, gpointer) {
    static const char page[] = "<!doctype html><html><body style=\"background:#0a0a0c\">hi</body></html>";
    GInputStream* s = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, s, sizeof page - 1, "text/html");
    g_object_unref(s);
}

static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::fprintf(stderr, "baseline: page loaded at %lld\n", static_cast<long long>(ms.count()));
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
