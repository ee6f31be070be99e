#pragma once
// Driving the program on a test display as a player would, through xdotool: finding its
// windows, clicking, signing in on the bundled demo operator's page.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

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

// Waits until the demo operator's login page shows in the backdrop at (x, y) (its gold sign-in
// button, read back from the screen; up to 60 s). Needs GDK on the display; opens it if need be.
bool WaitForTheDemoPage(int x, int y);

// Signs in on the demo operator's login page shown by the program (account, password, Enter)
// until `answered` says the program has answered (it waits a little for that itself). The page
// may still be loading on a busy machine, so the player tries again, as a player would.
bool SignInOnTheDemoPage(const std::string& account, const std::function<bool()>& answered);

}  // namespace testsupport
