// The web view never leaves the app origin and opens no windows. Links that the user opens in a
// new window (target "_blank", or with Ctrl or Shift) go to the system browser when their scheme
// is http, https, mailto or tel. Frames get nothing: the page uses none, so every navigation of
// a subframe is refused. Nothing reloads the page, and the web view shows no menu of its own.
#include <iostream>

#include "shell/media_server.hpp"
#include "shell/policy.hpp"
#include "shell/context_menu.hpp"
#include "shell/shell.hpp"

namespace vorn::shell {

namespace {

std::string scheme_of(const std::string& url) {
    char* s = g_uri_parse_scheme(url.c_str());
    std::string out = s ? s : "";
    g_free(s);
    for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
}

bool openable_scheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// A primary click on a link without Alt or Meta that asks for a new window (or holds Ctrl/Shift).
bool link_for_browser(WebKitNavigationAction* a, bool new_window) {
    if (webkit_navigation_action_get_navigation_type(a) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    if (!webkit_navigation_action_is_user_gesture(a)) return false;
    if (webkit_navigation_action_get_mouse_button(a) != 1) return false;
    guint mods = webkit_navigation_action_get_modifiers(a);
    if (mods & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) return false;
    return new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

}  // namespace

std::string open_external_url(const std::string& url, std::uint16_t media_port) {
    auto checked = checked_external_url(url, media_port);
    if (!checked) return checked.error();
    GError* e = nullptr;
    if (!g_app_info_launch_default_for_uri(checked->c_str(), nullptr, &e)) {
        std::string msg = e ? e->message : "no application opens it";
        if (e) g_error_free(e);
        return "Could not open " + *checked + ": " + msg;
    }
    return {};
}

void Shell::setup_view_policies() {
    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                         auto* s = static_cast<Shell*>(self);
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                             auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
                             if (webkit_response_policy_decision_is_main_frame_main_resource(r)) return FALSE;
                             std::cerr << "vorn-studio: refused a frame inside the page\n";
                             webkit_policy_decision_ignore(d);
                             return TRUE;
                         }
                         auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
                         WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(nav);
                         WebKitURIRequest* req = webkit_navigation_action_get_request(a);
                         std::string uri = req ? webkit_uri_request_get_uri(req) : "";
                         bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
                         // A reload would start the page over on its home screen, out of the
                         // open editor: nothing may reload it (the page never asks to).
                         if (!new_window &&
                             webkit_navigation_action_get_navigation_type(a) == WEBKIT_NAVIGATION_TYPE_RELOAD) {
                             std::cerr << "vorn-studio: refused a reload of the page\n";
                             webkit_policy_decision_ignore(d);
                             return TRUE;
                         }
                         // about:blank and about:srcdoc only ever come from frames.
                         if (!new_window && s->is_app_uri(uri.c_str())) {
                             webkit_policy_decision_use(d);
                             return TRUE;
                         }
                         webkit_policy_decision_ignore(d);
                         const std::uint16_t media_port = s->media_port();
                         if (openable_scheme(scheme_of(uri)) && link_for_browser(a, new_window)) {
                             std::string e = open_external_url(uri, media_port);
                             if (!e.empty()) std::cerr << "vorn-studio: could not open " << url_for_log(uri) << "\n";
                         } else {
                             std::cerr << "vorn-studio: refused navigation to " << url_for_log(uri) << "\n";
                         }
                         return TRUE;
                     }),
                     this);
    // The web view's own menu (Back, Forward, Stop, Reload, Inspect) never shows; a text field
    // keeps its editing entries. The page's own menus take the secondary click before this.
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer) -> gboolean {
                         return filter_context_menu(menu, hit && webkit_hit_test_result_context_is_editable(hit));
                     }),
                     nullptr);
    // No new windows: whatever asks for one gets none.
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;
                     }),
                     nullptr);
}

}  // namespace vorn::shell
