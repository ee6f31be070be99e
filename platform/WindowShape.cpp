#include "platform/WindowShape.h"

#include <algorithm>
#include <cstdint>

namespace platform {

bool IsComposited(GtkWidget* widget) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    return screen && gdk_screen_is_composited(screen);
}

CairoRegionPtr OpaqueRegion(cairo_surface_t* surface) {
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    const CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A1, w, h));
    cairo_surface_flush(surface);
    const unsigned char* source = cairo_image_surface_get_data(surface);
    const int sourceStride = cairo_image_surface_get_stride(surface);
    unsigned char* bits = cairo_image_surface_get_data(mask.get());
    const int maskStride = cairo_image_surface_get_stride(mask.get());
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(source + y * sourceStride);
        uint32_t* out = reinterpret_cast<uint32_t*>(bits + y * maskStride);
        for (int x = 0; x < w; ++x) {
            if (row[x] >> 24) out[x / 32] |= 1u << (x % 32);  // A1 is native-endian 32-bit words
        }
    }
    cairo_surface_mark_dirty(mask.get());
    return CairoRegionPtr(gdk_cairo_region_create_from_surface(mask.get()));
}

CairoRegionPtr PaintedRegion(GtkWidget* widget, int width, int height) {
    if (width <= 0 || height <= 0 || !gtk_widget_get_realized(widget)) {
        return CairoRegionPtr(cairo_region_create());
    }
    const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    gtk_widget_draw(widget, CairoContextPtr(cairo_create(surface.get())).get());
    return OpaqueRegion(surface.get());
}

CairoSurfacePtr OpaqueCopy(cairo_surface_t* surface) {
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    CairoSurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    const unsigned char* source = cairo_image_surface_get_data(surface);
    unsigned char* target = cairo_image_surface_get_data(copy.get());
    for (int y = 0; y < h; ++y) {
        const uint32_t* in =
            reinterpret_cast<const uint32_t*>(source + y * cairo_image_surface_get_stride(surface));
        uint32_t* out =
            reinterpret_cast<uint32_t*>(target + y * cairo_image_surface_get_stride(copy.get()));
        for (int x = 0; x < w; ++x) {
            const uint32_t p = in[x], a = p >> 24;
            if (a == 0 || a == 255) {
                out[x] = a ? p : 0;
                continue;
            }
            const auto channel = [&](int shift) {
                return std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a);
            };
            out[x] = 0xFF000000u | (channel(16) << 16) | (channel(8) << 8) | channel(0);
        }
    }
    cairo_surface_mark_dirty(copy.get());
    return copy;
}

CairoRegionPtr VisibleChildrenRegion(GtkWidget* container) {
    CairoRegionPtr region(cairo_region_create());
    g_autoptr(GList) kids = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* k = kids; k; k = k->next) {
        GtkWidget* child = GTK_WIDGET(k->data);
        CWnd* window = CWnd::FromHandle(reinterpret_cast<HWND>(child));
        if (!gtk_widget_get_visible(child) || (window && !window->IsWindowVisible())) continue;
        GtkAllocation a;
        gtk_widget_get_allocation(child, &a);
        if (window && (window->GetExStyle() & WS_EX_TRANSPARENT)) {
            const CairoRegionPtr painted = PaintedRegion(child, a.width, a.height);
            cairo_region_translate(painted.get(), a.x, a.y);
            cairo_region_union(region.get(), painted.get());
            continue;
        }
        const cairo_rectangle_int_t rect{a.x, a.y, a.width, a.height};
        cairo_region_union_rectangle(region.get(), &rect);
    }
    return region;
}

void SetSourceColor(cairo_t* cr, COLORREF color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
}

}  // namespace platform
