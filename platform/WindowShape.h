#pragma once
// What of a layered window shows and takes clicks, worked out from pixels: regions from alpha,
// the region of a colour-keyed window's visible children, and art with its alpha dropped for a
// display without a compositor. Internal to platform/. GUI thread only.

#include <gtk/gtk.h>

#include "platform/GLibHandles.h"
#include "platform/Window.h"

namespace platform {

// Whether a compositor blends the widget's screen.
bool IsComposited(GtkWidget* widget);

// The region of a surface's pixels whose alpha is above zero.
CairoRegionPtr OpaqueRegion(cairo_surface_t* surface);

// The pixels a widget paints when drawn on a transparent surface of its size.
CairoRegionPtr PaintedRegion(GtkWidget* widget, int width, int height);

// The image with alpha dropped (colours un-premultiplied): what a window shaped by the image's
// alpha shows where no compositor can blend.
CairoSurfacePtr OpaqueCopy(cairo_surface_t* surface);

// What the visible children of a fixed container cover: their rectangles, and of a child with
// WS_EX_TRANSPARENT only the pixels it paints (the key colour shows through the rest).
CairoRegionPtr VisibleChildrenRegion(GtkWidget* container);

// Makes `color` the source colour of `cr`, opaque.
void SetSourceColor(cairo_t* cr, COLORREF color);

}  // namespace platform
