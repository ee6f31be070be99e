#include "platform/NativeWindow.h"

#include "platform/Accessibility.h"
#include "platform/Diagnostics.h"
#include "platform/Image.h"
#include "platform/TabOrder.h"
#include "platform/TextCodec.h"
#include "platform/WindowShape.h"

// A fixed-position container that asks for no size of its own: a window keeps the size it is
// given, and children reaching past its edge are cut there, as child windows are.
struct QarvelleClipFixed {
    GtkFixed parent;
};
struct QarvelleClipFixedClass {
    GtkFixedClass parent_class;
};
G_DEFINE_TYPE(QarvelleClipFixed, qarvelle_clip_fixed, GTK_TYPE_FIXED)

static void qarvelle_clip_fixed_preferred(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = *natural = 0;
}
// Tab goes round the children in their order; arrows and the rest as GTK moves them.
static gboolean qarvelle_clip_fixed_focus(GtkWidget* widget, GtkDirectionType direction) {
    if (direction == GTK_DIR_TAB_FORWARD || direction == GTK_DIR_TAB_BACKWARD)
        return platform::FocusChildrenInOrder(GTK_CONTAINER(widget), direction);
    return GTK_WIDGET_CLASS(qarvelle_clip_fixed_parent_class)->focus(widget, direction);
}
static void qarvelle_clip_fixed_class_init(QarvelleClipFixedClass* klass) {
    GTK_WIDGET_CLASS(klass)->get_preferred_width = qarvelle_clip_fixed_preferred;
    GTK_WIDGET_CLASS(klass)->get_preferred_height = qarvelle_clip_fixed_preferred;
    GTK_WIDGET_CLASS(klass)->focus = qarvelle_clip_fixed_focus;
}
static void qarvelle_clip_fixed_init(QarvelleClipFixed*) {}

namespace platform {

NativeWindow::NativeWindow(CWnd& owner, const std::u16string& title, uint32_t style,
                           const RECT& rect)
    : m_owner(owner), m_window(accessibility::NewWindow()) {
    GtkWindow* window = GTK_WINDOW(m_window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window))) {
        gtk_widget_set_visual(m_window, rgba);
    }
    gtk_widget_set_app_paintable(m_window, TRUE);
    gtk_window_set_title(window, WideToUtf8(title).c_str());
    gtk_window_set_decorated(window, (style & WS_CAPTION) == WS_CAPTION);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_default_size(window, rect.Width(), rect.Height());
    gtk_widget_set_size_request(m_window, rect.Width(), rect.Height());
    gtk_window_move(window, rect.left, rect.top);
    m_children = GTK_WIDGET(g_object_new(qarvelle_clip_fixed_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(m_window), m_children);
    gtk_widget_show(m_children);
    gtk_widget_add_events(m_window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_POINTER_MOTION_MASK | GDK_STRUCTURE_MASK);
    ConnectSignals();
}

NativeWindow::~NativeWindow() {
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(m_window), this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
    if (m_shapeIdle) g_source_remove(m_shapeIdle);
}

void NativeWindow::ConnectSignals() {
    g_signal_connect(m_window, "draw", G_CALLBACK(Draw), this);
    g_signal_connect(m_window, "realize", G_CALLBACK(Realized), this);
    g_signal_connect(m_window, "map", G_CALLBACK(Mapping), this);
    g_signal_connect(m_window, "button-press-event", G_CALLBACK(Press), this);
    g_signal_connect(m_window, "motion-notify-event", G_CALLBACK(Motion), this);
    g_signal_connect(m_window, "button-release-event", G_CALLBACK(Release), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(Configure), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(Mapped), this);
    g_signal_connect(m_window, "show", G_CALLBACK(Shown), this);
    g_signal_connect(m_window, "hide", G_CALLBACK(Hidden), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(Delete), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(State), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(KeyPress), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(ScaleChanged), this);
    g_signal_connect(gtk_widget_get_screen(m_window), "composited-changed",
                     G_CALLBACK(CompositedChanged), this);
}

void NativeWindow::SetIcon(const Image& icon) {
    const auto pixbuf = GObjectPtr<GdkPixbuf>::Adopt(
        gdk_pixbuf_get_from_surface(icon.Surface(), 0, 0, icon.GetWidth(), icon.GetHeight()));
    if (pixbuf) gtk_window_set_icon(GTK_WINDOW(m_window), pixbuf.get());
}

// --- layered content ---

void NativeWindow::SetLayeredImage(const Image& image) {
    m_layeredImage = image.Share();
    m_layeredSize = {image.GetWidth(), image.GetHeight()};
    m_layeredShape.reset();
    m_layeredOnServer.reset();
    if (gtk_widget_get_realized(m_window)) LayeredContent();  // the background follows at once
    m_layeredShown = true;
}

void NativeWindow::SetColorKey(bool keyed, COLORREF key) {
    m_colorKeyed = keyed;
    m_colorKey = key;
    m_layeredShown = true;
    ApplyShape();
    ScheduleShape();
}

void NativeWindow::Reshape() {
    m_shape.reset();
    ApplyShape();
}

// --- painting ---

gboolean NativeWindow::Draw(GtkWidget*, cairo_t* cr, NativeWindow* self) {
    RunFromCallback("CWnd::OnPaint", [&] { self->Paint(cr); });
    return FALSE;  // the children draw next
}

void NativeWindow::Paint(cairo_t* cr) {
    const bool layered = m_owner.GetExStyle() & WS_EX_LAYERED;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (layered && m_layeredImage) {
        // Without content (its pixels could not be decoded again) the window shows nothing.
        if (cairo_surface_t* content = LayeredContent())
            cairo_set_source_surface(cr, content, 0, 0);
        else
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    if (layered && !m_layeredShown) {  // layered without content: nothing shows
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    PaintBackground(cr);
    cairo_restore(cr);
    CDC paint(cr);
    m_owner.OnPaint(paint);
    if (m_colorKeyed) ScheduleShape();
}

// Painted from the X server's copy, a paint is a copy within the server rather than an upload of
// the picture, and the program keeps no second copy of it for a display without a compositor.
cairo_surface_t* NativeWindow::LayeredContent() {
    if (m_layeredOnServer) return m_layeredOnServer.get();
    cairo_surface_t* pixels = m_layeredImage->Surface();
    GdkWindow* window = gtk_widget_get_window(m_window);
    if (!window || !pixels) return pixels;
    // Of the window's own depth: a display without a 32-bit visual gives the window 24 bits, and
    // X takes only a background of the window's depth.
    const bool withAlpha = gdk_visual_get_depth(gdk_window_get_visual(window)) == 32;
    m_layeredOnServer.reset(gdk_window_create_similar_surface(
        window, withAlpha ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR, m_layeredSize.first,
        m_layeredSize.second));
    {
        const CairoContextPtr cr(cairo_create(m_layeredOnServer.get()));
        if (IsComposited(m_window)) {
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr.get(), pixels, 0, 0);
            cairo_paint(cr.get());
        } else {
            PaintOpaque(cr.get(), pixels);
        }
    }
    LayeredShape(gtk_widget_get_scale_factor(m_window));  // worked out while the pixels are here
    m_layeredImage->ReleasePixels();
    // The art shows the moment the window maps, rather than at its first paint.
    UseAsBackground(window, m_layeredOnServer.get());
    return m_layeredOnServer.get();
}

// OnCtlColor's brush; the key colour vanishes; without a brush, the desktop's background.
void NativeWindow::PaintBackground(cairo_t* cr) {
    CDC dc(cr);
    HBRUSH brush = m_owner.OnCtlColor(&dc, &m_owner, CTLCOLOR_DLG);
    if (brush && m_colorKeyed && brush->m_color == m_colorKey) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
    } else if (brush) {
        SetSourceColor(cr, brush->m_color);
        cairo_paint(cr);
    } else {
        GtkAllocation a;
        gtk_widget_get_allocation(m_window, &a);
        gtk_render_background(gtk_widget_get_style_context(m_window), cr, 0, 0, a.width, a.height);
    }
}

// --- shapes ---

// The layered content's alpha as a region at `scale`, worked out once for each scale.
const cairo_region_t* NativeWindow::LayeredShape(int scale) const {
    if (!m_layeredShape || m_layeredShapeScale != scale) {
        // Pixels decoded again can fail (memory): then nothing takes clicks until they come.
        cairo_surface_t* pixels = m_layeredImage->Surface();
        if (!pixels) return nullptr;
        m_layeredShape = AlphaRegionAt(pixels, scale);
        m_layeredShapeScale = scale;
    }
    return m_layeredShape.get();
}

void NativeWindow::ScheduleShape() {
    if (m_shapeIdle) return;
    m_shapeIdle = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<NativeWindow*>(data);
            self->m_shapeIdle = 0;
            self->ApplyShape();
            return G_SOURCE_REMOVE;
        },
        this);
}

// A colour-keyed window shows, and takes clicks on, its visible children only (the key colour
// is all of its own surface); an alpha-layered one its pixels with alpha.
CairoRegionPtr NativeWindow::WantedShape() const {
    const bool layered = m_owner.GetExStyle() & WS_EX_LAYERED;
    if (!layered) return nullptr;
    const int scale = gtk_widget_get_scale_factor(m_window);
    if (m_layeredImage) {
        const cairo_region_t* shape = LayeredShape(scale);
        return CairoRegionPtr(shape ? cairo_region_copy(shape) : cairo_region_create());
    }
    if (!m_colorKeyed) return CairoRegionPtr(cairo_region_create());
    return VisibleChildrenRegion(m_children, scale);
}

void NativeWindow::ApplyShape() {
    if (!gtk_widget_get_window(m_window)) return;
    CairoRegionPtr wanted = WantedShape();
    const bool same = (!wanted && !m_shape) ||
                      (wanted && m_shape && cairo_region_equal(wanted.get(), m_shape.get()));
    if (same) return;
    m_shape = std::move(wanted);
    PushShape();
}

void NativeWindow::PushShape() {
    SetDeviceShapes(m_window, m_shape.get(), IsComposited(m_window) ? nullptr : m_shape.get());
}

void NativeWindow::ChildChanged(GtkWidget* child) {
    if (GtkWidget* parent = gtk_widget_get_parent(child)) accessibility::FitClickableAreas(parent);
    CWnd* top = CWnd::FromHandle(reinterpret_cast<HWND>(gtk_widget_get_toplevel(child)));
    NativeWindow* native = top ? top->Native() : nullptr;
    if (native && native->m_colorKeyed) native->ScheduleShape();
}

void NativeWindow::CompositedChanged(GdkScreen*, NativeWindow* self) {
    self->m_layeredOnServer.reset();
    self->Reshape();
    gtk_widget_queue_draw(self->m_window);
}

// The desktop's scale changed under a running program: the shapes follow the new device pixels.
void NativeWindow::ScaleChanged(GtkWidget*, GParamSpec*, NativeWindow* self) {
    self->m_layeredOnServer.reset();
    self->Reshape();
}

void NativeWindow::Realized(GtkWidget*, NativeWindow* self) {
    self->ApplyShape();
    self->m_layeredOnServer.reset();  // a new X window: a copy, and a background, of its own
    if (self->m_layeredImage) self->LayeredContent();
}

// GTK clears a window's input region once "realize" has run, knowing nothing of regions set in
// device pixels: given again before the window shows.
void NativeWindow::Mapping(GtkWidget*, NativeWindow* self) {
    if (self->m_shape) self->PushShape();
}

// --- hit testing and dragging ---

gboolean NativeWindow::Press(GtkWidget*, GdkEventButton* event, NativeWindow* self) {
    if (!gtk_widget_is_sensitive(self->m_window)) return TRUE;  // disabled: no hit test
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    if (self->IsRepeatedPress(*event)) return TRUE;
    const unsigned code = RunFromCallback("CWnd::OnNcHitTest", HTNOWHERE, [&] {
        return self->m_owner.OnNcHitTest(
            {static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
    });
    if (code != HTCAPTION) return FALSE;
    self->BeginDrag(event);
    return TRUE;
}

// X may deliver one press twice (core and extension events of the same device): the same time
// and place is the same press.
bool NativeWindow::IsRepeatedPress(const GdkEventButton& event) {
    if (event.time == m_lastPressTime && event.x_root == m_lastPressX &&
        event.y_root == m_lastPressY) {
        return true;
    }
    m_lastPressTime = event.time;
    m_lastPressX = event.x_root;
    m_lastPressY = event.y_root;
    return false;
}

void NativeWindow::BeginDrag(GdkEventButton* event) {
    m_dragging = true;
    m_dragStartX = static_cast<int>(event->x_root);
    m_dragStartY = static_cast<int>(event->y_root);
    gtk_window_get_position(GTK_WINDOW(m_window), &m_windowStartX, &m_windowStartY);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
    gdk_seat_grab(seat, gtk_widget_get_window(m_window), GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE,
                  nullptr, reinterpret_cast<GdkEvent*>(event), nullptr, nullptr);
}

// The pointer over the window is hit-tested on every move, not only on a press: the window
// learns that the player is over it before the desktop moves it (Super and a drag, say).
gboolean NativeWindow::Motion(GtkWidget*, GdkEventMotion* event, NativeWindow* self) {
    if (!self->m_dragging) {
        if (gtk_widget_is_sensitive(self->m_window)) {
            RunFromCallback("CWnd::OnNcHitTest", HTNOWHERE, [&] {
                return self->m_owner.OnNcHitTest(
                    {static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
            });
        }
        return FALSE;
    }
    gtk_window_move(GTK_WINDOW(self->m_window),
                    self->m_windowStartX + static_cast<int>(event->x_root) - self->m_dragStartX,
                    self->m_windowStartY + static_cast<int>(event->y_root) - self->m_dragStartY);
    return TRUE;
}

gboolean NativeWindow::Release(GtkWidget*, GdkEventButton* event, NativeWindow* self) {
    if (!self->m_dragging || event->button != 1) return FALSE;
    self->m_dragging = false;
    gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(self->m_window)));
    return TRUE;
}

// --- notifications ---

gboolean NativeWindow::Configure(GtkWidget*, GdkEventConfigure* event, NativeWindow* self) {
    if (event->x != self->m_lastX || event->y != self->m_lastY) {
        self->m_lastX = event->x;
        self->m_lastY = event->y;
        RunFromCallback("CWnd::OnMove", [&] { self->m_owner.OnMove(event->x, event->y); });
    }
    return FALSE;
}

// Owned windows name their owner as their transient parent when they are realized. One shown
// before its owner named a window the window manager did not manage yet; a manager that finds
// no such window (openbox) takes the owned window as unrelated, may stack the arriving owner
// over it and raises the owner over it on every click, and never looks again. Once the owner is
// on the screen, the owned windows name it anew, so that the manager keeps them above it from
// then on, and those showing go back above it now.
gboolean NativeWindow::Mapped(GtkWidget*, GdkEvent*, NativeWindow* self) {
    self->KeepOwnedWindowsAbove();
    return FALSE;
}

void NativeWindow::KeepOwnedWindowsAbove() {
    GdkWindow* mine = gtk_widget_get_window(m_window);
    if (!mine) return;
    for (CWnd* owned : m_owner.GetOwnedWindows()) {
        auto* widget = reinterpret_cast<GtkWidget*>(owned->GetSafeHwnd());
        if (!widget || !gtk_widget_get_realized(widget)) continue;
        GdkWindow* theirs = gtk_widget_get_window(widget);
        gdk_window_set_transient_for(theirs, mine);
        if (gtk_widget_get_mapped(widget)) gdk_window_restack(theirs, mine, TRUE);
    }
}

void NativeWindow::Shown(GtkWidget*, NativeWindow* self) {
    RunFromCallback("CWnd::OnShowWindow", [&] { self->m_owner.OnShowWindow(true, 0); });
}

void NativeWindow::Hidden(GtkWidget*, NativeWindow* self) {
    RunFromCallback("CWnd::OnShowWindow", [&] { self->m_owner.OnShowWindow(false, 0); });
}

gboolean NativeWindow::Delete(GtkWidget*, GdkEvent*, NativeWindow* self) {
    // A disabled window (a modal run's owner) is not closed behind the box that runs.
    if (!gtk_widget_is_sensitive(self->m_window)) return TRUE;
    RunFromCallback("CWnd::OnClose", [&] { self->m_owner.OnClose(); });
    return TRUE;  // the program decides
}

gboolean NativeWindow::State(GtkWidget*, GdkEventWindowState* event, NativeWindow* self) {
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
    self->m_iconic = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    for (CWnd* owned : self->m_owner.GetOwnedWindows()) {
        NativeWindow* native = owned->GetSafeHwnd() ? owned->Native() : nullptr;
        if (!native) continue;
        if (self->m_iconic) {
            native->HideWithOwner();
        } else if (owned->GetStyle() & WS_VISIBLE) {
            native->ShowWithOwner();
        }
    }
    return FALSE;
}

void NativeWindow::HideWithOwner() {
    POINT at;
    gtk_window_get_position(GTK_WINDOW(m_window), &at.x, &at.y);
    m_hiddenWithOwnerAt = at;
    gtk_widget_hide(m_window);
}

// Back where it was: a window manager would otherwise place it anew.
void NativeWindow::ShowWithOwner() {
    if (m_hiddenWithOwnerAt) {
        gtk_window_move(GTK_WINDOW(m_window), m_hiddenWithOwnerAt->x, m_hiddenWithOwnerAt->y);
    }
    m_hiddenWithOwnerAt.reset();
    gtk_widget_show(m_window);
}

// Enter and Esc are the dialog's OK and Cancel, unless a child that takes keys (the browser,
// with its forms) has the focus.
gboolean NativeWindow::KeyPress(GtkWidget*, GdkEventKey* event, NativeWindow* self) {
    if (!gtk_widget_is_sensitive(self->m_window)) return TRUE;  // disabled: no keys at all
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(self->m_window));
    if (focus && focus != self->m_window && gtk_widget_has_focus(focus)) return FALSE;
    unsigned command = 0;
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) command = IDOK;
    if (event->keyval == GDK_KEY_Escape) command = IDCANCEL;
    if (!command) return FALSE;
    return RunFromCallback("CWnd::OnCommand", true,
                           [&] { return self->m_owner.OnCommand(command); });
}

}  // namespace platform
