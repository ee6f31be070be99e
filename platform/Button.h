#pragma once
// Push buttons: a click (press and release over the button) reaches the parent window as
// OnCommand with the button's id. An owner-drawn button (BS_OWNERDRAW) paints itself in
// DrawItem; others look like the desktop's buttons. GUI thread only.

#include "platform/MainLoop.h"
#include "platform/Window.h"

namespace platform {

constexpr uint32_t BS_OWNERDRAW = 0x0000000B;
constexpr uint32_t WS_TABSTOP = 0x00010000;  // Tab visits the control; it takes the focus
constexpr unsigned ODS_SELECTED = 0x0001;
constexpr unsigned ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
    // ODS_SELECTED while pressed; ODS_FOCUS while it has the keyboard focus and the window shows
    // where the focus is
    unsigned itemState = 0;
    RECT rcItem;
    CDC* pDC = nullptr;
};

class CButton : public CWnd {
public:
    bool CreateFromTemplateItem(const DialogItem& item, CWnd* parent) override;
    // A button made in code, as a template item with these values would make it.
    bool Create(const std::u16string& text, uint32_t style, const RECT& rect, CWnd* parent,
                unsigned id);

    // Called before the button's window exists, with its style; may change the style.
    virtual void PreSubclassWindow() {}
    // Paints an owner-drawn button.
    virtual void DrawItem(DRAWITEMSTRUCT* pDrawItem);
    // The pointer over the button: it moved, it rested for the tracked hover time, or it left.
    virtual void OnMouseMove(POINT point);
    virtual void OnMouseHover(POINT point);
    virtual void OnMouseLeave();

    // Asks for one OnMouseHover once the pointer has rested over the button for `hoverMs`, and
    // for OnMouseLeave when it leaves. Returns whether tracking is on.
    bool TrackMouseEvent(unsigned hoverMs);

    // The cursor shown over the button (a GDK cursor name, "pointer" for the hand).
    void SetCursorName(const char* name) { m_cursorName = name; }

private:
    friend struct ButtonSignals;
    bool m_pressed = false;
    bool m_inside = false;
    bool m_keyDown = false;  // Space held while the button has the focus
    uint32_t m_lastPressTime = 0;
    bool m_tracking = false;
    unsigned m_hoverMs = 0;
    OneShotTimer m_hoverTimer;
    POINT m_lastPoint;

    void RestartHoverTimer();
    void StopTracking();

public:
    ~CButton() override;
    const char* m_cursorName = nullptr;
};

}  // namespace platform
