// The main window, the app-origin scheme, delivery to the page, quitting and automation.
#include "shell/shell.hpp"
#include "platform/ids.hpp"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <iostream>
#include <stdexcept>

#include "platform/lifecycle.hpp"
#include "audio_beds/music_cache.hpp"
#include "platform/secret_store.hpp"
#include "user/session.hpp"
#include "platform/paths.hpp"
#include "json/writer.hpp"
#include "shell/drawing.hpp"
#include "shell/media_server.hpp"
#include "shell/policy.hpp"

#include <glib-unix.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace vorn::shell {

namespace {

std::string js_string(std::string_view s) {
    std::string out;
    json::append_escaped(out, s);
    return out;
}

std::string random_key() { return platform::random_hex(24); }

// Serves the embedded page files under vorn://app/, each with the content policy.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    std::string path = parsed ? g_uri_get_path(parsed) : "";
    if (parsed) g_uri_unref(parsed);
    if (host != config::kAppHost) {
        GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host of the app origin");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    auto page = serve_app_path(path);
    if (!page) {
        GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page files are not readable");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    auto* body = new std::string(std::move(page->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream,
                                                                   static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(resp, page->content_type.c_str());
    webkit_uri_scheme_response_set_status(resp, 200, "OK");
    // Explicit headers, so that the page's own fetches see the type as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", page->content_type.c_str());
    soup_message_headers_replace(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
    soup_message_headers_replace(headers, "Content-Security-Policy",
                                 static_cast<Shell*>(self)->content_policy().c_str());
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void set_window_icon() {
    auto png = table_bytes(kIconAssets, kIconAssetsCount, "/32x32.png");
    if (!png) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) {
            GList* list = g_list_append(nullptr, pb);
            gtk_window_set_default_icon_list(list);
            g_list_free(list);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

}  // namespace

void ShellHandle::emit(std::string_view event, std::string payload_json) noexcept {
    try {
        std::string name(event);
        Shell* s = &shell_;
        post_to_main([s, name = std::move(name), payload = std::move(payload_json)] {
            s->deliver_event(name, payload);
        });
    } catch (...) {
    }
}

Shell::Shell(AppContext ctx, Options opts)
    : ctx_(std::move(ctx)),
      opts_(opts),
      handle_(*this),
      executor_(std::make_unique<app::Executor>()),
      channel_key_(random_key()) {}

std::uint16_t Shell::media_port() const { return media_ ? media_->port() : 0; }

std::optional<std::string> Shell::take_channel_key(std::string_view posted) const {
    if (posted.size() < channel_key_.size()) return std::nullopt;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < channel_key_.size(); ++i)
        diff |= static_cast<unsigned char>(posted[i]) ^ static_cast<unsigned char>(channel_key_[i]);
    if (diff != 0) return std::nullopt;
    return std::string(posted.substr(channel_key_.size()));
}

Shell::~Shell() = default;

bool Shell::is_app_uri(const char* uri) const {
    if (!uri) return false;
    GUri* u = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!u) return false;
    bool ok = g_uri_get_scheme(u) && g_ascii_strcasecmp(g_uri_get_scheme(u), "vorn") == 0 && g_uri_get_host(u) &&
              config::kAppHost == g_uri_get_host(u);
    g_uri_unref(u);
    return ok;
}

void Shell::eval(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Shell::deliver_event(std::string_view name, const std::string& payload_json) {
    eval("window.__vornHost&&window.__vornHost.e(" + js_string(name) + "," + js_string(payload_json) + ")");
}

std::string settle_script(std::uint64_t id, bool ok, const std::string& text, std::string_view kind) {
    // On failure the page receives the JSON text of a string holding the plain error text, and
    // the error's kind as a string (null without one).
    std::string json = ok ? text : js_string(text);
    std::string script = "window.__vornHost&&window.__vornHost.r(" + std::to_string(id) + "," +
                         (ok ? "true" : "false") + "," + js_string(json);
    if (!ok) script += "," + (kind.empty() ? std::string("null") : js_string(kind));
    return script + ")";
}

void Shell::settle(std::uint64_t id, bool ok, const std::string& text, std::string_view kind) {
    eval(settle_script(id, ok, text, kind));
}

void Shell::start() {
    // The data folder holds the key file and the session: never served, created private.
    auto data = platform::data_dir();
    if (data) (void)platform::ensure_private_dir(data.value());
    media_ = std::make_unique<MediaServer>();
    // The render's font search reads <data>/fonts; the preview loads the same files. Catalog
    // beds are previewed from the music cache.
    if (data) media_->serve_inside_private(data.value() / "fonts");
    if (auto music = audio_beds::music_cache_dir()) media_->serve_inside_private(music.value());
    if (auto f = user::session_file_path(handle_)) media_->refuse_file(*f);
    if (auto f = platform::sealing_key_file_path()) media_->refuse_file(*f);
    std::string err = media_->start(data ? data.value() : std::filesystem::path("/nonexistent"));
    if (!err.empty()) throw std::runtime_error("the local media server cannot start: " + err);
    auto entry = asset_bytes("/index.html");
    content_policy_ = content_security_policy(entry ? *entry : std::string(), media_->origin());
    set_window_icon();
    build_window();
}

namespace {

// The window paints the page's own background from its first frame.
void paint_window_background(const config::WindowConfig& wc) {
    char css[320];
    g_snprintf(css, sizeof css,
               "#vorn-main, #vorn-main > box, #vorn-main menubar { background-color: #%02x%02x%02x; }"
               " #vorn-main menubar > menuitem { color: #c9c6c1; }",
               wc.bg_r, wc.bg_g, wc.bg_b);
    GtkCssProvider* prov = gtk_css_provider_new();
    gtk_css_provider_load_from_data(prov, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(prov),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(prov);
}

WebKitSettings* make_view_settings() {
    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-javascript", TRUE, "allow-file-access-from-file-urls", FALSE,
                 "allow-universal-access-from-file-urls", FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "enable-developer-extras", FALSE, "media-playback-requires-user-gesture", FALSE,
                 "enable-back-forward-navigation-gestures", FALSE, nullptr);
    {
        const auto wanted = drawing_features();
        WebKitFeatureList* all = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(all); i++) {
            WebKitFeature* f = webkit_feature_list_get(all, i);
            if (std::find(wanted.begin(), wanted.end(), webkit_feature_get_identifier(f)) != wanted.end())
                webkit_settings_set_feature_enabled(settings, f, TRUE);
        }
        webkit_feature_list_unref(all);
    }
    return settings;
}

}  // namespace

WebKitWebContext* Shell::make_web_context() {
    // The web view's profile (storage, caches) persists between runs, in the application's own
    // folders rather than in folders named after the program file.
    auto data = platform::data_dir();
    std::string data_dir = data ? (data.value() / "webview").string() : std::string();
    std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + std::string(config::kIdentifier);
    WebKitWebsiteDataManager* wdm =
        data_dir.empty() ? webkit_website_data_manager_new("base-cache-directory", cache_dir.c_str(), nullptr)
                         : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                           "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* wctx = webkit_web_context_new_with_website_data_manager(wdm);
    g_object_unref(wdm);
    webkit_web_context_register_uri_scheme(wctx, std::string(config::kAppScheme).c_str(), on_app_scheme, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(wctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "vorn");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "vorn");

    if (opts_.automation) {
        webkit_web_context_set_automation_allowed(wctx, TRUE);
        g_signal_connect(wctx, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Vorn Studio");
                             webkit_application_info_set_version(info, 0, 1, 0);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                                  return static_cast<Shell*>(s)->view();
                                              }),
                                              self);
                         }),
                         this);
    }

    return wctx;
}

WebKitUserContentManager* Shell::make_content_manager() {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-received::vorn",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
                         JSCValue* v = webkit_javascript_result_get_js_value(r);
                         if (!v || !jsc_value_is_string(v)) {
                             std::cerr << "vorn-studio: dropped a page message that is not a string\n";
                             return;
                         }
                         char* s = jsc_value_to_string(v);
                         std::string text = s ? s : "";
                         g_free(s);
                         auto* shell = static_cast<Shell*>(self);
                         // Only the app's top frame holds the key (a frame of any origin can post).
                         auto message = shell->take_channel_key(text);
                         if (!message) {
                             std::cerr << "vorn-studio: refused a page message that is not from the app's top frame\n";
                             return;
                         }
                         shell->on_script_message(*message);
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(ucm, "vorn");
    {
        const std::string source = channel_key_script(channel_key_);
        const std::string pattern = std::string(config::kAppOrigin) + "/*";
        const gchar* allow[] = {pattern.c_str(), nullptr};
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }

    return ucm;
}

// The menu bar on top of the view; the configured sizes are the page's.
void Shell::pack_window() {
    const auto& wc = ctx_.window;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* menu_bar = build_menu_bar();
    gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    // The configured sizes are the page's: the menu bar comes on top of them.
    gint menu_h = 0;
    gtk_widget_show_all(menu_bar);
    gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_h);
    gtk_window_set_default_size(window_, wc.width, wc.height + menu_h);
    GdkGeometry geo{};
    geo.min_width = wc.min_width;
    geo.min_height = wc.min_height + menu_h;
    gtk_window_set_geometry_hints(window_, nullptr, &geo, GDK_HINT_MIN_SIZE);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
}

// Closing the window, a signal or the driver's end asks the page before the program ends.
void Shell::connect_window_signals() {
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* s = static_cast<Shell*>(self);
                         if (s->quit_done_) return FALSE;
                         s->begin_quit();
                         return TRUE;
                     }),
                     this);

    if (opts_.report_startup)
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer) {
                             static bool reported = false;
                             if (ev != WEBKIT_LOAD_FINISHED || reported) return;
                             reported = true;
                             auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count();
                             std::cerr << "vorn-studio: page loaded at " << ms << "\n" << std::flush;
                         }),
                         nullptr);

    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                         static_cast<Shell*>(self)->on_web_process_ended(reason);
                     }),
                     this);
    // Ctrl+Q goes to the page first (its own shortcut asks the shell); with no page behind the
    // view, or one not yet running, nothing would answer it, so the window takes it.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                         auto* s = static_cast<Shell*>(self);
                         const bool ctrl_q = (e->state & GDK_CONTROL_MASK) &&
                                             (e->keyval == GDK_KEY_q || e->keyval == GDK_KEY_Q);
                         if (!ctrl_q || s->page_alive_) return FALSE;
                         s->begin_quit();
                         return TRUE;
                     }),
                     this);

    // A session logout or a kill asks the same way as Quit, so a pending save still lands, but
    // nothing waits for the user then.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            sig,
            +[](gpointer self) -> gboolean {
                static_cast<Shell*>(self)->begin_quit(true);
                return G_SOURCE_CONTINUE;
            },
            this);
}

void Shell::build_window() {
    const auto& wc = ctx_.window;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window_), "vorn-main");
    gtk_window_set_title(window_, std::string(wc.title).c_str());
    paint_window_background(wc);

    WebKitWebContext* wctx = make_web_context();
    WebKitUserContentManager* ucm = make_content_manager();
    WebKitSettings* settings = make_view_settings();
    // The editor's preview starts the next clip's video at a cut, away from any click or key:
    // the app's own page may play media with sound without a gesture.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW,
                                                                                nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wctx, "user-content-manager", ucm,
                                         "settings", settings, "website-policies", policies,
                                         "is-controlled-by-automation", opts_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    g_object_unref(ucm);
    g_object_unref(settings);
    GdkRGBA bg{wc.bg_r / 255.0, wc.bg_g / 255.0, wc.bg_b / 255.0, wc.bg_a / 255.0};
    webkit_web_view_set_background_color(view_, &bg);

    setup_view_policies();
    setup_drops();
    if (opts_.automation)  // the driver ends its session by closing the view
        g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                             static_cast<Shell*>(self)->begin_quit(true);
                         }),
                         this);

    pack_window();
    connect_window_signals();
    // The X server fills a newly mapped window with its background before the toolkit's first
    // paint; GTK leaves it none, so without this the window shows what lay beneath it (black on
    // a bare display) until that paint. The page's colour instead, from the map on.
    gtk_widget_realize(GTK_WIDGET(window_));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(GTK_WIDGET(window_)), &bg);
    G_GNUC_END_IGNORE_DEPRECATIONS

    std::string uri = std::string(config::kAppOrigin) + "/" + std::string(wc.page);
    webkit_web_view_load_uri(view_, uri.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Quit and window close: the page gets a bounded moment to finish a pending save. A page whose save
// failed answers quit_hold and asks the user; a page that does not answer within the moment (gone,
// hung) does not keep the program alive.
void Shell::begin_quit(bool forced) {
    if (quit_done_) return;
    quit_forced_ = quit_forced_ || forced;
    if (quit_ == Quit::asking) return;
    quit_ = Quit::asking;
    handle_.emit("app:before-quit", "null");  // after every answer already on its way
    quit_timer_ = g_timeout_add(
        2000,
        +[](gpointer self) -> gboolean {
            auto* s = static_cast<Shell*>(self);
            s->quit_timer_ = 0;
            std::cerr << "vorn-studio: the page did not answer the quit within 2 s; quitting without it\n";
            s->finish_quit();
            return G_SOURCE_REMOVE;
        },
        this);
}

// A page that ends again this soon after the last reload does not get its project reopened.
constexpr gint64 kSoonAgainUs = 30 * G_USEC_PER_SEC;

// Whatever the page held in memory went with its process; the project is on disk as its last
// save left it (the page saves half a second after each change), so the new page opens that.
void Shell::on_web_process_ended(WebKitWebProcessTerminationReason reason) {
    page_alive_ = false;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                      : reason == WEBKIT_WEB_PROCESS_CRASHED             ? "crashed"
                                                                         : "ended";
    std::cerr << "vorn-studio: the page's web process ended (" << why << ")\n";
    // Quitting already, or asked to: nothing is left to ask.
    if (quit_ != Quit::idle || quit_done_) return finish_quit();
    const gint64 now = g_get_monotonic_time();
    const bool again = last_restart_us_ && now - *last_restart_us_ < kSoonAgainUs;
    last_restart_us_ = now;
    restarted_ = Restart{why, open_project_, again};
    open_project_.clear();
    std::string uri = std::string(config::kAppOrigin) + "/" + std::string(ctx_.window.page);
    webkit_web_view_load_uri(view_, uri.c_str());
}

void Shell::hold_quit() {
    if (quit_ != Quit::asking || quit_forced_) return;
    quit_ = Quit::held;
    if (quit_timer_) g_source_remove(quit_timer_);
    quit_timer_ = 0;
}

void Shell::cancel_quit() {
    if (quit_ != Quit::held) return;
    quit_ = Quit::idle;
}

void Shell::finish_quit() {
    if (quit_done_) return;
    quit_done_ = true;
    if (quit_timer_) g_source_remove(quit_timer_);
    quit_timer_ = 0;
    platform::quit_hooks();
    gtk_main_quit();
}

}  // namespace vorn::shell
