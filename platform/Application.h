#pragma once
// Process start-up for a GUI program on this platform. Main thread, before any other thread.

namespace platform {

// Takes the user's locale and opens the display on X11 with physical pixels (window scale 1,
// whatever the desktop asks for). Both are set through GDK for this process alone: the
// environment, which everything the program starts inherits, keeps the player's own
// GDK_BACKEND and GDK_SCALE (or their absence). Returns false when no display could be opened.
bool InitializeApplication(int& argc, char**& argv);

}  // namespace platform
