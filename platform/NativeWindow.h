#pragma once
// The GTK side of a top-level CWnd: the window and its fixed-position children container, what
// it shows when layered (per-pixel alpha or a colour key), dragging by the caption, and the
// signals that reach the CWnd's handlers. Internal to platform/. GUI thread only.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/GLibHandles.h"
#include "platform/Window.h"

namespace platform {

class NativeWindow {
public:
    // A top-level window for `owner`: `rect` gives its place and client size, a caption in
    // `style` its decorations. It carries alpha, so that it can become layered at any time.
    NativeWindow(CWnd& owner, const std::u16string& title, uint32_t style, const RECT& rect);
    // Stops the signals first, so the window's end reaches no handler, then destroys it.
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    GtkWidget* Window() const { return m_window; }
    GtkWidget* Children() const { return m_children; }
    bool IsIconic() const { return m_iconic; }
    void SetIcon(const Image& icon);

    // --- layered content ---
    // The image becomes the window's content (WS_EX_LAYERED); Reshape then fits the shape to it.
    void SetLayeredImage(const Image& image);
    // Pixels painted in exactly `key` vanish (keyed), or the window shows as painted.
    void SetColorKey(bool keyed, COLORREF key);
    // Forgets the shape applied and applies the one the window's content asks for now.
    void Reshape();
    // Applies the shape the content asks for, when it differs from the one applied.
    void ApplyShape();
    // A child shown, hidden or resized changes what a colour-keyed window shows.
    static void ChildChanged(GtkWidget* child);

private:
    // --- painting ---
    static gboolean Draw(GtkWidget*, cairo_t* cr, NativeWindow* self);
    void Paint(cairo_t* cr);
    void PaintBackground(cairo_t* cr);

    // --- shapes: what of the window is visible and takes clicks ---
    void ScheduleShape();
    CairoRegionPtr WantedShape() const;
    void PushShape();
    static void CompositedChanged(GdkScreen*, NativeWindow* self);
    static void ScaleChanged(GtkWidget*, GParamSpec*, NativeWindow* self);
    static void Realized(GtkWidget*, NativeWindow* self);
    static void Mapping(GtkWidget*, NativeWindow* self);

    // --- hit testing and dragging ---
    static gboolean Press(GtkWidget*, GdkEventButton* event, NativeWindow* self);
    bool IsRepeatedPress(const GdkEventButton& event);
    void BeginDrag(GdkEventButton* event);
    static gboolean Motion(GtkWidget*, GdkEventMotion* event, NativeWindow* self);
    static gboolean Release(GtkWidget*, GdkEventButton* event, NativeWindow* self);

    // --- notifications ---
    static gboolean Configure(GtkWidget*, GdkEventConfigure* event, NativeWindow* self);
    static gboolean Mapped(GtkWidget*, GdkEvent*, NativeWindow* self);
    void KeepOwnedWindowsAbove();
    static void Shown(GtkWidget*, NativeWindow* self);
    static void Hidden(GtkWidget*, NativeWindow* self);
    static gboolean Delete(GtkWidget*, GdkEvent*, NativeWindow* self);
    static gboolean State(GtkWidget*, GdkEventWindowState* event, NativeWindow* self);
    // An owned window goes and comes back with its owner.
    void HideWithOwner();
    void ShowWithOwner();
    static gboolean KeyPress(GtkWidget*, GdkEventKey* event, NativeWindow* self);

    void ConnectSignals();
    cairo_surface_t* LayeredContent();
    const cairo_region_t* LayeredShape(int scale) const;

    CWnd& m_owner;
    GtkWidget* m_window = nullptr;    // destroyed with this
    GtkWidget* m_children = nullptr;  // the window's one child
    // The per-pixel alpha content. Its pixels are let go once the X server has the window's copy
    // and its shape is worked out, and decoded again only to make a new copy or shape.
    std::unique_ptr<Image> m_layeredImage;
    std::pair<int, int> m_layeredSize;      // its width and height in the layout's pixels
    mutable CairoRegionPtr m_layeredShape;  // its alpha's region at m_layeredShapeScale
    mutable int m_layeredShapeScale = 0;
    // The content as the window shows it (with alpha, or opaque without a compositor), kept in
    // the X server: made at the first paint, again after the compositor or the scale changed.
    CairoSurfacePtr m_layeredOnServer;
    bool m_colorKeyed = false;
    COLORREF m_colorKey = 0;
    bool m_layeredShown = false;  // layered style with content or attributes
    CairoRegionPtr m_shape;
    guint m_shapeIdle = 0;
    bool m_dragging = false;
    guint32 m_lastPressTime = 0;
    double m_lastPressX = -1, m_lastPressY = -1;
    int m_dragStartX = 0, m_dragStartY = 0, m_windowStartX = 0, m_windowStartY = 0;
    int m_lastX = G_MININT, m_lastY = G_MININT;
    bool m_iconic = false;
    std::optional<POINT> m_hiddenWithOwnerAt;  // an owned window's place while its owner is iconic
};

}  // namespace platform
