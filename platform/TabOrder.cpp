#include "platform/TabOrder.h"

#include <webkit2/webkit2.h>

namespace platform {
namespace {

bool IsTabDirection(GtkDirectionType direction) {
    return direction == GTK_DIR_TAB_FORWARD || direction == GTK_DIR_TAB_BACKWARD;
}

bool TakesFocusNow(GtkWidget* child) {
    return gtk_widget_is_drawable(child) && gtk_widget_is_sensitive(child);
}

// The key press being handled, if that is what runs now.
GdkEvent* CurrentKeyPress() {
    GdkEvent* event = gtk_get_current_event();
    if (event && event->type == GDK_KEY_PRESS) return event;
    if (event) gdk_event_free(event);
    return nullptr;
}

// WebKit's own move at the page's edge comes from its message loop, with no key press being
// handled; the key it hands back afterwards makes the move.
gboolean RefuseMoveFromPage(GtkWidget* window, GtkDirectionType direction, GtkWidget* view) {
    if (!IsTabDirection(direction) || gtk_window_get_focus(GTK_WINDOW(window)) != view)
        return FALSE;
    GdkEvent* key = CurrentKeyPress();
    if (!key) return TRUE;
    gdk_event_free(key);
    return FALSE;
}

// The time of the last key passed on into the page: handed back unhandled (a page with no
// stops), it must not be passed on again.
guint32 g_lastPassedOn = 0;

gboolean EnterPageAtItsEdge(GtkWidget* view, GtkDirectionType direction, gpointer) {
    if (!IsTabDirection(direction) || gtk_widget_has_focus(view)) return FALSE;
    GdkEvent* key = CurrentKeyPress();
    if (!key) return FALSE;
    // Only Tab itself: a window shown while another key is handled moves its focus too.
    const guint keyval = key->key.keyval;
    const bool tab =
        keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
    const bool passOn =
        tab && !(key->key.state & GDK_CONTROL_MASK) && key->key.time != g_lastPassedOn;
    if (passOn) {
        g_lastPassedOn = key->key.time;
        // From the page's edge, even when the player clicked into it earlier; this reaches the
        // page before the key, through the same channel.
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(view),
            "document.activeElement && document.activeElement !== document.body && "
            "document.activeElement.blur()",
            -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        gtk_widget_grab_focus(view);
        gtk_widget_event(view, key);
    }
    gdk_event_free(key);
    return passOn;
}

void WatchWindow(GtkWidget* view, GtkWidget* previous, gpointer) {
    if (previous && GTK_IS_WINDOW(previous))
        g_signal_handlers_disconnect_by_func(previous,
                                             reinterpret_cast<gpointer>(RefuseMoveFromPage), view);
    GtkWidget* top = gtk_widget_get_toplevel(view);
    if (GTK_IS_WINDOW(top))
        g_signal_connect_object(top, "focus", G_CALLBACK(RefuseMoveFromPage), view,
                                GConnectFlags(0));
}

}  // namespace

gboolean FocusChildrenInOrder(GtkContainer* container, GtkDirectionType direction) {
    g_autoptr(GList) children = gtk_container_get_children(container);
    if (direction == GTK_DIR_TAB_BACKWARD) children = g_list_reverse(children);
    GtkWidget* focused = gtk_container_get_focus_child(container);
    bool past = focused == nullptr;
    for (GList* c = children; c; c = c->next) {
        auto* child = GTK_WIDGET(c->data);
        if (!past) {
            if (child != focused) continue;
            past = true;  // asked first: a child holding focusable children of its own
        } else if (!TakesFocusNow(child)) {
            continue;
        }
        if (gtk_widget_child_focus(child, direction)) return TRUE;
    }
    return FALSE;
}

void KeepTabStepsAtPageEdge(GtkWidget* view) {
    g_signal_connect(view, "focus", G_CALLBACK(EnterPageAtItsEdge), nullptr);
    g_signal_connect(view, "hierarchy-changed", G_CALLBACK(WatchWindow), nullptr);
    WatchWindow(view, nullptr, nullptr);
}

}  // namespace platform
