// The floor of the stack: the smallest WebKitGTK program that opens one window and loads a page.
// baseline URL X Y WIDTH HEIGHT places the window (bench.py: where the login panel's browser
// sits). Its web process runs in WebKit's sandbox, as the program's does, unless
// QARVELLE_BENCH_SANDBOX is 0 (bench.py measures the sandbox's own cost so). It draws the page as
// the program does: no GPU compositing, in its settings and in the environment.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // As the program: WebKit told before anything starts, so that it looks for no GPU either.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    gtk_init(&argc, &argv);
    if (argc != 6) return 2;
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), x, y);
    const char* sandbox = std::getenv("QARVELLE_BENCH_SANDBOX");
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(),
                                           !sandbox || std::strcmp(sandbox, "0") != 0);
    const auto settings = webkit_settings_new_with_settings(
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
