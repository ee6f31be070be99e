/*
 * Reads rectangles of the screen from the root window into packed 0xRRGGBB pixels, and compares
 * and blends such colours so tests can check what the X server shows.
 */
#include "tests/support/Screen.h"

#include <gdk/gdk.h>

namespace testsupport {

// Only the blue, green and red bytes are compared, so a top byte never counts. For example,
// 0x102030 and 0x122030 with tolerance 2 differ by -2 in red and match.
bool ColoursNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -tolerance || d > tolerance) return false;
    }
    return true;
}

// Each near pixel adds a bool, which counts as 1.
int Pixels::Count(uint32_t colour, int tolerance) const {
    int n = 0;
    for (uint32_t p : rgb)
        n += ColoursNear(p, colour, tolerance);
    return n;
}

Pixels ReadScreen(int x, int y, int width, int height) {
    Pixels pixels;
    GdkPixbuf* image =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    // A read that GDK refuses, such as one outside the root window, gives an empty Pixels with
    // zero width and height.
    if (!image) return pixels;
    pixels.width = gdk_pixbuf_get_width(image);
    pixels.height = gdk_pixbuf_get_height(image);
    // Rows may be padded past width times channels, so each row starts at its rowstride. Only the
    // first three channels are read, which drops any alpha.
    const int stride = gdk_pixbuf_get_rowstride(image);
    const int channels = gdk_pixbuf_get_n_channels(image);
    const guchar* data = gdk_pixbuf_get_pixels(image);
    pixels.rgb.resize(static_cast<size_t>(pixels.width) * pixels.height);
    for (int row = 0; row < pixels.height; ++row) {
        for (int col = 0; col < pixels.width; ++col) {
            const guchar* p = data + row * stride + col * channels;
            pixels.rgb[static_cast<size_t>(row) * pixels.width + col] =
                (p[0] << 16) | (p[1] << 8) | p[2];
        }
    }
    g_object_unref(image);
    return pixels;
}

// The result is top plus under scaled by (255 - alpha) / 255, with (t + (t >> 8)) >> 8 as a
// rounded divide by 255. For example, top 0x80800000 over 0x0000FF gives red 0x80, and blue t =
// 255 * 127 + 128 = 32513, so blue is (32513 + 127) >> 8 = 0x7F. The result is 0x80007F, with no
// alpha byte.
uint32_t Over(uint32_t top, uint32_t under) {
    const uint32_t alpha = top >> 24;
    uint32_t out = 0;
    for (const int shift : {16, 8, 0}) {
        const uint32_t t = ((under >> shift) & 0xFF) * (255 - alpha) + 128;
        out |= (((top >> shift) & 0xFF) + ((t + (t >> 8)) >> 8)) << shift;
    }
    return out;
}

}  // namespace testsupport
