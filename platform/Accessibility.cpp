/*
 * Defines a drawing-area widget type and a window type, each with its own accessible object. An
 * area whose role is push button offers one "click" action to assistive technology. Its reported
 * extents and its input shape both shrink to the part that no later visible push-button sibling
 * covers, so tools, the pointer and InClickableArea agree on where it takes clicks. The window
 * type's accessible object adds the modal state to windows flagged by MarkModalDialog.
 */
#include "platform/Accessibility.h"

#include <gtk/gtk-a11y.h>

#include "platform/Diagnostics.h"
#include "platform/TextCodec.h"

namespace platform::accessibility {
namespace {

// --- the area ---

struct QarvelleArea {
    // The parent instance comes first, since GObject lays a derived instance over its parent's.
    GtkDrawingArea parent;
};
struct QarvelleAreaClass {
    GtkDrawingAreaClass parent_class;
};

// --- its accessible object ---

struct QarvelleAreaAccessible {
    GtkWidgetAccessible parent;
};
struct QarvelleAreaAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};

constexpr char kClickAction[] = "click";

// Declared ahead because the type definition below names them as its interface initializers.
void InitAction(AtkActionIface* iface);
void InitComponent(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(QarvelleAreaAccessible, qarvelle_area_accessible,
                        GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, InitAction)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, InitComponent))

G_DEFINE_TYPE(QarvelleArea, qarvelle_area, GTK_TYPE_DRAWING_AREA)

guint g_clickedSignal = 0;

void qarvelle_area_class_init(QarvelleAreaClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    // The signal has no class handler, so emitting it runs only the handlers connected to it;
    // G_SIGNAL_ACTION lets it be emitted by name.
    g_clickedSignal = g_signal_new("clicked", G_TYPE_FROM_CLASS(klass),
                                   GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), 0, nullptr,
                                   nullptr, nullptr, G_TYPE_NONE, 0);
    // gtk_widget_activate, as GTK's own buttons take it.
    widgetClass->activate_signal = g_clickedSignal;
    // Without this, gtk_widget_get_accessible would give a plain widget accessible, with no click
    // action and uncut extents.
    gtk_widget_class_set_accessible_type(widgetClass, qarvelle_area_accessible_get_type());
}

void FitAfterRealize(GtkWidget* area, gpointer) {
    // Realizing one area can change what its earlier siblings keep, so every push-button area of
    // the parent is refitted.
    if (GtkWidget* parent = gtk_widget_get_parent(area)) FitClickableAreas(parent);
}

void qarvelle_area_init(QarvelleArea* area) {
    // Connected after, so the default handler has already made the GdkWindow that the input shape
    // needs.
    g_signal_connect_after(area, "realize", G_CALLBACK(FitAfterRealize), nullptr);
}

// An area with any other role is never cut and cuts no sibling.
bool IsPushButtonArea(GtkWidget* widget) {
    return G_TYPE_CHECK_INSTANCE_TYPE(widget, qarvelle_area_get_type()) &&
           atk_object_get_role(gtk_widget_get_accessible(widget)) == ATK_ROLE_PUSH_BUTTON;
}

// What `above` leaves of `area` when cut along the one side that loses least; both in the
// parent's coordinates.
GdkRectangle CutBy(GdkRectangle area, const GdkRectangle& above) {
    // Example: area {0,0,100,40} under {80,0,40,40}. Left keeps 80x40, while right, above and
    // below have no width or height, so {0,0,80,40} is kept. When every side loses everything, the
    // result is empty at the area's origin. On a tie, the first side in the order left, right,
    // above, below wins.
    if (!gdk_rectangle_intersect(&area, &above, nullptr)) return area;
    GdkRectangle best{area.x, area.y, 0, 0};
    long bestKept = 0;
    const auto consider = [&](GdkRectangle kept) {
        const long size = long(kept.width) * kept.height;
        if (kept.width > 0 && kept.height > 0 && size > bestKept) {
            best = kept;
            bestKept = size;
        }
    };
    consider({area.x, area.y, above.x - area.x, area.height});  // left of it
    consider({above.x + above.width, area.y, area.x + area.width - above.x - above.width,
              area.height});                                   // right of it
    consider({area.x, area.y, area.width, above.y - area.y});  // above it
    consider({area.x, above.y + above.height, area.width,
              area.y + area.height - above.y - above.height});  // below it
    return best;
}

// The part of a push-button area that no push button stacked above it covers, in the area's
// own coordinates: a click on the part a sibling covers is the sibling's.
GdkRectangle ClickableArea(GtkWidget* area) {
    GtkAllocation own;
    gtk_widget_get_allocation(area, &own);
    GdkRectangle kept = own;
    GtkWidget* parent = gtk_widget_get_parent(area);
    if (parent && GTK_IS_CONTAINER(parent)) {
        g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(parent));
        GList* self = g_list_find(children, area);
        // Only children after this area in the container's list count as stacked above it; each
        // cut applies to what the earlier cuts left.
        for (GList* c = self ? self->next : nullptr; c; c = c->next) {
            auto* sibling = GTK_WIDGET(c->data);
            if (!gtk_widget_get_visible(sibling) || !IsPushButtonArea(sibling)) continue;
            GtkAllocation theirs;
            gtk_widget_get_allocation(sibling, &theirs);
            kept = CutBy(kept, theirs);
        }
    }
    // Allocations are in the parent's coordinates: own {10,10,100,40} with kept {10,10,80,40}
    // gives {0,0,80,40}.
    return {kept.x - own.x, kept.y - own.y, kept.width, kept.height};
}

void qarvelle_area_accessible_class_init(QarvelleAreaAccessibleClass*) {}
void qarvelle_area_accessible_init(QarvelleAreaAccessible*) {}

GtkWidget* WidgetOf(AtkAction* action) {
    return gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
}

bool IsPushButton(AtkAction* action) {
    return atk_object_get_role(ATK_OBJECT(action)) == ATK_ROLE_PUSH_BUTTON;
}

gint ActionCount(AtkAction* action) {
    // Without a widget there is no action. The role is read each time, so SetRole decides whether
    // the action exists.
    return WidgetOf(action) && IsPushButton(action) ? 1 : 0;
}

const gchar* ActionName(AtkAction* action, gint i) {
    return i == 0 && IsPushButton(action) ? kClickAction : nullptr;
}

gboolean ClickNow(gpointer data) {
    auto* widget = static_cast<GtkWidget*>(data);
    // Checked again because the widget may have been hidden or disabled between the request and
    // this idle run.
    if (gtk_widget_is_sensitive(widget) && gtk_widget_get_mapped(widget))
        gtk_widget_activate(widget);
    return G_SOURCE_REMOVE;
}

// The tool's bridge answers the request only once this returns; the press itself follows from
// the main loop.
gboolean DoAction(AtkAction* action, gint i) {
    GtkWidget* widget = WidgetOf(action);
    if (!widget || i != 0 || !IsPushButton(action) || !gtk_widget_is_sensitive(widget) ||
        !gtk_widget_get_mapped(widget)) {
        return FALSE;
    }
    // The reference keeps the widget alive until the idle callback has run; g_object_unref drops
    // it afterwards.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, ClickNow, g_object_ref(widget), g_object_unref);
    return TRUE;
}

// The parent class's component interface, stored by InitComponent when the type's interfaces are
// set up.
AtkComponentIface* g_widgetComponent = nullptr;

// Assistive technology is told of the part that takes the clicks.
void ClickableExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordinates) {
    // The parent gives the whole widget's extents in the requested coordinates. Only an offset and
    // a size are changed, so both screen and window coordinates stay consistent. Example: 200,100
    // at 100x40 with clickable {0,0,80,40} becomes 200,100 at 80x40.
    g_widgetComponent->get_extents(component, x, y, width, height, coordinates);
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(component));
    // G_MININT: off the screen, as GTK says it; nothing to cut.
    if (!widget || !IsPushButtonArea(widget) || *x == G_MININT) return;
    const GdkRectangle clickable = ClickableArea(widget);
    *x += clickable.x;
    *y += clickable.y;
    *width = clickable.width;
    *height = clickable.height;
}

void InitComponent(AtkComponentIface* iface) {
    g_widgetComponent = static_cast<AtkComponentIface*>(g_type_interface_peek_parent(iface));
    iface->get_extents = ClickableExtents;
}

void InitAction(AtkActionIface* iface) {
    iface->get_n_actions = ActionCount;
    iface->get_name = ActionName;
    iface->get_localized_name = ActionName;
    iface->do_action = DoAction;
}

// --- top-level windows, whose accessible object says when they are modal ---

constexpr char kModalKey[] = "qarvelle-modal";

struct QarvelleWindow {
    GtkWindow parent;
};
struct QarvelleWindowClass {
    GtkWindowClass parent_class;
};
struct QarvelleWindowAccessible {
    GtkWindowAccessible parent;
};
struct QarvelleWindowAccessibleClass {
    GtkWindowAccessibleClass parent_class;
};

G_DEFINE_TYPE(QarvelleWindowAccessible, qarvelle_window_accessible, GTK_TYPE_WINDOW_ACCESSIBLE)
G_DEFINE_TYPE(QarvelleWindow, qarvelle_window, GTK_TYPE_WINDOW)

AtkStateSet* WindowStates(AtkObject* accessible) {
    AtkStateSet* states =
        ATK_OBJECT_CLASS(qarvelle_window_accessible_parent_class)->ref_state_set(accessible);
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (widget && g_object_get_data(G_OBJECT(widget), kModalKey))
        atk_state_set_add_state(states, ATK_STATE_MODAL);
    return states;
}

void qarvelle_window_accessible_class_init(QarvelleWindowAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->ref_state_set = WindowStates;
}
void qarvelle_window_accessible_init(QarvelleWindowAccessible*) {}

void qarvelle_window_class_init(QarvelleWindowClass* klass) {
    // Only windows of this type get the accessible object that can report ATK_STATE_MODAL.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                         qarvelle_window_accessible_get_type());
}
void qarvelle_window_init(QarvelleWindow*) {}

void HintModal(GtkWidget* window, gpointer) {
    // The modal hint needs the GdkWindow, which exists only once the window is realized.
    if (GdkWindow* gdk = gtk_widget_get_window(window)) gdk_window_set_modal_hint(gdk, TRUE);
}

AtkObject* AccessibleOf(GtkWidget* widget) {
    // A null widget gives null, so the setters below do nothing for it.
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

GtkWidget* NewArea(AtkRole role) {
    GtkWidget* area = GTK_WIDGET(g_object_new(qarvelle_area_get_type(), nullptr));
    SetRole(area, role);
    return area;
}

bool InClickableArea(GtkWidget* widget, double x, double y) {
    if (!IsPushButtonArea(widget)) {
        // Half-open bounds: in a 100-wide widget, x 99.5 is inside and x 100 is not.
        return x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(widget) &&
               y < gtk_widget_get_allocated_height(widget);
    }
    // A fully covered push-button area keeps 0x0, so no point is inside it.
    const GdkRectangle area = ClickableArea(widget);
    return x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
}

void FitClickableAreas(GtkWidget* container) {
    if (!GTK_IS_CONTAINER(container)) return;
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* c = children; c; c = c->next) {
        auto* child = GTK_WIDGET(c->data);
        GdkWindow* window = gtk_widget_get_window(child);
        // An unrealized child has no GdkWindow to shape; its own realize handler refits the
        // parent's areas later.
        if (!IsPushButtonArea(child) || !gtk_widget_get_realized(child) || !window) continue;
        GtkAllocation own;
        gtk_widget_get_allocation(child, &own);
        const GdkRectangle clickable = ClickableArea(child);
        if (clickable.width == own.width && clickable.height == own.height) {
            // A null region clears the shape, so the whole window takes input again.
            gdk_window_input_shape_combine_region(window, nullptr, 0, 0);
            continue;
        }
        // The region is in the child window's coordinates, as ClickableArea gives them; a 0x0
        // rectangle leaves the area no pointer input at all.
        cairo_region_t* region = cairo_region_create_rectangle(&clickable);
        gdk_window_input_shape_combine_region(window, region, 0, 0);
        cairo_region_destroy(region);
    }
}

void SetRole(GtkWidget* widget, AtkRole role) {
    if (AtkObject* accessible = AccessibleOf(widget)) atk_object_set_role(accessible, role);
}

void SetName(GtkWidget* widget, const std::u16string& name) {
    if (AtkObject* accessible = AccessibleOf(widget))
        atk_object_set_name(accessible, WideToUtf8(name).c_str());
}

void SetDescription(GtkWidget* widget, const std::u16string& description) {
    if (AtkObject* accessible = AccessibleOf(widget))
        atk_object_set_description(accessible, WideToUtf8(description).c_str());
}

// GTK's own modal windows take every other window's input through a grab, which sends clicks on
// them to the box instead; the program's modal runs disable their owners themselves. So the box
// is modal only in what it tells the window manager and assistive technology.
void MarkModalDialog(GtkWindow* window) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    // WindowStates reads this flag to add ATK_STATE_MODAL, but only for a window made by
    // NewWindow.
    g_object_set_data(G_OBJECT(window), kModalKey, GINT_TO_POINTER(1));
    g_signal_connect_after(window, "realize", G_CALLBACK(HintModal), nullptr);
    SetRole(GTK_WIDGET(window), ATK_ROLE_DIALOG);
}

GtkWidget* NewWindow() {
    // The "type" property is given at construction, since a GtkWindow's type cannot be changed
    // afterwards.
    return GTK_WIDGET(
        g_object_new(qarvelle_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
}

}  // namespace platform::accessibility
