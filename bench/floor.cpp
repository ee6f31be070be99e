// The least a WebKitGTK program does to show what qarvelle-login shows, in its order: a window
// shows the art, shaped by its alpha, first; then the window with the browser is made over it,
// starts its navigation and is shown with nothing of it visible (a window may not show its page
// before the first navigation has completed), and shows its page once the navigation has
// completed. No templates, no buttons, no bridge, no placement beyond centring: what it costs is
// what the order costs on this stack. The page is drawn as the program draws it: no GPU
// compositing, in its settings and in the environment.
//   floor URL ART_PNG X Y WIDTH HEIGHT   (the browser's place, as for the baseline)
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Art {
    cairo_surface_t* image = nullptr;
    cairo_region_t* shape = nullptr;  // its pixels with alpha
};

Art Decode(const char* path) {
    Art art;
    art.image = cairo_image_surface_create_from_png(path);
    art.shape = cairo_region_create();
    if (cairo_surface_status(art.image) != CAIRO_STATUS_SUCCESS) return art;
    const int width = cairo_image_surface_get_width(art.image);
    const int height = cairo_image_surface_get_height(art.image);
    const int stride = cairo_image_surface_get_stride(art.image);
    const unsigned char* data = cairo_image_surface_get_data(art.image);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < width;) {
            if (!(row[x] >> 24)) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < width && row[x] >> 24)
                ++x;
            const cairo_rectangle_int_t run{from, y, x - from, 1};
            cairo_region_union_rectangle(art.shape, &run);
        }
    }
    return art;
}

GtkWidget* browserWindow = nullptr;
cairo_surface_t* artOnServer = nullptr;

void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    gtk_widget_shape_combine_region(browserWindow, nullptr);
    gtk_widget_input_shape_combine_region(browserWindow, nullptr);
}

gboolean DrawArt(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, artOnServer, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

// The art copied into the X server once, as the window's background: it shows as the window maps.
void PutArtOnServer(GtkWidget* window, cairo_surface_t* image) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    artOnServer = gdk_window_create_similar_surface(gdkWindow, CAIRO_CONTENT_COLOR,
                                                    cairo_image_surface_get_width(image),
                                                    cairo_image_surface_get_height(image));
    cairo_t* cr = cairo_create(artOnServer);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(artOnServer);
    XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow),
                               cairo_xlib_surface_get_drawable(artOnServer));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    // As the program: WebKit told before anything starts, so that it looks for no GPU either.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    const std::string artPath = argv[2];
    Art art;
    std::thread decoding([&] { art = Decode(artPath.c_str()); });
    gtk_init(&argc, &argv);
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    const int width = std::atoi(argv[5]), height = std::atoi(argv[6]);

    decoding.join();
    if (cairo_surface_status(art.image) != CAIRO_STATUS_SUCCESS) return 3;
    GtkWidget* artWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(artWindow), FALSE);
    gtk_widget_set_app_paintable(artWindow, TRUE);
    gtk_window_set_default_size(GTK_WINDOW(artWindow), cairo_image_surface_get_width(art.image),
                                cairo_image_surface_get_height(art.image));
    gtk_window_set_position(GTK_WINDOW(artWindow), GTK_WIN_POS_CENTER);
    gtk_widget_realize(artWindow);
    PutArtOnServer(artWindow, art.image);
    gtk_widget_shape_combine_region(artWindow, art.shape);
    gtk_widget_input_shape_combine_region(artWindow, art.shape);
    g_signal_connect(artWindow, "draw", G_CALLBACK(DrawArt), nullptr);
    gtk_widget_show(artWindow);
    gdk_display_flush(gtk_widget_get_display(artWindow));

    browserWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(browserWindow), FALSE);
    gtk_window_set_transient_for(GTK_WINDOW(browserWindow), GTK_WINDOW(artWindow));
    gtk_window_set_default_size(GTK_WINDOW(browserWindow), width, height);
    gtk_window_move(GTK_WINDOW(browserWindow), x, y);
    // The page's web process in WebKit's sandbox, as the program's.
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    const auto settings = webkit_settings_new_with_settings(
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(browserWindow), view);
    g_signal_connect(browserWindow, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(LoadChanged), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    // One pixel in its corner, where the program's window has its buttons: a window with
    // nothing at all on the screen would count as obscured, and the page might wait for it.
    const cairo_rectangle_int_t corner{0, 0, 1, 1};
    cairo_region_t* hidden = cairo_region_create_rectangle(&corner);
    gtk_widget_shape_combine_region(browserWindow, hidden);
    gtk_widget_input_shape_combine_region(browserWindow, hidden);
    cairo_region_destroy(hidden);
    gtk_widget_show_all(browserWindow);
    gtk_main();
    return 0;
}
