#pragma once
// What of a layered window shows and takes clicks, worked out from pixels: regions from alpha,
// the region of a colour-keyed window's visible children, and art with its alpha dropped for a
// display without a compositor. Regions are in device pixels, so that on a scaled screen a
// window's edge follows its art pixel by pixel rather than in blocks of the scale's size.
// Internal to platform/. GUI thread only.

#include <gtk/gtk.h>

#include "platform/GLibHandles.h"
#include "platform/Window.h"

namespace platform {

// Whether a compositor blends the widget's screen.
bool IsComposited(GtkWidget* widget);

// The region of a surface's pixels whose alpha is above zero, in the surface's own pixels.
CairoRegionPtr OpaqueRegion(cairo_surface_t* surface);

// Works out an image's OpaqueRegion once and keeps it with the image, for an image whose pixels
// no longer change: OpaqueRegion then answers from it. Touches only the image, so a worker
// thread that decoded the image may call it before handing the image over.
void KeepOpaqueRegion(cairo_surface_t* image);
// The region KeepOpaqueRegion kept with the image, or null.
const cairo_region_t* KeptOpaqueRegion(cairo_surface_t* image);

// The pixels with alpha of an image surface (of any device scale) drawn at the top-left of a
// window of `scale`, in the window's device pixels.
CairoRegionPtr AlphaRegionAt(cairo_surface_t* image, int scale);

// The device pixels a widget paints when drawn on a transparent surface of its size at `scale`.
CairoRegionPtr PaintedRegion(GtkWidget* widget, int width, int height, int scale);

// Paints the image at the top-left of `cr` with alpha dropped (colours un-premultiplied): what a
// window shaped by the image's alpha shows where no compositor can blend. Goes through the image
// a band of rows at a time, so no second copy of a large image is ever held.
void PaintOpaque(cairo_t* cr, cairo_surface_t* image);

// What the visible children of a fixed container cover, in device pixels at `scale`: their
// rectangles, and of a child with WS_EX_TRANSPARENT only the pixels it paints (the key colour
// shows through the rest).
CairoRegionPtr VisibleChildrenRegion(GtkWidget* container, int scale);

// Gives a realized top-level window the input region and the bounding region (null: the whole
// window), both in device pixels. GDK's own shape calls take the layout's pixels only.
void SetDeviceShapes(GtkWidget* window, const cairo_region_t* input,
                     const cairo_region_t* bounding);

// Makes a surface in the X server the window's background: the server fills the window with it
// as it maps it and wherever it is exposed, ahead of any paint. Other surfaces are left alone.
void UseAsBackground(GdkWindow* window, cairo_surface_t* content);

// Makes `color` the source colour of `cr`, opaque.
void SetSourceColor(cairo_t* cr, COLORREF color);

}  // namespace platform
