#pragma once
// Tab and Shift+Tab in the program's windows: a window's children are visited in the order they
// lie in it (the last raised last), each once, and a web page's own stops count as the page's
// place in that order. Internal to the platform layer. GUI thread only.

#include <gtk/gtk.h>

namespace platform {

// The "focus" step of a container of child windows: moves the focus to the next (or previous)
// child that takes it, in the children's order; false past the last (the window then starts
// again from the first).
gboolean FocusChildrenInOrder(GtkContainer* container, GtkDirectionType direction);

// Makes one Tab at a web view's edge one move, and a Tab into the view land on the page's first
// stop (Shift+Tab: its last). At the page's edge WebKit moves GTK's focus itself, from its
// message loop, and then hands the same key back to GTK as unhandled, which moves it again:
// the first move is refused, so the key's own is the only one. Entered by Tab, the view alone
// would take the focus with nothing in the page focused, a stop where typing goes nowhere: the
// key is passed on to the page, which focuses its first or last element itself.
void KeepTabStepsAtPageEdge(GtkWidget* view);

}  // namespace platform
