#pragma once
// Driving the program on a test display as a player would, through xdotool: finding its
// windows, clicking, signing in on the bundled demo operator's page.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Screen.h"
#include "tests/support/TestSupport.h"

typedef struct _GdkWindow GdkWindow;

namespace testsupport {

// Runs xdotool with these arguments; its standard output.
std::string Xdotool(std::vector<std::string> args);

// The first visible window whose name matches, once there is one (up to 30 s); empty if none.
// xdotool's own --sync can fail when a window goes away while it looks through the tree, so
// this asks again.
std::string FindWindow(const std::string& name);

// The backdrop's top-left corner on the screen, once it shows.
std::pair<int, int> BackdropOrigin();

void ClickScreen(int x, int y);

// Asks `condition` every 100 ms until it holds (true) or `limit` is up (false).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// A window's place on the screen and its size.
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowGeometry&) const = default;
};
// As the X server has it now; nothing once the window is gone.
std::optional<WindowGeometry> GeometryOf(const std::string& window);

// Whether the X server still has the window, shown or not.
bool WindowExists(const std::string& window);

// The ids of the visible windows of a class.
std::vector<std::string> VisibleWindowsOfClass(const std::string& windowClass);

// Sends the window manager an EWMH request about `window` (a client message to the root window,
// as pagers, taskbars and window menus send them): `message` such as "_NET_CLOSE_WINDOW", with
// its five data words.
void AskTheWindowManager(const std::string& window, const char* message, std::array<long, 5> data);

// The window that has the focus, as the window manager says; empty when none has.
std::string ActiveWindow();

// The program's confirmation box, once it shows centred over the backdrop at (x, y) (up to
// `limit`): a visible window of the program of the box's size at the box's place, both `scale`
// times the layout's. Empty if it does not.
std::string WaitForConfirmBox(int x, int y,
                              std::chrono::milliseconds limit = std::chrono::seconds(10),
                              int scale = 1);

// Waits until the demo operator's login page shows in the backdrop's browser (its gold sign-in
// button on its purple background, read back from the screen; up to 60 s). Needs GDK on the
// display; opens it if need be.
bool WaitForTheDemoPage();

// Signs in on the demo operator's login page shown by the program (account, password, Enter)
// until `answered` says the program has answered (it waits a little for that itself). The page
// may still be loading on a busy machine, so the player tries again, as a player would.
bool SignInOnTheDemoPage(const std::string& account, const std::function<bool()>& answered);

// What a player would see of a sign-in that went unanswered, in a line: the program's windows
// with their names and places, the window with the focus, and whether the browser's place shows
// the demo page (its button and background) and its error text. For a test's failure message.
std::string DescribeTheSignInScene();

// A rectangle of a window's own picture, read from the window rather than from the screen: a
// rootless X server (XWayland under a Wayland compositor) keeps each window's picture to itself
// and has none for the root. Empty when the window is gone. Needs GDK opened on the X display.
Pixels ReadWindowArea(const std::string& window, int x, int y, int width, int height);

// A monitor of the test display, as xrandr --setmonitor makes it (screen pixels).
struct Monitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
};

// Makes these the display's monitors: the first takes the screen's output (so the server's own
// monitor for that output goes), the others have none. Monitors set before are removed. Whether
// xrandr took them all.
bool SetMonitors(const std::vector<Monitor>& monitors);

// The work area the window manager publishes for the first desktop (_NET_WORKAREA); nothing
// while it publishes none.
std::optional<WindowGeometry> PublishedWorkArea();

// A panel along the top of the screen: a dock window at (x, y) that reserves its height above
// it for the columns it covers (_NET_WM_STRUT_PARTIAL), as a desktop's top bar does. Needs GDK
// on the display; opens it if need be.
class TopPanel {
public:
    TopPanel(int x, int y, int width, int height);
    ~TopPanel();
    TopPanel(const TopPanel&) = delete;
    TopPanel& operator=(const TopPanel&) = delete;

private:
    GdkWindow* m_window = nullptr;
};

}  // namespace testsupport
