/*
 * Works out from pixel alpha which device pixels of a window show and take clicks, and gives those
 * regions to the X server through the shape extension. OpaqueRegion turns an ARGB32 surface into
 * an A1 mask and then into a region, or copies the region KeepOpaqueRegion cached on the image as
 * user data. AlphaRegionAt and PaintedRegion first draw an image or a widget at the window's scale
 * and then ask OpaqueRegion. VisibleChildrenRegion feeds SetDeviceShapes, while PaintOpaque draws
 * art with its alpha dropped, band by band, for screens without a compositor.
 */
#include "platform/WindowShape.h"

#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

bool IsComposited(GtkWidget* widget) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    return screen && gdk_screen_is_composited(screen);
}

namespace {

// Only the address of this object is used, as the user-data key; its contents are never read.
const cairo_user_data_key_t kKeptOpaqueRegion{};

// Reads each pixel as a 32-bit word with alpha in the top byte, so the surface is expected to be
// ARGB32. The new mask starts cleared, so only bits for pixels with nonzero alpha get set.
CairoRegionPtr WorkOutOpaqueRegion(cairo_surface_t* surface) {
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    const CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A1, w, h));
    // Flushing first makes pending drawing land in the pixel data before it is read directly.
    cairo_surface_flush(surface);
    const unsigned char* source = cairo_image_surface_get_data(surface);
    const int sourceStride = cairo_image_surface_get_stride(surface);
    unsigned char* bits = cairo_image_surface_get_data(mask.get());
    const int maskStride = cairo_image_surface_get_stride(mask.get());
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(source + y * sourceStride);
        uint32_t* out = reinterpret_cast<uint32_t*>(bits + y * maskStride);
        for (int x = 0; x < w; ++x) {
            // For example, x = 37 sets bit 5 of word 1 in the row.
            if (row[x] >> 24) out[x / 32] |= 1u << (x % 32);  // A1 is native-endian 32-bit words
        }
    }
    // The bits were written behind cairo's back, so it must be told before the mask is read as a
    // surface.
    cairo_surface_mark_dirty(mask.get());
    return CairoRegionPtr(gdk_cairo_region_create_from_surface(mask.get()));
}

}  // namespace

CairoRegionPtr OpaqueRegion(cairo_surface_t* surface) {
    if (const cairo_region_t* kept = KeptOpaqueRegion(surface)) {
        // A copy is returned so that the caller owns its region while the cached one stays with
        // the image.
        return CairoRegionPtr(cairo_region_copy(kept));
    }
    return WorkOutOpaqueRegion(surface);
}

const cairo_region_t* KeptOpaqueRegion(cairo_surface_t* image) {
    return static_cast<const cairo_region_t*>(
        cairo_surface_get_user_data(image, &kKeptOpaqueRegion));
}

void KeepOpaqueRegion(cairo_surface_t* image) {
    CairoRegionPtr region = WorkOutOpaqueRegion(image);
    const auto destroy = [](void* kept) {
        cairo_region_destroy(static_cast<cairo_region_t*>(kept));
    };
    // If this fails, region still owns the result and frees it. On success the surface owns it and
    // calls destroy when the surface goes or the key is set again, so a second call replaces the
    // first region.
    if (cairo_surface_set_user_data(image, &kKeptOpaqueRegion, region.get(), destroy) ==
        CAIRO_STATUS_SUCCESS) {
        static_cast<void>(region.release());
    }
}

namespace {

// A transparent surface of `width` x `height` at `scale`: that many device pixels to one.
CairoSurfacePtr ScaledSurface(int width, int height, int scale) {
    CairoSurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale));
    cairo_surface_set_device_scale(surface.get(), scale, scale);
    return surface;
}

}  // namespace

CairoRegionPtr AlphaRegionAt(cairo_surface_t* image, int scale) {
    double imageScale = 1;
    cairo_surface_get_device_scale(image, &imageScale, nullptr);
    // If the scales match, the image's pixels already are the window's device pixels. Otherwise,
    // for an image of 300x200 at scale 2 in a window of scale 1, width and height come out as 150
    // and 100, and the alpha is read from a 150x100 redraw.
    if (imageScale == scale) return OpaqueRegion(image);
    // Drawn as the window draws it, resampled, and read back.
    const int width = static_cast<int>(cairo_image_surface_get_width(image) / imageScale + 0.5),
              height = static_cast<int>(cairo_image_surface_get_height(image) / imageScale + 0.5);
    const CairoSurfacePtr drawn = ScaledSurface(width, height, scale);
    const CairoContextPtr cr(cairo_create(drawn.get()));
    cairo_set_source_surface(cr.get(), image, 0, 0);
    cairo_paint(cr.get());
    return OpaqueRegion(drawn.get());
}

CairoRegionPtr PaintedRegion(GtkWidget* widget, int width, int height, int scale) {
    // A widget that is not realized, or a size that is zero or negative, paints nothing, so the
    // region is empty.
    if (width <= 0 || height <= 0 || !gtk_widget_get_realized(widget)) {
        return CairoRegionPtr(cairo_region_create());
    }
    const CairoSurfacePtr surface = ScaledSurface(width, height, scale);
    // The temporary context lives until the end of this statement, so drawing is finished before
    // the surface is read.
    gtk_widget_draw(widget, CairoContextPtr(cairo_create(surface.get())).get());
    return OpaqueRegion(surface.get());
}

namespace {

constexpr int kOpaqueBandRows = 64;

uint32_t Unpremultiplied(uint32_t pixel) {
    const uint32_t alpha = pixel >> 24;
    // Alpha 0 gives 0 and alpha 255 keeps the pixel as it is. Otherwise each channel is divided by
    // alpha, for example 0x80404040 becomes 0xFF7F7F7F (64 * 255 / 128 = 127). Every result has
    // alpha 255.
    if (alpha == 0 || alpha == 255) return alpha ? pixel : 0;
    const auto channel = [&](int shift) {
        return std::min<uint32_t>(255, ((pixel >> shift) & 0xFF) * 255 / alpha);
    };
    return 0xFF000000u | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// Rows [first, first + count) of the image, un-premultiplied, at the image's device scale.
CairoSurfacePtr OpaqueBand(cairo_surface_t* image, int first, int count) {
    const int width = cairo_image_surface_get_width(image);
    CairoSurfacePtr band(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, count));
    const unsigned char* source = cairo_image_surface_get_data(image);
    const int sourceStride = cairo_image_surface_get_stride(image);
    unsigned char* target = cairo_image_surface_get_data(band.get());
    const int targetStride = cairo_image_surface_get_stride(band.get());
    for (int y = 0; y < count; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(source + (first + y) * sourceStride);
        auto* out = reinterpret_cast<uint32_t*>(target + y * targetStride);
        for (int x = 0; x < width; ++x)
            out[x] = Unpremultiplied(in[x]);
    }
    cairo_surface_mark_dirty(band.get());
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(image, &scaleX, &scaleY);
    // With the image's scale the band covers the same user-space size as its rows in the image.
    cairo_surface_set_device_scale(band.get(), scaleX, scaleY);
    return band;
}

}  // namespace

void PaintOpaque(cairo_t* cr, cairo_surface_t* image) {
    cairo_surface_flush(image);
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(image, &scaleX, &scaleY);
    const int width = cairo_image_surface_get_width(image),
              height = cairo_image_surface_get_height(image);
    cairo_save(cr);
    // SOURCE replaces the target's pixels with the band's instead of blending them. cairo_restore
    // puts the old operator back.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Whole rows of the layout's pixels per band, so that no band edge falls inside one.
    const int scale = std::max(1, static_cast<int>(scaleY));
    // At scale 3 this gives 63 rows, which is 21 layout rows. At scale 1 it gives 64. At a scale
    // above 64 the band is one layout row of scale device rows.
    const int bandRows = std::max(scale, kOpaqueBandRows - kOpaqueBandRows % scale);
    for (int first = 0; first < height; first += bandRows) {
        // The last band takes whatever rows are left.
        const int count = std::min(bandRows, height - first);
        const CairoSurfacePtr band = OpaqueBand(image, first, count);
        const double top = first / scaleY;
        cairo_set_source_surface(cr, band.get(), 0, top);
        // Where the window's scale differs from the image's, the band's edges are sampled beyond
        // its rows: padding repeats them rather than letting transparency seam the picture.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // The rectangle limits each fill to its own band, so padded edges never spill over a
        // neighbour.
        cairo_rectangle(cr, 0, top, width / scaleX, count / scaleY);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void UseAsBackground(GdkWindow* window, cairo_surface_t* content) {
    // Goes ahead only for an X11 window with an Xlib surface of the visual's depth, because the
    // pixmap must match the window's depth.
    if (!GDK_IS_X11_WINDOW(window) || cairo_surface_get_type(content) != CAIRO_SURFACE_TYPE_XLIB ||
        cairo_xlib_surface_get_depth(content) !=
            gdk_visual_get_depth(gdk_window_get_visual(window)))
        return;
    // Flushing sends any pending drawing to the pixmap before the server starts using it.
    cairo_surface_flush(content);
    GdkDisplay* display = gdk_window_get_display(window);
    // The trap catches X errors raised by the request and ignores them rather than letting them
    // end the program.
    gdk_x11_display_error_trap_push(display);
    XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                               cairo_xlib_surface_get_drawable(content));
    gdk_x11_display_error_trap_pop_ignored(display);
}

CairoRegionPtr VisibleChildrenRegion(GtkWidget* container, int scale) {
    CairoRegionPtr region(cairo_region_create());
    g_autoptr(GList) kids = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* k = kids; k; k = k->next) {
        GtkWidget* child = GTK_WIDGET(k->data);
        CWnd* window = CWnd::FromHandle(reinterpret_cast<HWND>(child));
        // A child is skipped if GTK hides it or if its CWnd, when it has one, says it is hidden. A
        // child with no CWnd counts as a plain rectangle.
        if (!gtk_widget_get_visible(child) || (window && !window->IsWindowVisible())) continue;
        GtkAllocation a;
        gtk_widget_get_allocation(child, &a);
        if (window && (window->GetExStyle() & WS_EX_TRANSPARENT)) {
            const CairoRegionPtr painted = PaintedRegion(child, a.width, a.height, scale);
            // PaintedRegion answers relative to the child, so the child's layout position,
            // multiplied by scale, moves it into the container's device pixels.
            cairo_region_translate(painted.get(), a.x * scale, a.y * scale);
            cairo_region_union(region.get(), painted.get());
            continue;
        }
        // An allocation of 10,20 with size 30x40 at scale 2 becomes 20,40 with size 60x80.
        const cairo_rectangle_int_t rect{a.x * scale, a.y * scale, a.width * scale,
                                         a.height * scale};
        cairo_region_union_rectangle(region.get(), &rect);
    }
    return region;
}

namespace {

void SetDeviceShape(Display* display, Window window, int kind, const cairo_region_t* region) {
    if (!region) {
        // A None mask with ShapeSet removes the shape, so the whole window counts.
        XShapeCombineMask(display, window, kind, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> rects(cairo_region_num_rectangles(region));
    for (size_t i = 0; i < rects.size(); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, static_cast<int>(i), &r);
        rects[i] = {static_cast<short>(r.x), static_cast<short>(r.y),
                    static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)};
    }
    // cairo's rectangles come in rows from the top, each row from the left: YX-banded.
    XShapeCombineRectangles(display, window, kind, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, YXBanded);
}

}  // namespace

void SetDeviceShapes(GtkWidget* window, const cairo_region_t* input,
                     const cairo_region_t* bounding) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    // A window that is not realized, or is not on X11, is left unshaped.
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return;
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    const Window xid = GDK_WINDOW_XID(gdkWindow);
    // An empty region gives zero rectangles, so nothing shows or takes input there.
    SetDeviceShape(display, xid, ShapeInput, input);
    SetDeviceShape(display, xid, ShapeBounding, bounding);
}

void SetSourceColor(cairo_t* cr, COLORREF color) {
    // A COLORREF holds red in its low byte, then green, then blue. For example 0x00FF8000 gives
    // red 0, green about 0.502 and blue 1.
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
}

}  // namespace platform
