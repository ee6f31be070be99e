#pragma once
// Process start-up for a GUI program on this platform. Main thread, before any other thread.

namespace platform {

// The largest scale the program takes: a larger one (GDK_SCALE=100) would ask for windows wider
// than X can make.
inline constexpr int kMaxDisplayScale = 4;

// Takes the user's locale and opens the display on X11 (XWayland on a Wayland desktop) at the
// desktop's integer scale: GDK_SCALE, else the desktop's settings, at most 4. X11 is asked of
// GDK for this process alone: the environment, which everything the program starts inherits,
// keeps the player's own GDK_BACKEND (or its absence). Also tells WebKit to draw without GPU
// compositing. Returns false when no display could be opened.
bool InitializeApplication(int& argc, char**& argv);

// Whether an "NAME=value" entry of the environment was set by the program for itself and
// WebKit's processes alone (see Application.cpp): the programs it starts (Process) get the
// environment without it.
bool IsProgramOnlyVariable(const char* entry);

}  // namespace platform
