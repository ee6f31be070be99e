#include "platform/Window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/Accessibility.h"
#include "platform/Control.h"
#include "platform/Diagnostics.h"
#include "platform/Dialog.h"
#include "platform/GLibHandles.h"
#include "platform/Image.h"
#include "platform/NativeWindow.h"
#include "platform/TextCodec.h"

// Last: Xlib's macros (None, Status, ...) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace platform {
namespace {

constexpr char kWindowKey[] = "qarvelle-cwnd";

// A widget destroyed with its parent leaves its CWnd without a window.
void ForgetDestroyedWidget(GtkWidget* widget, gpointer) {
    auto* wnd = static_cast<CWnd*>(g_object_get_data(G_OBJECT(widget), kWindowKey));
    if (wnd && wnd->m_hWnd == reinterpret_cast<HWND>(widget)) wnd->m_hWnd = nullptr;
    g_object_set_data(G_OBJECT(widget), kWindowKey, nullptr);
}

GtkWidget* Widget(HWND hwnd) {
    return reinterpret_cast<GtkWidget*>(hwnd);
}
HWND Handle(GtkWidget* widget) {
    return reinterpret_cast<HWND>(widget);
}

// Where a child sits in its fixed container (the container's coordinates).
POINT ChildPosition(GtkWidget* child) {
    GtkWidget* parent = gtk_widget_get_parent(child);
    POINT at;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_INT);
    gtk_container_child_get_property(GTK_CONTAINER(parent), child, "x", &value);
    at.x = g_value_get_int(&value);
    gtk_container_child_get_property(GTK_CONTAINER(parent), child, "y", &value);
    at.y = g_value_get_int(&value);
    g_value_unset(&value);
    return at;
}

constexpr char kPlaceKey[] = "qarvelle-place-asked";
constexpr char kMapReportedKey[] = "qarvelle-map-reported";
constexpr char kMoveAskedKey[] = "qarvelle-move-asked";

void ForgetPlace(GtkWidget* window);

// Once the window shows with the size it was given, asks again for the place it was given with
// it, if the window manager put it elsewhere.
gboolean AskForPlaceAgain(GtkWidget* window, GdkEvent* event, gpointer) {
    RunFromCallback("CWnd::SetWindowPos", [&] {
        GdkWindow* gdkWindow = gtk_widget_get_window(window);
        const auto* place = static_cast<POINT*>(g_object_get_data(G_OBJECT(window), kPlaceKey));
        if (!gdkWindow || !place ||
            (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_WITHDRAWN)) {
            return;
        }
        int width = 0, height = 0;
        gtk_widget_get_size_request(window, &width, &height);
        const bool sized =
            event->type == GDK_CONFIGURE
                ? event->configure.width == width && event->configure.height == height
                : gdk_window_get_width(gdkWindow) == width &&
                      gdk_window_get_height(gdkWindow) == height;
        if (!sized) return;
        const POINT at = *place;
        ForgetPlace(window);
        gdk_window_move(gdkWindow, at.x, at.y);  // GTK would not send its last request again
    });
    return FALSE;
}

// What the X server has reported of a top-level window: whether it is mapped (GTK and GDK take
// a window shown as mapped at once; until the server's word the server, or a window manager
// placing it, may still answer with an earlier place), and whether a move the program asked of
// it on the screen has been answered by a move notice yet. "event" comes before the event's own
// signal, so handlers of that signal (OnMove) already see the window as the notice has it.
gboolean NoteServerReport(GtkWidget* window, GdkEvent* event, gpointer) {
    if (event->type == GDK_MAP || event->type == GDK_UNMAP) {
        g_object_set_data(G_OBJECT(window), kMapReportedKey,
                          GINT_TO_POINTER(event->type == GDK_MAP));
    }
    if (event->type == GDK_CONFIGURE) g_object_set_data(G_OBJECT(window), kMoveAskedKey, nullptr);
    return FALSE;
}

// Hidden, a window is off the screen at once, whatever the server has still to report.
void NoteUnmapped(GtkWidget* window, gpointer) {
    g_object_set_data(G_OBJECT(window), kMapReportedKey, nullptr);
    g_object_set_data(G_OBJECT(window), kMoveAskedKey, nullptr);
}

bool OnScreen(GtkWidget* window) {
    return gtk_widget_get_mapped(window) && g_object_get_data(G_OBJECT(window), kMapReportedKey);
}

// A move asked of a window on the screen: where it is until the server's move notice says where
// it went.
void NoteMoveAsked(GtkWidget* window, int x, int y) {
    g_object_set_data_full(G_OBJECT(window), kMoveAskedKey, new POINT{x, y},
                           [](gpointer data) { delete static_cast<POINT*>(data); });
}

// Where a window not yet on the screen was last asked to be, if it was asked.
std::optional<POINT> AskedPlaceOffScreen(GtkWidget* window) {
    const auto* place = static_cast<POINT*>(g_object_get_data(G_OBJECT(window), kPlaceKey));
    if (!place || OnScreen(window)) return std::nullopt;
    return *place;
}

void ForgetPlace(GtkWidget* window) {
    if (!g_object_get_data(G_OBJECT(window), kPlaceKey)) return;
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(AskForPlaceAgain),
                                         nullptr);
    g_object_set_data(G_OBJECT(window), kPlaceKey, nullptr);
}

// A window manager places a window as it maps it, and may push one whose program placed it
// partly off the screen wholly onto it (openbox, mutter); openbox does the same to a window that
// grows without moving, and GTK sends a new size apart from the move that came with it. A
// program's move of a window on the screen, with its size, is kept. So a window given a place
// before it is mapped, or with a new size, asks for that place again once it is on the screen
// with that size.
void KeepPlace(GtkWidget* window, int x, int y) {
    auto* place = static_cast<POINT*>(g_object_get_data(G_OBJECT(window), kPlaceKey));
    if (!place) {
        place = new POINT;
        g_object_set_data_full(G_OBJECT(window), kPlaceKey, place,
                               [](gpointer data) { delete static_cast<POINT*>(data); });
        g_signal_connect(window, "map-event", G_CALLBACK(AskForPlaceAgain), nullptr);
        g_signal_connect(window, "configure-event", G_CALLBACK(AskForPlaceAgain), nullptr);
    }
    *place = {x, y};
}

}  // namespace

// --- CWnd ---

CWnd::CWnd() = default;

CWnd::~CWnd() {
    CWnd::DestroyWindow();
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<CWnd*>(g_object_get_data(G_OBJECT(Widget(hwnd)), kWindowKey))
                : nullptr;
}

bool CWnd::CreateEx(uint32_t exStyle, const std::u16string& title, uint32_t style, const RECT& rect,
                    CWnd* owner) {
    AssertGuiThread("CWnd::CreateEx");
    if (m_hWnd) return false;
    m_dwStyle = style;
    m_dwExStyle = exStyle;
    m_text = title;
    m_native = std::make_unique<NativeWindow>(*this, title, style, rect);
    GtkWindow* window = GTK_WINDOW(m_native->Window());
    g_signal_connect(window, "event", G_CALLBACK(NoteServerReport), nullptr);
    g_signal_connect(window, "unmap", G_CALLBACK(NoteUnmapped), nullptr);
    if (owner) {
        CWnd* top = owner;
        while (top->m_pParent)
            top = top->m_pParent;
        m_pOwner = top;
        top->m_owned.push_back(this);
        if (top->m_hWnd) gtk_window_set_transient_for(window, GTK_WINDOW(Widget(top->m_hWnd)));
        gtk_window_set_skip_taskbar_hint(window, !(exStyle & WS_EX_APPWINDOW));
    }
    g_object_set_data(G_OBJECT(window), kWindowKey, this);
    m_hWnd = Handle(m_native->Window());
    return true;
}

bool CWnd::CreateTopLevel(const std::u16string& title, int width, int height) {
    return CreateEx(0, title, WS_POPUP | WS_CAPTION, RECT{0, 0, width, height}, nullptr);
}

void CWnd::AttachChild(GtkWidget* widget, CWnd* parent, const RECT& rect, unsigned id,
                       uint32_t style, uint32_t exStyle) {
    m_pParent = parent;
    m_nID = id;
    m_dwStyle = style;
    m_dwExStyle = exStyle;
    g_object_set_data(G_OBJECT(widget), kWindowKey, this);
    g_signal_connect(widget, "destroy", G_CALLBACK(ForgetDestroyedWidget), nullptr);
    for (const char* change : {"show", "hide"}) {
        g_signal_connect(widget, change,
                         G_CALLBACK(+[](GtkWidget* w, gpointer) { NativeWindow::ChildChanged(w); }),
                         nullptr);
    }
    g_signal_connect(
        widget, "size-allocate",
        G_CALLBACK(+[](GtkWidget* w, GdkRectangle*, gpointer) { NativeWindow::ChildChanged(w); }),
        nullptr);
    gtk_widget_set_no_show_all(widget, TRUE);  // shown only when asked, as WS_VISIBLE says
    gtk_widget_set_size_request(widget, rect.Width(), rect.Height());
    gtk_fixed_put(GTK_FIXED(parent->ChildContainer()), widget, rect.left, rect.top);
    m_hWnd = Handle(widget);
    if (style & WS_VISIBLE) gtk_widget_show(widget);
}

bool CWnd::CreateControl(const CLSID& clsid, const std::u16string& windowName, uint32_t style,
                         const RECT& rect, CWnd* parent, unsigned id) {
    AssertGuiThread("CWnd::CreateControl");
    if (m_hWnd || !parent || !parent->ChildContainer()) return false;
    std::unique_ptr<ControlHosting> control = HostControl(clsid, parent);
    if (!control) return false;
    m_control = std::move(control);
    m_text = windowName;
    AttachChild(m_control->Widget(), parent, rect, id, style, 0);
    return true;
}

bool CWnd::CreateFromTemplateItem(const DialogItem& item, CWnd* parent) {
    AssertGuiThread("CWnd::CreateFromTemplateItem");
    if (const std::optional<CLSID> control = ControlClassNamed(item.windowClass)) {
        return CreateControl(*control, item.text, item.style, item.rect, parent, item.id);
    }
    // Any other class: a plain child area; what it shows is its OnPaint.
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer) -> gboolean {
                         if (CWnd* child = CWnd::FromHandle(Handle(w))) {
                             CDC dc(cr);
                             RunFromCallback("CWnd::OnPaint", [&] { child->OnPaint(dc); });
                         }
                         return FALSE;
                     }),
                     nullptr);
    m_text = item.text;
    AttachChild(area, parent, item.rect, item.id, item.style, item.exStyle);
    return true;
}

void CWnd::DestroyWindow() {
    AssertGuiThread("CWnd::DestroyWindow");
    for (CWnd* owned : std::vector<CWnd*>(m_owned))
        owned->DestroyWindow();  // they go first
    if (m_pOwner) {
        auto& list = m_pOwner->m_owned;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        m_pOwner = nullptr;
    }
    GtkWidget* widget = Widget(m_hWnd);
    m_hWnd = nullptr;
    if (widget) g_object_set_data(G_OBJECT(widget), kWindowKey, nullptr);
    if (m_control) {
        m_control.reset();  // destroys its widget
        widget = nullptr;
    }
    if (m_native) {
        m_native.reset();  // destroys its window
        widget = nullptr;
    }
    if (widget) gtk_widget_destroy(widget);
}

bool CWnd::ShowWindow(int nCmdShow) {
    AssertGuiThread("CWnd::ShowWindow");
    GtkWidget* widget = Widget(m_hWnd);
    if (!widget) return false;
    const bool wasVisible = IsWindowVisible();
    if (nCmdShow == SW_HIDE) {
        m_dwStyle &= ~WS_VISIBLE;
        if (!m_control || !m_control->Hide()) gtk_widget_hide(widget);
        return wasVisible;
    }
    m_dwStyle |= WS_VISIBLE;
    if (m_control) m_control->Show();
    if (GTK_IS_WINDOW(widget) && nCmdShow == SW_MINIMIZE) {
        gtk_widget_show(widget);
        gtk_window_iconify(GTK_WINDOW(widget));
        return wasVisible;
    }
    if (GTK_IS_WINDOW(widget) && (nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL)) {
        gtk_window_deiconify(GTK_WINDOW(widget));
    }
    gtk_widget_show(widget);
    // A window shown goes on the screen now, not when the thread next returns to its loop.
    if (GTK_IS_WINDOW(widget)) gdk_display_flush(gtk_widget_get_display(widget));
    return wasVisible;
}

bool CWnd::IsWindowVisible() const {
    GtkWidget* widget = Widget(m_hWnd);
    return widget && gtk_widget_get_visible(widget) && !(m_control && m_control->IsHidden());
}

bool CWnd::IsIconic() const {
    return m_native && m_native->IsIconic();
}

void CWnd::MoveWindow(int x, int y, int width, int height, bool repaint) {
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER);
    if (repaint) Invalidate();
}

bool CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, unsigned flags) {
    AssertGuiThread("CWnd::SetWindowPos");
    GtkWidget* widget = Widget(m_hWnd);
    if (!widget) return false;
    if (GTK_IS_WINDOW(widget)) {
        int width = 0, height = 0;
        gtk_widget_get_size_request(widget, &width, &height);
        const bool resized = !(flags & SWP_NOSIZE) && (cx != width || cy != height);
        if (!(flags & SWP_NOSIZE)) {
            gtk_widget_set_size_request(widget, cx, cy);
            gtk_window_resize(GTK_WINDOW(widget), cx, cy);
        }
        if (!(flags & SWP_NOMOVE)) {
            gtk_window_move(GTK_WINDOW(widget), x, y);
            const bool onScreen = OnScreen(widget);
            if (resized || !onScreen)
                KeepPlace(widget, x, y);
            else
                ForgetPlace(widget);
            if (onScreen) NoteMoveAsked(widget, x, y);
        }
        if (!(flags & SWP_NOZORDER) && !insertAfter && gtk_widget_get_realized(widget)) {
            gdk_window_raise(gtk_widget_get_window(widget));
        }
        return true;
    }
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent || !GTK_IS_FIXED(parent)) return false;
    if (!(flags & SWP_NOSIZE)) gtk_widget_set_size_request(widget, cx, cy);
    if (!(flags & SWP_NOMOVE) && m_control && m_control->PlaceWhileHidden({x, y})) {
        flags |= SWP_NOMOVE;
    }
    if (!(flags & SWP_NOMOVE)) gtk_fixed_move(GTK_FIXED(parent), widget, x, y);
    if (!(flags & SWP_NOZORDER) && !insertAfter) {
        // Raise among the siblings: a fixed container draws its children in order.
        const POINT at = (flags & SWP_NOMOVE) ? ChildPosition(widget) : POINT{x, y};
        const auto kept = GObjectPtr<GtkWidget>::Ref(widget);  // alive while out of its parent
        gtk_container_remove(GTK_CONTAINER(parent), widget);
        gtk_fixed_put(GTK_FIXED(parent), widget, at.x, at.y);
        if (gtk_widget_get_realized(widget) && gtk_widget_get_has_window(widget)) {
            gdk_window_raise(gtk_widget_get_window(widget));
        }
    }
    return true;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    AssertGuiThread("CWnd::CenterWindow");
    GtkWidget* widget = Widget(m_hWnd);
    if (!widget || !GTK_IS_WINDOW(widget)) return;
    const RECT mine = GetWindowRect();
    CWnd* center = alternateOwner ? alternateOwner : m_pOwner;
    const bool overOwner = center && center->m_hWnd;
    MONITORINFO monitor;
    const bool known =
        GetMonitorInfoW(overOwner ? MonitorFromWindow(center->m_hWnd, MONITOR_DEFAULTTONEAREST)
                                  : MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY),
                        &monitor);
    RECT area = overOwner ? center->GetWindowRect() : monitor.rcWork;
    if (!overOwner && !known) {  // the monitors changed meanwhile: the whole screen
        GdkScreen* screen = gtk_widget_get_screen(widget);
        GdkWindow* root = gdk_screen_get_root_window(screen);
        area = {0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
    }
    int x = area.left + (area.Width() - mine.Width()) / 2;
    int y = area.top + (area.Height() - mine.Height()) / 2;
    if (known) {  // a window larger than the work area shows its top-left part
        const RECT& work = monitor.rcWork;
        x = std::max(std::min(x, work.right - mine.Width()), work.left);
        y = std::max(std::min(y, work.bottom - mine.Height()), work.top);
    }
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

RECT CWnd::GetWindowRect() const {
    GtkWidget* widget = Widget(m_hWnd);
    RECT rect;
    if (!widget) return rect;
    const RECT size = GetClientRect();
    const int w = size.Width(), h = size.Height();
    if (GTK_IS_WINDOW(widget)) {
        // Not yet on the screen, a window is where it was last asked to be. GTK works that out
        // anew at every call, and without a window manager asks the X server for one each time:
        // placing the backdrop asks for its rectangle half a dozen times before it shows.
        if (const std::optional<POINT> asked = AskedPlaceOffScreen(widget))
            return {asked->x, asked->y, asked->x + w, asked->y + h};
        int x = 0, y = 0;
        if (OnScreen(widget) && !gtk_window_get_decorated(GTK_WINDOW(widget))) {
            // Where the program last moved it, until the move notice comes; then where the last
            // notice put it. Asked of the server, a window manager still placing the window may
            // answer with its frame's first place (openbox: the screen's corner).
            if (const auto* moving =
                    static_cast<POINT*>(g_object_get_data(G_OBJECT(widget), kMoveAskedKey))) {
                return {moving->x, moving->y, moving->x + w, moving->y + h};
            }
            gdk_window_get_position(gtk_widget_get_window(widget), &x, &y);
        } else {
            gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        }
        return {x, y, x + w, y + h};
    }
    int x = 0, y = 0;
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    if (CWnd* top = FromHandle(Handle(toplevel))) {
        const RECT outer = top->GetWindowRect();
        const std::optional<POINT> hidden = m_control ? m_control->PlaceOfHidden() : std::nullopt;
        if (hidden && m_pParent) {  // where it belongs, not where it waits
            const RECT parent = m_pParent->GetWindowRect();
            return {parent.left + hidden->x, parent.top + hidden->y, parent.left + hidden->x + w,
                    parent.top + hidden->y + h};
        }
        gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
        x += outer.left;
        y += outer.top;
    }
    return {x, y, x + w, y + h};
}

// The size alone: a top-level window's position may cost round trips to the X server, and
// buttons ask for their client rectangle at every paint.
RECT CWnd::GetClientRect() const {
    GtkWidget* widget = Widget(m_hWnd);
    if (!widget) return RECT{};
    int w = 0, h = 0;
    gtk_widget_get_size_request(widget, &w, &h);
    if (GTK_IS_WINDOW(widget) && (w <= 0 || h <= 0))
        gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    return {0, 0, w, h};
}

bool CWnd::ModifyStyle(uint32_t remove, uint32_t add, unsigned) {
    const uint32_t before = m_dwStyle;
    m_dwStyle = (m_dwStyle & ~remove) | add;
    if (GtkWidget* widget = Widget(m_hWnd); widget && GTK_IS_WINDOW(widget)) {
        gtk_window_set_decorated(GTK_WINDOW(widget), (m_dwStyle & WS_CAPTION) == WS_CAPTION);
    }
    return before != m_dwStyle;
}

bool CWnd::ModifyStyleEx(uint32_t remove, uint32_t add, unsigned) {
    AssertGuiThread("CWnd::ModifyStyleEx");
    const uint32_t before = m_dwExStyle;
    m_dwExStyle = (m_dwExStyle & ~remove) | add;
    if (m_native && (before ^ m_dwExStyle) & WS_EX_LAYERED) {
        m_native->ApplyShape();
        Invalidate();
    }
    return before != m_dwExStyle;
}

void CWnd::SetWindowText(const std::u16string& text) {
    m_text = text;
    if (GtkWidget* widget = Widget(m_hWnd); widget && GTK_IS_WINDOW(widget)) {
        gtk_window_set_title(GTK_WINDOW(widget), WideToUtf8(text).c_str());
    } else if (widget && !m_control) {  // a hosted control names itself
        accessibility::SetName(widget, text);
    }
    Invalidate();
}

void CWnd::SetAccessibleRole(AccessibleRole role) {
    static constexpr AtkRole kRoles[] = {ATK_ROLE_PUSH_BUTTON, ATK_ROLE_LABEL, ATK_ROLE_STATUSBAR,
                                         ATK_ROLE_ALERT};
    if (GtkWidget* widget = Widget(m_hWnd); widget && !m_control)
        accessibility::SetRole(widget, kRoles[static_cast<int>(role)]);
}

void CWnd::SetAccessibleDescription(const std::u16string& description) {
    if (GtkWidget* widget = Widget(m_hWnd); widget && !m_control)
        accessibility::SetDescription(widget, description);
}

void CWnd::SetIcon(HICON icon, bool) {
    GtkWidget* widget = Widget(m_hWnd);
    if (!m_native || !widget || !icon || !icon->Ok()) return;
    m_native->SetIcon(*icon);
}

void CWnd::SetFocus() {
    AssertGuiThread("CWnd::SetFocus");
    GtkWidget* widget = Widget(m_hWnd);
    if (!widget) return;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    gtk_widget_grab_focus(widget);
    CWnd* window = CWnd::FromHandle(Handle(top));
    if (GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) && !(window && window->IsIconic()))
        gtk_window_present(GTK_WINDOW(top));
}

void CWnd::Invalidate() {
    if (GtkWidget* widget = Widget(m_hWnd)) gtk_widget_queue_draw(widget);
}

bool CWnd::EnableWindow(bool enable) {
    AssertGuiThread("CWnd::EnableWindow");
    GtkWidget* widget = Widget(m_hWnd);
    if (!widget) return false;
    const bool wasDisabled = !gtk_widget_get_sensitive(widget);
    gtk_widget_set_sensitive(widget, enable);
    return wasDisabled;
}

bool CWnd::IsWindowEnabled() const {
    GtkWidget* widget = Widget(m_hWnd);
    return widget && gtk_widget_get_sensitive(widget);
}

IUnknown* CWnd::GetControlUnknown() const {
    return m_control ? m_control->ControlUnknown() : nullptr;
}

GtkWidget* CWnd::ChildContainer() const {
    return m_hWnd && m_native ? m_native->Children() : nullptr;
}

unsigned CWnd::OnNcHitTest(POINT point) {
    const RECT rect = GetWindowRect();
    const bool inside = point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
                        point.y < rect.bottom;
    return inside ? HTCLIENT : HTNOWHERE;
}

void CWnd::OnMove(int, int) {}
void CWnd::OnShowWindow(bool, unsigned) {}
void CWnd::OnClose() {
    DestroyWindow();
}
void CWnd::OnPaint(CDC&) {}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, unsigned) {
    return nullptr;
}
bool CWnd::OnCommand(unsigned) {
    return false;
}

// --- free window functions ---

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp() {
    g_app = this;
}
CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}
CWinApp* AfxGetApp() {
    return g_app;
}
CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

bool IsWindow(HWND hwnd) {
    return CWnd::FromHandle(hwnd) != nullptr;
}

uint32_t GetWindowLongW(HWND hwnd, int index) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    if (!wnd) return 0;
    return index == GWL_EXSTYLE ? wnd->GetExStyle() : index == GWL_STYLE ? wnd->GetStyle() : 0;
}

uint32_t SetWindowLongW(HWND hwnd, int index, uint32_t value) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    if (!wnd) return 0;
    const uint32_t previous = GetWindowLongW(hwnd, index);
    if (index == GWL_EXSTYLE) wnd->ModifyStyleEx(~0u, value);
    if (index == GWL_STYLE) wnd->ModifyStyle(~0u, value);
    return previous;
}

// --- monitors ---

namespace {

struct MonitorPlace {
    RECT monitor;
    RECT work;
    bool primary = false;
};

RECT RectOf(const GdkRectangle& r) {
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT Intersection(const RECT& a, const RECT& b) {
    const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return r.left < r.right && r.top < r.bottom ? r : RECT{};
}

long Area(const RECT& r) {
    return static_cast<long>(r.Width()) * r.Height();
}

// How far `p` lies from `r` (0 inside), squared.
long DistanceSquared(const RECT& r, POINT p) {
    const long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

// Device pixels of the X server per logical pixel.
int DisplayScale(GdkDisplay* display) {
    return std::max(1, gdk_window_get_scale_factor(
                           gdk_screen_get_root_window(gdk_display_get_default_screen(display))));
}

// A property of the root window as 32-bit numbers (Xlib hands them over as longs); empty when
// it is missing or of another kind.
std::vector<long> RootCardinals(GdkDisplay* display, const char* name) {
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(
        xdisplay, DefaultRootWindow(xdisplay), gdk_x11_get_xatom_by_name_for_display(display, name),
        0, 4096, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (status != Success || !data || type != XA_CARDINAL || format != 32) return {};
    const long* numbers = reinterpret_cast<const long*>(data);
    return std::vector<long>(numbers, numbers + count);
}

// Rectangles of four numbers each (x, y, width, height; device pixels) in logical pixels.
std::vector<RECT> Rects(const std::vector<long>& numbers, int scale) {
    std::vector<RECT> rects;
    for (size_t i = 0; i + 4 <= numbers.size(); i += 4) {
        const GdkRectangle r{
            static_cast<int>(numbers[i] / scale), static_cast<int>(numbers[i + 1] / scale),
            static_cast<int>(numbers[i + 2] / scale), static_cast<int>(numbers[i + 3] / scale)};
        rects.push_back(RectOf(r));
    }
    return rects;
}

// What the window manager leaves of each monitor: the per-monitor work areas a desktop publishes
// for the current workspace (_GTK_WORKAREAS_Dn), else the EWMH work area over all monitors.
void SetWorkAreas(GdkDisplay* display, std::vector<MonitorPlace>& monitors) {
    const int scale = DisplayScale(display);
    const std::vector<long> current = RootCardinals(display, "_NET_CURRENT_DESKTOP");
    const long desktop = current.empty() ? 0 : current[0];
    char name[64];
    std::snprintf(name, sizeof name, "_GTK_WORKAREAS_D%ld", desktop);
    std::vector<RECT> areas = Rects(RootCardinals(display, name), scale);
    if (areas.empty() &&
        gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                            gdk_atom_intern_static_string("_NET_WORKAREA"))) {
        const std::vector<RECT> all = Rects(RootCardinals(display, "_NET_WORKAREA"), scale);
        if (desktop >= 0 && static_cast<size_t>(desktop) < all.size())
            areas.push_back(all[desktop]);
    }
    for (MonitorPlace& place : monitors) {
        place.work = place.monitor;
        for (const RECT& area : areas) {
            const RECT part = Intersection(place.monitor, area);
            if (Area(part) > 0) {
                place.work = part;
                break;
            }
        }
    }
}

// The X server's monitors (RandR 1.5: outputs, and monitors a user made with xrandr
// --setmonitor). GDK 3 tells monitors apart by their first output, so it merges monitors that
// share one or have none; the server's own list is read here instead. Empty when the server has
// no such list.
std::vector<MonitorPlace> ServerMonitors(GdkDisplay* display) {
    if (!GDK_IS_X11_DISPLAY(display)) return {};
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(xdisplay, &eventBase, &errorBase) ||
        !XRRQueryVersion(xdisplay, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
        return {};
    }
    const Window root = DefaultRootWindow(xdisplay);
    int count = 0;
    gdk_x11_display_error_trap_push(display);
    const std::unique_ptr<XRRMonitorInfo, void (*)(XRRMonitorInfo*)> list(
        XRRGetMonitors(xdisplay, root, True, &count), XRRFreeMonitors);
    // A primary output makes its monitor primary; a monitor of the user's may be named primary
    // itself. GDK takes the first output for primary when none is set: not the same thing.
    const RROutput primaryOutput = XRRGetOutputPrimary(xdisplay, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!list || count <= 0) return {};
    const int scale = DisplayScale(display);
    std::vector<MonitorPlace> monitors;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& info = list.get()[i];
        MonitorPlace place;
        place.monitor =
            RectOf({info.x / scale, info.y / scale, info.width / scale, info.height / scale});
        place.primary = info.primary;
        for (int o = 0; o < info.noutput && primaryOutput != None; ++o)
            place.primary = place.primary || info.outputs[o] == primaryOutput;
        monitors.push_back(place);
    }
    SetWorkAreas(display, monitors);
    return monitors;
}

// GDK's monitors, where the server has no list of its own.
std::vector<MonitorPlace> ToolkitMonitors(GdkDisplay* display) {
    std::vector<MonitorPlace> monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        monitors.push_back({RectOf(geometry), RectOf(work), gdk_monitor_is_primary(monitor) != 0});
    }
    return monitors;
}

// The monitors as they are now; never empty while there is a display (at worst the whole
// screen).
std::vector<MonitorPlace> ReadMonitors(GdkDisplay* display) {
    std::vector<MonitorPlace> monitors = ServerMonitors(display);
    if (monitors.empty()) monitors = ToolkitMonitors(display);
    if (monitors.empty()) {
        GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        const RECT screen{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
        monitors.push_back({screen, screen, false});
    }
    return monitors;
}

// The monitors, read once per turn of the main loop: placing a window asks for them several
// times in a row, each reading is several round trips to the X server, and the program learns of
// no change before the loop runs again.
std::vector<MonitorPlace> CurrentMonitors() {
    static std::optional<std::vector<MonitorPlace>> read;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    if (!read) {
        read = ReadMonitors(display);
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer) -> gboolean {
                read.reset();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
    }
    return *read;
}

HMONITOR HandleOf(size_t index) {
    return reinterpret_cast<HMONITOR>(index + 1);
}

// The monitor under the pointer, or the one nearest to it.
std::optional<size_t> NearestTo(const std::vector<MonitorPlace>& monitors, POINT point) {
    std::optional<size_t> nearest;
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (!nearest || DistanceSquared(monitors[i].monitor, point) <
                            DistanceSquared(monitors[*nearest].monitor, point)) {
            nearest = i;
        }
    }
    return nearest;
}

// The primary monitor; where the display names none, the one under the pointer.
std::optional<size_t> PrimaryOf(const std::vector<MonitorPlace>& monitors) {
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].primary) return i;
    POINT pointer;
    GetCursorPos(&pointer);
    return NearestTo(monitors, pointer);
}

HMONITOR ByFlags(const std::vector<MonitorPlace>& monitors, unsigned flags, POINT near) {
    std::optional<size_t> chosen;
    if (flags == MONITOR_DEFAULTTOPRIMARY) chosen = PrimaryOf(monitors);
    if (flags == MONITOR_DEFAULTTONEAREST) chosen = NearestTo(monitors, near);
    return chosen ? HandleOf(*chosen) : nullptr;
}

}  // namespace

HMONITOR MonitorFromPoint(POINT point, unsigned flags) {
    AssertGuiThread("MonitorFromPoint");
    const std::vector<MonitorPlace> monitors = CurrentMonitors();
    for (size_t i = 0; i < monitors.size(); ++i)
        if (Contains(monitors[i].monitor, point)) return HandleOf(i);
    return ByFlags(monitors, flags, point);
}

HMONITOR MonitorFromWindow(HWND hwnd, unsigned flags) {
    AssertGuiThread("MonitorFromWindow");
    const std::vector<MonitorPlace> monitors = CurrentMonitors();
    const CWnd* wnd = CWnd::FromHandle(hwnd);
    if (!wnd) return ByFlags(monitors, flags, {});
    const RECT rect = wnd->GetWindowRect();
    const POINT middle{rect.left + rect.Width() / 2, rect.top + rect.Height() / 2};
    GtkWidget* toplevel = gtk_widget_get_toplevel(Widget(hwnd));
    if (!gtk_widget_get_mapped(toplevel)) return ByFlags(monitors, flags, middle);
    std::optional<size_t> most;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const long area = Area(Intersection(monitors[i].monitor, rect));
        if (area > 0 && (!most || area > Area(Intersection(monitors[*most].monitor, rect))))
            most = i;
    }
    return most ? HandleOf(*most) : ByFlags(monitors, flags, middle);
}

bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    AssertGuiThread("GetMonitorInfoW");
    const std::vector<MonitorPlace> monitors = CurrentMonitors();
    const size_t index = reinterpret_cast<size_t>(monitor);
    if (!info || index == 0 || index > monitors.size()) return false;
    const MonitorPlace& place = monitors[index - 1];
    info->rcMonitor = place.monitor;
    info->rcWork = place.work;
    info->dwFlags = place.primary ? MONITORINFOF_PRIMARY : 0;
    return true;
}

bool GetCursorPos(POINT* point) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!point || !pointer) return false;
    gdk_device_get_position(pointer, nullptr, &point->x, &point->y);
    return true;
}

bool DisplaySupportsLayeredWindows() {
    return gdk_display_get_default() != nullptr;
}

bool UpdateLayeredWindow(HWND hwnd, const Image& image, POINT position) {
    AssertGuiThread("UpdateLayeredWindow");
    CWnd* wnd = CWnd::FromHandle(hwnd);
    NativeWindow* native = wnd ? wnd->Native() : nullptr;
    if (!native || !image.Ok() || !(wnd->GetExStyle() & WS_EX_LAYERED)) return false;
    native->SetLayeredImage(image);
    image.ReleasePixels();  // the window has its own copy now
    wnd->SetWindowPos(nullptr, position.x, position.y, image.GetWidth(), image.GetHeight(),
                      SWP_NOZORDER);
    native->Reshape();
    wnd->Invalidate();
    return true;
}

bool SetLayeredWindowAttributes(HWND hwnd, COLORREF key, uint8_t, unsigned flags) {
    AssertGuiThread("SetLayeredWindowAttributes");
    CWnd* wnd = CWnd::FromHandle(hwnd);
    NativeWindow* native = wnd ? wnd->Native() : nullptr;
    if (!native || !(wnd->GetExStyle() & WS_EX_LAYERED)) return false;
    native->SetColorKey(flags & LWA_COLORKEY, key);
    wnd->Invalidate();
    return true;
}

}  // namespace platform
