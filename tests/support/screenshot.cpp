// Writes the X screen, or a rectangle of it, to a PNG file:
//   screenshot OUTPUT.png [X Y WIDTH HEIGHT]
#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if ((argc != 2 && argc != 6) || !gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "usage: screenshot OUTPUT.png [X Y WIDTH HEIGHT] (with a display)\n");
        return 2;
    }
    GdkWindow* root = gdk_get_default_root_window();
    const bool whole = argc == 2;
    const int x = whole ? 0 : std::atoi(argv[2]), y = whole ? 0 : std::atoi(argv[3]);
    const int width = whole ? gdk_window_get_width(root) : std::atoi(argv[4]);
    const int height = whole ? gdk_window_get_height(root) : std::atoi(argv[5]);
    GdkPixbuf* image = gdk_pixbuf_get_from_window(root, x, y, width, height);
    const bool saved = image && gdk_pixbuf_save(image, argv[1], "png", nullptr, nullptr);
    if (image) g_object_unref(image);
    return saved ? 0 : 1;
}
