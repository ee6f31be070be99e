/*
 * Drives the GLib main loop from test code. SpinUntil iterates the default context until a
 * condition holds or a deadline passes; SpinFor and Xdotool are built on it, so pending events,
 * timers and the handlers they trigger run while a test waits. RunLater schedules one-shot
 * callbacks. HttpServer serves pages on loopback from its own thread until it is destroyed.
 */
#include "tests/gui/GuiSupport.h"

#include <gdk/gdkx.h>

namespace guitest {

// The condition is checked before the deadline, so a condition that already holds returns true
// even with a zero limit.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Non-blocking iteration. When nothing was dispatched, a 2 ms sleep keeps the loop from
        // spinning hot.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void SpinFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    // The limit gives the inner spin a second more than `time`, so its own deadline never ends it
    // first.
    SpinUntil([&] { return std::chrono::steady_clock::now() > deadline; },
              time + std::chrono::seconds(1));
}

guint RunLater(std::function<void()> action, int ms) {
    // The callable is copied to the heap and deleted by the destroy notify. That happens after it
    // runs, or when the caller removes the source with g_source_remove first.
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(action)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int Xdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    // The copies give argv mutable buffers, as g_spawn_async's char** requires.
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid;
    GError* error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD is needed for g_child_watch_add to collect the exit status.
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid, &error)) {
        g_error_free(error);
        return -1;
    }
    int status = -1;
    bool ended = false;
    g_child_watch_add(
        pid,
        [](GPid child, gint code, gpointer data) {
            auto* result = static_cast<std::pair<int*, bool*>*>(data);
            *result->first = code;
            *result->second = true;
            g_spawn_close_pid(child);
            delete result;
        },
        new std::pair<int*, bool*>(&status, &ended));
    // Handlers for the events xdotool produces run inside this spin. A click that opens a modal
    // box therefore returns only after that box's loop ends.
    SpinUntil([&] { return ended; }, std::chrono::seconds(20));
    // Returns 0 for a clean exit, 1 for any other end, and -1 above when xdotool could not be
    // started.
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

void GiveFocus(GtkWidget* widget) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    const unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));
    // --sync makes xdotool wait until the focus has moved.
    Xdotool({"windowfocus", "--sync", std::to_string(xid)});
}

void ScreenOrigin(GtkWidget* widget, int& x, int& y) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &originX, &originY);
    int dx = 0, dy = 0;
    // The widget's offset within its toplevel is added to the toplevel's X origin.
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &dx, &dy);
    x = originX + dx;
    y = originY + dy;
}

bool AnyPopupShowing() {
    GList* windows = gtk_window_list_toplevels();
    bool showing = false;
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP &&
            gtk_widget_get_mapped(GTK_WIDGET(window))) {
            showing = true;
        }
    }
    g_list_free(windows);
    return showing;
}

bool WindowManagerRunning() {
    const char* name = gdk_x11_screen_get_window_manager_name(gdk_screen_get_default());
    // GDK reports the name "unknown" when it finds no window manager.
    return name && g_strcmp0(name, "unknown") != 0;
}

HttpServer::HttpServer() : HttpServer(0) {}

HttpServer::HttpServer(int port) {
    // No idle or speculative connection may hold up stop() for long.
    server_.set_keep_alive_max_count(1);
    // No idle or speculative connection may hold up stop() for long.
    server_.set_read_timeout(1, 0);
    server_.set_keep_alive_timeout(1);
    if (port == 0) {
        // Port 0 lets the system choose a free loopback port.
        port_ = server_.bind_to_any_port("127.0.0.1");
    } else if (server_.bind_to_port("127.0.0.1", port)) {
        port_ = port;
    }
    // Listening starts only after binding, so port_ is known when the constructor returns.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

HttpServer::~HttpServer() {
    // stop() must come first: listen_after_bind blocks the thread until the server stops, and the
    // join would otherwise never return.
    server_.stop();
    thread_.join();
}

}  // namespace guitest
