#pragma once
// What assistive technology (screen readers, switch access, on-screen keyboards) is told of
// the windows the program draws itself: a role, a name, a description and, for a push button,
// a press. Internal to the platform layer; GTK's accessibility (ATK, bridged to AT-SPI by GTK)
// carries it to the tools. GUI thread only.

#include <gtk/gtk.h>

#include <string>

namespace platform::accessibility {

// A drawing area whose accessible object has `role`. When the role is a push button, its one
// action, "click", emits the area's "clicked" signal once the tool's request has been
// answered: a press whose handler runs a modal loop must not keep the tool waiting for its
// answer until the loop ends.
GtkWidget* NewArea(AtkRole role);

// Gives each push-button area among `container`'s children the clicks only of its part that no
// push button stacked above it covers; assistive technology is told of that part too.
void FitClickableAreas(GtkWidget* container);
// Whether (x, y), in the widget's own coordinates, is in the part of it that takes clicks.
bool InClickableArea(GtkWidget* widget, double x, double y);

void SetRole(GtkWidget* widget, AtkRole role);
void SetName(GtkWidget* widget, const std::u16string& name);
void SetDescription(GtkWidget* widget, const std::u16string& description);

// A top-level window (of NewWindow) as a modal box: a dialog to assistive technology and to the
// window manager. Before the window is realized.
void MarkModalDialog(GtkWindow* window);

// A top-level window that can be marked so.
GtkWidget* NewWindow();

}  // namespace platform::accessibility
