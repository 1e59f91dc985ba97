// vorn-e2e-input: real input events (XTest) for the end-to-end tests.
//   vorn-e2e-input drop|leave <to_x> <to_y> <path>...
//     drags files from a small window of its own onto a point of the screen, as a file manager
//     would; "drop" releases over the target, "leave" goes back and releases over its own window.
//   vorn-e2e-input keys <window title> <key>...
//     waits for a window of that title, focuses it and types: "Return", "Return-until-closed",
//     "Escape", "ctrl+l", "text:<characters>", "sleep:<ms>", or "key:<keys>[*<count>][/<ms>]": a
//     key by its X name with modifiers ("key:Left*30", "key:ctrl+shift+z", "key:End"), pressed
//     count times, ms apart (30 by default).
//   vorn-e2e-input pointer <step>...
//     moves and presses the real pointer, in screen coordinates: "move:<x>,<y>", "glide:<x>,<y>,<n>"
//     (n moves from where the pointer is, a frame apart), "down:<button>", "up:<button>",
//     "wheel:<button>" (4 up, 5 down, 6 left, 7 right: one notch), "ctrl-wheel:<button>" and
//     "sleep:<ms>".
//   vorn-e2e-input cover <x> <y> <width> <height>
//     maps a white window over that rectangle of the screen until the server has painted it, then
//     takes it away: what shows there next is what the windows beneath paint, or their backgrounds.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// State of one drag, filled by main before the GTK loop starts and then played by tick. Step 0 is
// the button press, steps 1 to path.size() are the moves, and the step after those is the release.
struct Plan {
    bool drop = true;
    // The press point has to lie inside the source window. main places that 90 by 90 window at
    // (from_x - 60, from_y - 45), here (1440, 75), so the press lands 60 across and 45 down in it.
    int from_x = 1500, from_y = 120, to_x = 0, to_y = 0;
    std::vector<std::string> uris;
    std::vector<std::pair<int, int>> path;
    std::size_t step = 0;
    Display* dpy = nullptr;
};

// Sends one event per timer call instead of looping, because this process is also the drag source:
// between events the GTK loop has to run to notice the drag and answer the target's requests.
gboolean tick(gpointer p) {
    auto* plan = static_cast<Plan*>(p);
    if (plan->step == 0) {
        XTestFakeMotionEvent(plan->dpy, -1, plan->from_x, plan->from_y, 0);
        XTestFakeButtonEvent(plan->dpy, 1, True, 0);
    } else if (plan->step <= plan->path.size()) {
        // Step 0 was the press, so step 1 plays path[0]. A drop has 6 + 20 + 8 = 34 points, which
        // makes step 35 the release; a leave has 20 more.
        auto [x, y] = plan->path[plan->step - 1];
        XTestFakeMotionEvent(plan->dpy, -1, x, y, 0);
    } else {
        XTestFakeButtonEvent(plan->dpy, 1, False, 0);
        XFlush(plan->dpy);
        // The loop keeps running for 1.5 s after the release, since the target may only now ask
        // for the data and drag-data-get must still be there to answer.
        g_timeout_add(
            1500,
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
        return G_SOURCE_REMOVE;
    }
    // XTest requests wait in Xlib's buffer; flushing sends this event now, so that the moves reach
    // the server spaced by the timer.
    XFlush(plan->dpy);
    ++plan->step;
    return G_SOURCE_CONTINUE;
}

}  // namespace

// Depth-first search of the window tree below w for an exact title, returning 0 when nothing fits.
// The window must also be viewable and wider than 50 pixels; one with the right title that fails
// this is passed over and its children are still searched.
Window find_window(Display* dpy, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && a.width > 50) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
        // The loop stops at the first hit, so the rest of the tree is not queried. The child list
        // belongs to the caller and is freed on either outcome.
        for (unsigned i = 0; i < n && !found; ++i) found = find_window(dpy, kids[i], title);
        if (kids) XFree(kids);
    }
    return found;
}

// Presses and releases one key. A key code names a physical key and not the character on it, so
// the caller has to say when shift is needed. Modifiers go down before the key and come up after
// it, in reverse order. The closing 30 ms pause is part of each call, and type_keys counts on it
// when it works out longer gaps.
void key(Display* dpy, KeySym sym, bool shift, bool ctrl) {
    KeyCode code = XKeysymToKeycode(dpy, sym);
    KeyCode sh = XKeysymToKeycode(dpy, XK_Shift_L), ct = XKeysymToKeycode(dpy, XK_Control_L);
    if (ctrl) XTestFakeKeyEvent(dpy, ct, True, 0);
    if (shift) XTestFakeKeyEvent(dpy, sh, True, 0);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    if (shift) XTestFakeKeyEvent(dpy, sh, False, 0);
    if (ctrl) XTestFakeKeyEvent(dpy, ct, False, 0);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

int type_keys(int argc, char** argv) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    Window w = 0;
    // Up to 200 tries with 100 ms between them: about 20 seconds, plus the time the searches take,
    // for the window to appear.
    for (int i = 0; i < 200 && !w; ++i) {
        w = find_window(dpy, DefaultRootWindow(dpy), argv[2]);
        if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!w) {
        g_printerr("no window \"%s\"\n", argv[2]);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let the dialog settle
    XRaiseWindow(dpy, w);
    // Fake key events go wherever the keyboard focus is, so focus must be set before the first
    // key. The sync makes the server handle the request before the pause starts.
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 3; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "Return")
            key(dpy, XK_Return, false, false);
        else if (k == "Return-until-closed") {
            // A busy machine can drop a key on its way into the dialog's entry: press again.
            for (int tries = 0; tries < 4 && find_window(dpy, DefaultRootWindow(dpy), argv[2]) == w; ++tries) {
                // Each press gets 1.5 s to take effect; the loop ends early once the search no
                // longer finds this same window, and after four presses in any case.
                key(dpy, XK_Return, false, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            }
        } else if (k == "Escape")
            key(dpy, XK_Escape, false, false);
        else if (k == "ctrl+l")
            key(dpy, XK_l, false, true);
        else if (k.rfind("text:", 0) == 0) {
            // Goes through the text byte by byte, unsigned so that a byte above 127 does not turn
            // into a negative number.
            for (unsigned char c : k.substr(5)) {
                KeySym sym = c == ' '   ? XK_space
                             : c == '/' ? XK_slash
                             : c == '.' ? XK_period
                             : c == '-' ? XK_minus
                             : c == '_' ? XK_underscore
                                        : static_cast<KeySym>(c);
                // Capitals are typed as shift plus the small letter: 'A' is 65, which becomes 65 -
                // 65 + 97 = 97, the symbol for 'a'. The underscore keeps its own symbol and only
                // adds shift.
                bool shift = (c >= 'A' && c <= 'Z') || c == '_';
                key(dpy, shift && c != '_' ? static_cast<KeySym>(c - 'A' + 'a') : sym, shift, false);
            }
        } else if (k.rfind("key:", 0) == 0) {
            // The suffixes are cut off from the end: "ctrl+z*3/100" first gives the gap 100, then
            // the count 3, and leaves "ctrl+z" for the modifier loop.
            std::string name = k.substr(4);
            int count = 1, gap = 30;
            if (auto slash = name.find('/'); slash != std::string::npos) {
                gap = std::atoi(name.c_str() + slash + 1);
                name.resize(slash);
            }
            if (auto star = name.find('*'); star != std::string::npos) {
                // atoi gives 0 for text that is not a number, so the lower bound makes such a
                // count mean one press.
                count = std::max(1, std::atoi(name.c_str() + star + 1));
                name.resize(star);
            }
            bool shift = false, ctrl = false;
            // Takes one modifier off the front per round, until what is left is the key name. A
            // plus at the very end does not count as a separator, so the name never becomes empty
            // here.
            for (std::size_t plus; (plus = name.find('+')) != std::string::npos && plus + 1 < name.size();) {
                std::string mod = name.substr(0, plus);
                if (mod == "ctrl")
                    ctrl = true;
                else if (mod == "shift")
                    shift = true;
                name.erase(0, plus + 1);
            }
            KeySym sym = XStringToKeysym(name.c_str());
            if (sym == NoSymbol) {
                g_printerr("no key \"%s\"\n", name.c_str());
                return 1;
            }
            for (int n = 0; n < count; ++n) {
                key(dpy, sym, shift, ctrl);
                // key has already slept 30 ms, so only the remainder is added: "/100" sleeps 70
                // more, while a gap of 30 or less adds nothing.
                if (gap > 30) std::this_thread::sleep_for(std::chrono::milliseconds(gap - 30));
            }
        } else if (k.rfind("sleep:", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(k.c_str() + 6)));
        }
    }
    XCloseDisplay(dpy);
    return 0;
}

int drive_pointer(int argc, char** argv) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // The position is tracked here and starts at the real pointer, so a glide with no move before
    // it sets out from the right place.
    int x = 0, y = 0;
    {
        Window r, c;
        int wx, wy;
        unsigned mask;
        XQueryPointer(dpy, DefaultRootWindow(dpy), &r, &c, &x, &y, &wx, &wy, &mask);
    }
    // X reports a wheel notch as a press and release of a button, so this one helper serves both
    // wheel steps.
    auto click = [&](unsigned button) {
        XTestFakeButtonEvent(dpy, button, True, 0);
        XTestFakeButtonEvent(dpy, button, False, 0);
    };
    for (int i = 2; i < argc; ++i) {
        std::string k = argv[i];
        // For a word without a colon, find returns npos and adding 1 wraps to 0, so arg is the
        // whole word and substr stays in range.
        auto arg = k.substr(k.find(':') + 1);
        int a = 0, b = 0, n = 1;
        // Numbers that are absent keep their defaults: "down:1" sets only a, and a glide without a
        // count makes a single move.
        std::sscanf(arg.c_str(), "%d,%d,%d", &a, &b, &n);
        if (k.rfind("move:", 0) == 0) {
            x = a, y = b;
            XTestFakeMotionEvent(dpy, -1, x, y, 0);
        } else if (k.rfind("glide:", 0) == 0) {
            int x0 = x, y0 = y;
            for (int j = 1; j <= std::max(1, n); ++j) {
                // Each point is worked out from the start and not from the previous point, so
                // rounding does not build up and the last one is exactly the target. From 100 to
                // 110 in 4 moves gives 102, 105, 107, 110.
                x = x0 + (a - x0) * j / std::max(1, n), y = y0 + (b - y0) * j / std::max(1, n);
                XTestFakeMotionEvent(dpy, -1, x, y, 0);
                XSync(dpy, False);
                pause(16);
            }
        } else if (k.rfind("down:", 0) == 0) {
            XTestFakeButtonEvent(dpy, a, True, 0);
        } else if (k.rfind("up:", 0) == 0) {
            XTestFakeButtonEvent(dpy, a, False, 0);
        } else if (k.rfind("wheel:", 0) == 0) {
            click(a);
        } else if (k.rfind("ctrl-wheel:", 0) == 0) {
            KeyCode ct = XKeysymToKeycode(dpy, XK_Control_L);
            // Control is held around the notch, with a sync and a short pause on both sides, so
            // that the program under the pointer has time to see the key state change separately
            // from the wheel.
            XTestFakeKeyEvent(dpy, ct, True, 0);
            XSync(dpy, False);
            pause(20);
            click(a);
            XSync(dpy, False);
            pause(20);
            XTestFakeKeyEvent(dpy, ct, False, 0);
        } else if (k.rfind("sleep:", 0) == 0) {
            pause(a);
        } else {
            g_printerr("unknown pointer step \"%s\"\n", k.c_str());
            XCloseDisplay(dpy);
            // Steps before the unknown one have already been played by now.
            return 2;
        }
        XSync(dpy, False);
        pause(30);
    }
    XCloseDisplay(dpy);
    return 0;
}

int cover(char** argv) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(dpy, screen);
    // Keeps the window manager out of it, so the window gets no frame and stays at exactly the
    // requested rectangle.
    a.override_redirect = True;
    // Without this mask the server would send no Expose, and the wait below would not end.
    a.event_mask = ExposureMask;
    Window w = XCreateWindow(dpy, RootWindow(dpy, screen), std::atoi(argv[2]), std::atoi(argv[3]),
                             static_cast<unsigned>(std::atoi(argv[4])), static_cast<unsigned>(std::atoi(argv[5])), 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(dpy, w);
    // The server fills the window with its background before it tells of the exposure.
    XEvent e;
    do XNextEvent(dpy, &e);
    while (e.type != Expose);
    XUnmapWindow(dpy, w);
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}

// The three modes that use Xlib alone are picked off before gtk_init; anything else is taken as a
// drag. The argument count is checked after gtk_init because that call may remove options meant
// for GTK.
int main(int argc, char** argv) {
    if (argc >= 6 && std::string(argv[1]) == "cover") return cover(argv);
    if (argc >= 3 && std::string(argv[1]) == "keys") return type_keys(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "pointer") return drive_pointer(argc, argv);
    gtk_init(&argc, &argv);
    if (argc < 5) {
        g_printerr("usage: vorn-e2e-input drop|leave <to_x> <to_y> <path>... | keys <title> <key>...\n");
        return 2;
    }
    // Static, so the callbacks below can use it without capturing; a lambda with captures could
    // not be passed as a plain C callback.
    static Plan plan;
    plan.drop = std::string(argv[1]) == "drop";
    plan.to_x = std::atoi(argv[2]);
    plan.to_y = std::atoi(argv[3]);
    for (int i = 4; i < argc; ++i) {
        // The conversion needs an absolute path. It returns null for a relative one, which is then
        // left out of the drag.
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (uri) plan.uris.emplace_back(uri);
        g_free(uri);
    }
    // Small steps there (and back), with pauses over the target so that it sees motion.
    auto line = [](int ax, int ay, int bx, int by, int n) {
        std::vector<std::pair<int, int>> out;
        // Starts at i = 1 because the start point is where the previous stretch ended; at i = n
        // the division is exact and gives the end point.
        for (int i = 1; i <= n; ++i) out.emplace_back(ax + (bx - ax) * i / n, ay + (by - ay) * i / n);
        return out;
    };
    // Six moves of 5 pixels, from 1495 down to 1470, stay inside the source window while passing
    // the distance at which GTK begins a drag.
    plan.path = line(plan.from_x, plan.from_y, plan.from_x - 30, plan.from_y, 6);
    auto there = line(plan.from_x - 30, plan.from_y, plan.to_x, plan.to_y, 20);
    plan.path.insert(plan.path.end(), there.begin(), there.end());
    // Switches between to_x and to_x + 1, because a pointer sent to the same spot again would not
    // count as motion.
    for (int i = 0; i < 8; ++i) plan.path.emplace_back(plan.to_x + (i % 2), plan.to_y);
    if (!plan.drop) {
        auto back = line(plan.to_x, plan.to_y, plan.from_x, plan.from_y, 20);
        plan.path.insert(plan.path.end(), back.begin(), back.end());
    }

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(win), 90, 90);
    gtk_window_move(GTK_WINDOW(win), plan.from_x - 60, plan.from_y - 45);
    // A label has no window of its own for input; the event box provides one, so the button press
    // can start a drag.
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(win), box);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    // The button mask has to match button 1, which tick presses.
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
                         std::vector<gchar*> list;
                         for (auto& u : plan.uris) list.push_back(u.data());
                         // GTK expects the array to end in null. The pointers are borrowed from
                         // plan.uris, and GTK makes its own copy, so the list may go away when the
                         // handler returns.
                         list.push_back(nullptr);
                         gtk_selection_data_set_uris(data, list.data());
                     }),
                     nullptr);
    gtk_widget_show_all(win);
    plan.dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    g_timeout_add(
        500,
        [](gpointer) -> gboolean {
            // Half a second is left for the window to appear before the first press; from then on
            // there is one step every 40 ms.
            g_timeout_add(40, tick, &plan);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    // Never hang a test run.
    g_timeout_add_seconds(
        20,
        [](gpointer) -> gboolean {
            // A normal run ends well before this: a leave takes 500 ms, then 56 ticks of 40 ms,
            // then 1500 ms, about 4.2 s in all.
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return 0;
}
