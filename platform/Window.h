#pragma once
// Windows: top-level windows and child windows at pixel positions inside them, with the
// handlers a program overrides, hit testing and dragging, owned windows, and layered windows
// (per-pixel alpha or a colour key). GUI thread only. A CWnd owns the window it created and
// destroys it with itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Com.h"

// The toolkit's types, opaque here: the program sees none of their headers.
typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;

namespace platform {

using HWND = struct HWND__*;  // behind it: the window's GtkWidget
using COLORREF = uint32_t;    // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return r | (g << 8) | (b << 16);
}

struct POINT {
    int x = 0;
    int y = 0;
};
struct SIZE {
    int cx = 0;
    int cy = 0;
};
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
constexpr uint32_t WS_EX_LAYERED = 0x00080000;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

constexpr unsigned SWP_NOSIZE = 0x0001;
constexpr unsigned SWP_NOMOVE = 0x0002;
constexpr unsigned SWP_NOZORDER = 0x0004;

// Hit-test codes, with their Windows values.
constexpr unsigned HTNOWHERE = 0;
constexpr unsigned HTCLIENT = 1;
constexpr unsigned HTCAPTION = 2;

constexpr unsigned CTLCOLOR_BTN = 3;
constexpr unsigned CTLCOLOR_DLG = 4;
constexpr unsigned CTLCOLOR_STATIC = 6;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// A solid brush: what OnCtlColor returns to paint a background.
class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) : m_color(color), m_created(true) {}
    bool CreateSolidBrush(COLORREF color) {
        m_color = color;
        m_created = true;
        return true;
    }
    void DeleteObject() { m_created = false; }
    bool IsCreated() const { return m_created; }
    COLORREF m_color = 0;

private:
    bool m_created = false;
};
using HBRUSH = CBrush*;

class Image;
using HICON = const Image*;  // an icon is an image held by whoever loaded it
class CFont;

// DrawText formats.
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_VCENTER = 0x0004;
constexpr unsigned DT_WORDBREAK = 0x0010;
constexpr unsigned DT_SINGLELINE = 0x0020;

// Drawing on a window: what a paint handler and OnCtlColor are given.
class CDC {
public:
    explicit CDC(cairo_t* cr) : m_cr(cr) {}
    void FillSolidRect(const RECT& rect, COLORREF color);
    // Draws the source rectangle of `image` at (x, y), unscaled.
    void DrawImage(const Image& image, int x, int y, const RECT& source);
    void DrawIcon(int x, int y, HICON icon);
    COLORREF SetTextColor(COLORREF color);
    int SetBkMode(int mode);
    // The font DrawText uses (the desktop's 9-point sans without one); returns the previous.
    const CFont* SelectObject(const CFont* font);
    // Draws `text` in the text colour inside `rect`: one line cut at the edge (DT_SINGLELINE,
    // centred vertically with DT_VCENTER) or wrapped at words (DT_WORDBREAK). Returns the
    // height of the text drawn.
    int DrawText(const std::u16string& text, const RECT& rect, unsigned format);

    cairo_t* m_cr;
    COLORREF m_textColor = 0;
    int m_bkMode = 2;  // OPAQUE
    const CFont* m_font = nullptr;
};
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Icon metrics: the size icons are drawn at.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);

class NativeWindow;
struct DialogItem;

// A control hosted in a child window: its object, its widget, and how the window hides. A
// control that must stay mapped while hidden hides its own way; the window asks it before
// hiding, showing, moving and measuring. Places are in the parent's client coordinates.
class ControlHosting {
public:
    virtual ~ControlHosting() = default;
    virtual GtkWidget* Widget() const = 0;
    virtual IUnknown* ControlUnknown() = 0;
    // Hides the window its own way; false leaves it to be hidden plainly (unmapped).
    virtual bool Hide() = 0;
    // Undoes Hide, putting the window where it belongs.
    virtual void Show() = 0;
    // Makes `at` where the hidden window belongs; false when it is not hidden that way.
    virtual bool PlaceWhileHidden(POINT at) = 0;
    // Where the hidden window belongs; nothing when it is not hidden that way.
    virtual std::optional<POINT> PlaceOfHidden() const = 0;
    bool IsHidden() const { return PlaceOfHidden().has_value(); }
};

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    static CWnd* FromHandle(HWND hwnd);

    // A top-level window with a client area of the given size, for hosting children. An
    // owned window (owner given) has no taskbar button and is hidden while its owner is
    // minimised.
    bool CreateEx(uint32_t exStyle, const std::u16string& title, uint32_t style, const RECT& rect,
                  CWnd* owner);
    bool CreateTopLevel(const std::u16string& title, int width, int height);

    // Creates the control of class `clsid` as a child of `parent` at `rect`, hosted by the
    // control host (HostControl).
    bool CreateControl(const CLSID& clsid, const std::u16string& windowName, uint32_t style,
                       const RECT& rect, CWnd* parent, unsigned id);

    // Creates a child window of a template item's class ("button", "static", or a control's
    // CLSID) inside `parent`.
    virtual bool CreateFromTemplateItem(const DialogItem& item, CWnd* parent);

    virtual void DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    unsigned GetDlgCtrlID() const { return m_nID; }
    CWnd* GetParent() const { return m_pParent; }
    CWnd* GetOwner() const { return m_pOwner; }

    bool ShowWindow(int nCmdShow);
    bool IsWindowVisible() const;
    bool IsIconic() const;
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    void MoveWindow(const RECT& rect, bool repaint = true) {
        MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), repaint);
    }
    // Moves and sizes unless SWP_NOMOVE / SWP_NOSIZE; a null insert-after raises the window
    // above its siblings (children) or to the top (top-level windows).
    bool SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, unsigned flags);
    // Centres on the owner, or on the work area of its monitor (MONITOR_DEFAULTTOPRIMARY) for a
    // window without one; then moves it as little as needed to bring its top-left part into the
    // work area of the monitor it is centred on.
    void CenterWindow(CWnd* alternateOwner = nullptr);
    RECT GetWindowRect() const;  // screen pixels
    RECT GetClientRect() const;  // client pixels: (0, 0) and the size
    uint32_t GetStyle() const { return m_dwStyle; }
    uint32_t GetExStyle() const { return m_dwExStyle; }
    bool ModifyStyle(uint32_t remove, uint32_t add, unsigned flags = 0);
    bool ModifyStyleEx(uint32_t remove, uint32_t add, unsigned flags = 0);
    // A top-level window's title; a child's name for assistive technology (a screen reader
    // reads an image button by it).
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const { return m_text; }
    // What assistive technology takes a child window for, and a text it reads after the name.
    enum class AccessibleRole { PushButton, Label, Status, Alert };
    void SetAccessibleRole(AccessibleRole role);
    void SetAccessibleDescription(const std::u16string& description);
    void SetIcon(HICON icon, bool big);
    void Invalidate();
    // Gives this window the keyboard and brings its top-level window forward (unless that is
    // minimised).
    void SetFocus();
    // A disabled window takes no pointer or key input, and neither do its children. Returns
    // whether the window was disabled before.
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const;

    // The hosted control's IUnknown; null when this window hosts no control.
    IUnknown* GetControlUnknown() const;

    // The layer's own: a top-level window's GTK side (null for children), and the windows it
    // owns.
    NativeWindow* Native() const { return m_native.get(); }
    const std::vector<CWnd*>& GetOwnedWindows() const { return m_owned; }

    // --- handlers; the defaults do what a plain window does ---
    virtual unsigned OnNcHitTest(POINT screenPoint);  // HTCLIENT inside, HTNOWHERE outside
    virtual void OnMove(int x, int y);
    virtual void OnShowWindow(bool bShow, unsigned nStatus);
    virtual void OnClose();  // destroys the window
    virtual void OnPaint(CDC& dc);
    virtual HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, unsigned nCtlColor);  // null: the default
    // A command from a child (a button click, or Enter and Esc as IDOK and IDCANCEL). Returns
    // whether it was handled.
    virtual bool OnCommand(unsigned id);

    HWND m_hWnd = nullptr;

protected:
    // Where children of this window are placed (a fixed-position container).
    GtkWidget* ChildContainer() const;
    // Makes this window a child of `parent` from a widget made for it.
    void AttachChild(GtkWidget* widget, CWnd* parent, const RECT& rect, unsigned id, uint32_t style,
                     uint32_t exStyle);

    uint32_t m_dwStyle = 0;
    uint32_t m_dwExStyle = 0;
    unsigned m_nID = 0;
    std::u16string m_text;

private:
    CWnd* m_pParent = nullptr;
    CWnd* m_pOwner = nullptr;
    std::vector<CWnd*> m_owned;
    std::unique_ptr<NativeWindow> m_native;
    std::unique_ptr<ControlHosting> m_control;  // when this window hosts a control
};

// The application object: one per program, made before anything else runs. Its main window is
// the owner of dialogs run without a parent. GUI thread.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    CWnd* m_pMainWnd = nullptr;
};
CWinApp* AfxGetApp();
// The application's m_pMainWnd; null without an application.
CWnd* AfxGetMainWnd();

// Whether the window behind the handle still exists.
bool IsWindow(HWND hwnd);
uint32_t GetWindowLongW(HWND hwnd, int index);
uint32_t SetWindowLongW(HWND hwnd, int index, uint32_t value);

// Monitors. Places and sizes are in the desktop's logical pixels, as window positions are.
using HMONITOR = struct HMONITOR__*;
constexpr unsigned MONITOR_DEFAULTTONULL = 0;
constexpr unsigned MONITOR_DEFAULTTOPRIMARY = 1;
constexpr unsigned MONITOR_DEFAULTTONEAREST = 2;
constexpr unsigned MONITORINFOF_PRIMARY = 1;
struct MONITORINFO {
    unsigned cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;  // the whole monitor
    RECT rcWork;     // what panels and docks leave of it
    unsigned dwFlags = 0;
};
// The monitor holding `point`; else, by `flags`, none, the primary or the nearest one. Where the
// display names no primary monitor, the one under the pointer stands in for it.
HMONITOR MonitorFromPoint(POINT point, unsigned flags);
// The monitor a window lies most on; else, by `flags`, as MonitorFromPoint. A top-level window
// not yet mapped lies on none: until the window manager has it, its place is only a request.
HMONITOR MonitorFromWindow(HWND hwnd, unsigned flags);
// False when the monitor is gone (the layout changed since the handle was given).
bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
// Where the pointer is on the screen.
bool GetCursorPos(POINT* point);

// Layered windows. Whether this display can show them: always on X11 (by alpha where a
// compositor runs, by window shapes where none does); never without a display.
bool DisplaySupportsLayeredWindows();
// The window's content becomes `image` at its own size, placed at `position` (screen): pixels
// with alpha 0 are invisible and let clicks through; partly transparent ones blend with what
// lies beneath where a compositor runs. The window must have WS_EX_LAYERED.
bool UpdateLayeredWindow(HWND hwnd, const Image& image, POINT position);
// The window's pixels of exactly `key` become invisible and let clicks through.
constexpr unsigned LWA_COLORKEY = 0x1;
constexpr unsigned LWA_ALPHA = 0x2;
bool SetLayeredWindowAttributes(HWND hwnd, COLORREF key, uint8_t alpha, unsigned flags);

}  // namespace platform
