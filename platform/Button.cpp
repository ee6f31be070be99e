/*
 * Turns a GTK drawing area into a push button that behaves like a dialog control.
 * CreateFromTemplateItem builds the area, and each GTK signal goes to a static ButtonSignals
 * callback, which finds the CButton through Of. The callbacks share four flags: m_pressed and
 * m_inside for the mouse, m_keyDown for Space and m_tracking for leave and hover reports. Draw
 * reads those flags to show the button pressed. A click, Enter, a Space release or an
 * accessibility press reaches the parent as OnCommand with the control's id, and Esc sends
 * IDCANCEL.
 */
#include "platform/Button.h"

#include <gtk/gtk.h>

#include "platform/Accessibility.h"
#include "platform/Diagnostics.h"
#include "platform/Dialog.h"
#include "platform/GLibHandles.h"
#include "platform/TextCodec.h"

namespace platform {

struct ButtonSignals {
    // Null when the widget is not a CButton's, so every callback does nothing for such a widget.
    static CButton* Of(GtkWidget* widget) {
        return dynamic_cast<CButton*>(CWnd::FromHandle(reinterpret_cast<HWND>(widget)));
    }
    static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer) {
        CButton* button = Of(widget);
        if (!button) return FALSE;
        CDC dc(cr);
        DRAWITEMSTRUCT item;
        // Pressed looks selected only while the pointer is still over the button, so dragging off
        // shows it raised; holding Space shows it selected anywhere.
        item.itemState =
            (button->m_pressed && button->m_inside) || button->m_keyDown ? ODS_SELECTED : 0;
        // As GTK's own widgets do: the focus shows once the keyboard is in use in the window, not
        // for the focus a box gives its first button when a click opened it.
        if (gtk_widget_has_visible_focus(widget)) item.itemState |= ODS_FOCUS;
        item.rcItem = button->GetClientRect();
        item.pDC = &dc;
        RunFromCallback("CButton::DrawItem", [&] {
            // The low four style bits pick the kind: owner-draw buttons paint themselves through
            // DrawItem, and all others get GTK's button look.
            if ((button->GetStyle() & 0xF) == BS_OWNERDRAW) {
                button->DrawItem(&item);
            } else {
                DrawPlain(widget, cr, *button, item.itemState & ODS_SELECTED);
            }
        });
        // TRUE stops GTK from drawing anything else over the button.
        return TRUE;
    }
    static void DrawPlain(GtkWidget* widget, cairo_t* cr, CButton& button, bool pressed) {
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        gtk_style_context_save(style);
        gtk_style_context_add_class(style, "button");
        if (pressed) gtk_style_context_set_state(style, GTK_STATE_FLAG_ACTIVE);
        const int w = gtk_widget_get_allocated_width(widget),
                  h = gtk_widget_get_allocated_height(widget);
        gtk_render_background(style, cr, 0, 0, w, h);
        gtk_render_frame(style, cr, 0, 0, w, h);
        const auto layout = GObjectPtr<PangoLayout>::Adopt(
            gtk_widget_create_pango_layout(widget, WideToUtf8(button.GetWindowText()).c_str()));
        int tw, th;
        pango_layout_get_pixel_size(layout.get(), &tw, &th);
        // The text is centred: a 100-pixel-wide button with 40-pixel text draws it at x = 30.
        gtk_render_layout(style, cr, (w - tw) / 2.0, (h - th) / 2.0, layout.get());
        // Restores the class and state added above so they do not stay on the widget's shared
        // style context.
        gtk_style_context_restore(style);
    }
    // Over the part of the button that takes clicks: not where a button above it covers it.
    static bool Inside(GtkWidget* widget, double x, double y) {
        return accessibility::InClickableArea(widget, x, y);
    }
    static gboolean Press(GtkWidget* widget, GdkEventButton* event, gpointer) {
        CButton* button = Of(widget);
        // Only the primary button counts; other buttons go on to the parent widget.
        if (!button || event->button != 1) return FALSE;
        // A double click arrives as press, double press, release: each press is a click.
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS) return TRUE;
        // A plain press carrying the same timestamp as the last one is the same press seen again,
        // so it is ignored.
        if (event->time == button->m_lastPressTime && event->type == GDK_BUTTON_PRESS) return TRUE;
        button->m_lastPressTime = event->time;
        button->m_pressed = true;
        button->m_inside = true;
        gtk_widget_queue_draw(widget);
        return TRUE;
    }
    static gboolean Release(GtkWidget* widget, GdkEventButton* event, gpointer) {
        CButton* button = Of(widget);
        if (!button || event->button != 1 || !button->m_pressed) return FALSE;
        button->m_pressed = false;
        gtk_widget_queue_draw(widget);
        // A press dragged off the button and released elsewhere clears the pressed state without a
        // click.
        if (!Inside(widget, event->x, event->y)) return TRUE;
        Command(*button, button->GetDlgCtrlID());
        return TRUE;
    }
    static gboolean Motion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
        CButton* button = Of(widget);
        if (!button) return FALSE;
        const bool inside = Inside(widget, event->x, event->y);
        // Redraws only when the pointer crosses the clickable edge, not on every move.
        if (inside != button->m_inside) {
            button->m_inside = inside;
            gtk_widget_queue_draw(widget);
        }
        if (inside) {
            // Subclasses get OnMouseMove only for moves over the clickable area.
            RunFromCallback("CButton::OnMouseMove", [&] {
                button->OnMouseMove({static_cast<int>(event->x), static_cast<int>(event->y)});
            });
        }
        return TRUE;
    }
    // Tells the parent, as a click or Enter and Esc in a dialog do.
    static bool Command(CButton& button, unsigned id) {
        CWnd* parent = button.GetParent();
        // With no parent nothing is told, and Esc goes on unhandled.
        if (!parent) return false;
        return RunFromCallback("CWnd::OnCommand", true, [&] { return parent->OnCommand(id); });
    }
    // With the focus: Space presses the button and its release clicks it, Enter clicks it at
    // once, Esc is the dialog's Cancel.
    static gboolean KeyPress(GtkWidget* widget, GdkEventKey* event, gpointer) {
        CButton* button = Of(widget);
        if (!button) return FALSE;
        switch (event->keyval) {
            case GDK_KEY_space:
            case GDK_KEY_KP_Space:
                // Key repeat while Space is held changes nothing and does not redraw.
                if (!button->m_keyDown) {
                    button->m_keyDown = true;
                    gtk_widget_queue_draw(widget);
                }
                return TRUE;
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter:
                Command(*button, button->GetDlgCtrlID());
                return TRUE;
            case GDK_KEY_Escape:
                // Esc is consumed only when the parent's OnCommand says it handled Cancel;
                // otherwise GTK passes it on.
                return Command(*button, IDCANCEL);
            default:
                return FALSE;
        }
    }
    static gboolean KeyRelease(GtkWidget* widget, GdkEventKey* event, gpointer) {
        CButton* button = Of(widget);
        // A Space release whose press this button never saw, such as one after the focus moved
        // here, does not click.
        if (!button || (event->keyval != GDK_KEY_space && event->keyval != GDK_KEY_KP_Space) ||
            !button->m_keyDown) {
            return FALSE;
        }
        button->m_keyDown = false;
        gtk_widget_queue_draw(widget);
        Command(*button, button->GetDlgCtrlID());
        return TRUE;
    }
    // Pressed by assistive technology: a click.
    static void Clicked(GtkWidget* widget, gpointer) {
        if (CButton* button = Of(widget)) Command(*button, button->GetDlgCtrlID());
    }
    // Drawn again as the focus comes and goes, and when a key pressed while it is here makes the
    // window show where the focus is.
    static gboolean FocusIn(GtkWidget* widget, GdkEventFocus*, gpointer) {
        // The window's focus-visible flag turns on when a key is used, and the button must redraw
        // then to show its focus ring. g_signal_connect_object drops this connection when the
        // button's widget is destroyed.
        g_signal_connect_object(gtk_widget_get_toplevel(widget), "notify::focus-visible",
                                G_CALLBACK(gtk_widget_queue_draw), widget, G_CONNECT_SWAPPED);
        gtk_widget_queue_draw(widget);
        // FALSE lets GTK's own focus handling run too.
        return FALSE;
    }
    // The focus leaving with Space held lets the button go without a click.
    static gboolean FocusOut(GtkWidget* widget, GdkEventFocus*, gpointer) {
        CButton* button = Of(widget);
        if (button) button->m_keyDown = false;
        // Removes the handler FocusIn added, so a button without the focus no longer redraws on
        // the window's changes.
        g_signal_handlers_disconnect_by_func(gtk_widget_get_toplevel(widget),
                                             reinterpret_cast<gpointer>(gtk_widget_queue_draw),
                                             widget);
        gtk_widget_queue_draw(widget);
        return FALSE;
    }
    static gboolean Enter(GtkWidget* widget, GdkEventCrossing*, gpointer) {
        CButton* button = Of(widget);
        // Buttons without a cursor name keep the cursor the window already had.
        if (button && button->m_cursorName) {
            const auto cursor = GObjectPtr<GdkCursor>::Adopt(
                gdk_cursor_new_from_name(gtk_widget_get_display(widget), button->m_cursorName));
            gdk_window_set_cursor(gtk_widget_get_window(widget), cursor.get());
        }
        return FALSE;
    }
    static gboolean Leave(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
        CButton* button = Of(widget);
        // Crossings caused by grabs and ungrabs are not real leaves and are ignored.
        if (!button || event->mode != GDK_CROSSING_NORMAL) return FALSE;
        // During a press, m_inside is left to Motion, which keeps tracking the pointer.
        if (!button->m_pressed) button->m_inside = false;
        gtk_widget_queue_draw(widget);
        // Leave is reported only after TrackMouseEvent; tracking then ends, so a caller must call
        // TrackMouseEvent again for the next leave.
        if (!button->m_tracking) return FALSE;
        button->StopTracking();
        RunFromCallback("CButton::OnMouseLeave", [&] { button->OnMouseLeave(); });
        return FALSE;
    }
};

bool CButton::CreateFromTemplateItem(const DialogItem& item, CWnd* parent) {
    AssertGuiThread("CButton::Create");
    // Creating twice or without a parent fails and leaves the button as it was.
    if (m_hWnd || !parent) return false;
    // The style is set before PreSubclassWindow so an override there can read it.
    m_dwStyle = item.style;
    PreSubclassWindow();
    GtkWidget* area = accessibility::NewArea(ATK_ROLE_PUSH_BUTTON);
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                    GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                    GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    // Only WS_TABSTOP buttons can take the keyboard focus; others still react to the mouse.
    gtk_widget_set_can_focus(area, (m_dwStyle & WS_TABSTOP) != 0);
    // The callbacks get no user data and find their button through the widget alone.
    g_signal_connect(area, "draw", G_CALLBACK(ButtonSignals::Draw), nullptr);
    g_signal_connect(area, "button-press-event", G_CALLBACK(ButtonSignals::Press), nullptr);
    g_signal_connect(area, "button-release-event", G_CALLBACK(ButtonSignals::Release), nullptr);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(ButtonSignals::Motion), nullptr);
    g_signal_connect(area, "enter-notify-event", G_CALLBACK(ButtonSignals::Enter), nullptr);
    g_signal_connect(area, "leave-notify-event", G_CALLBACK(ButtonSignals::Leave), nullptr);
    g_signal_connect(area, "key-press-event", G_CALLBACK(ButtonSignals::KeyPress), nullptr);
    g_signal_connect(area, "key-release-event", G_CALLBACK(ButtonSignals::KeyRelease), nullptr);
    g_signal_connect(area, "focus-in-event", G_CALLBACK(ButtonSignals::FocusIn), nullptr);
    g_signal_connect(area, "focus-out-event", G_CALLBACK(ButtonSignals::FocusOut), nullptr);
    g_signal_connect(area, "clicked", G_CALLBACK(ButtonSignals::Clicked), nullptr);
    m_text = item.text;
    // Assistive technology reads the button's text as its name.
    accessibility::SetName(area, m_text);
    AttachChild(area, parent, item.rect, item.id, m_dwStyle, item.exStyle);
    return true;
}

bool CButton::Create(const std::u16string& text, uint32_t style, const RECT& rect, CWnd* parent,
                     unsigned id) {
    // Creation by hand goes through the same path as a dialog template item, with the window class
    // "button".
    DialogItem item;
    item.id = id;
    item.windowClass = "button";
    item.text = text;
    item.style = style;
    item.rect = rect;
    return CreateFromTemplateItem(item, parent);
}

CButton::~CButton() {
    // Cancels the hover timer, whose callback holds this button's pointer, so it cannot fire after
    // the button is gone.
    StopTracking();
}

bool CButton::TrackMouseEvent(unsigned hoverMs) {
    AssertGuiThread("CButton::TrackMouseEvent");
    // Fails before the button has a window.
    if (!m_hWnd) return false;
    m_tracking = true;
    m_hoverMs = hoverMs;
    RestartHoverTimer();
    return true;
}

void CButton::RestartHoverTimer() {
    m_hoverTimer.Start(m_hoverMs, "CButton::OnMouseHover", [this] {
        // Fires only if the pointer is still over the clickable area when the delay runs out.
        if (m_inside) OnMouseHover(m_lastPoint);
    });
}

void CButton::StopTracking() {
    m_hoverTimer.Cancel();
    m_tracking = false;
}

// Default handlers do nothing; subclasses override the ones they need.
void CButton::DrawItem(DRAWITEMSTRUCT*) {}
void CButton::OnMouseMove(POINT) {}
void CButton::OnMouseHover(POINT) {}
void CButton::OnMouseLeave() {}

}  // namespace platform
