#include "platform/Window.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/Control.h"
#include "platform/Diagnostics.h"
#include "platform/Dialog.h"
#include "platform/GLibHandles.h"
#include "platform/Image.h"
#include "platform/NativeWindow.h"
#include "platform/TextCodec.h"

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
        if (!(flags & SWP_NOSIZE)) {
            gtk_widget_set_size_request(widget, cx, cy);
            gtk_window_resize(GTK_WINDOW(widget), cx, cy);
        }
        if (!(flags & SWP_NOMOVE)) gtk_window_move(GTK_WINDOW(widget), x, y);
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
    RECT area;
    CWnd* center = alternateOwner ? alternateOwner : m_pOwner;
    if (center && center->m_hWnd) {
        area = center->GetWindowRect();
    } else {
        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        GdkRectangle geometry{0, 0, 0, 0};
        if (monitor) gdk_monitor_get_geometry(monitor, &geometry);
        area = {geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height};
    }
    const int x = area.left + (area.Width() - mine.Width()) / 2;
    const int y = area.top + (area.Height() - mine.Height()) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

RECT CWnd::GetWindowRect() const {
    GtkWidget* widget = Widget(m_hWnd);
    RECT rect;
    if (!widget) return rect;
    if (GTK_IS_WINDOW(widget)) {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        gtk_widget_get_size_request(widget, &w, &h);
        if (w <= 0 || h <= 0) gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
        return {x, y, x + w, y + h};
    }
    int w = 0, h = 0;
    gtk_widget_get_size_request(widget, &w, &h);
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

RECT CWnd::GetClientRect() const {
    const RECT window = GetWindowRect();
    return {0, 0, window.Width(), window.Height()};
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
    }
    Invalidate();
}

void CWnd::SetIcon(HICON icon, bool) {
    GtkWidget* widget = Widget(m_hWnd);
    if (!m_native || !widget || !icon || !icon->Ok()) return;
    m_native->SetIcon(*icon);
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
CWnd* g_mainWindow = nullptr;
}

void AfxSetMainWnd(CWnd* window) {
    g_mainWindow = window;
}
CWnd* AfxGetMainWnd() {
    return g_mainWindow;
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

bool DisplaySupportsLayeredWindows() {
    return gdk_display_get_default() != nullptr;
}

bool UpdateLayeredWindow(HWND hwnd, const Image& image, POINT position) {
    AssertGuiThread("UpdateLayeredWindow");
    CWnd* wnd = CWnd::FromHandle(hwnd);
    NativeWindow* native = wnd ? wnd->Native() : nullptr;
    if (!native || !image.Ok() || !(wnd->GetExStyle() & WS_EX_LAYERED)) return false;
    native->SetLayeredImage(image);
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
