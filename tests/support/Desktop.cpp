#include "tests/support/Desktop.h"

#include <gdk/gdk.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "tests/support/Geometry.h"
#include "tests/support/Screen.h"

namespace testsupport {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string Xdotool(std::vector<std::string> args) {
    RunOptions run;
    run.argv = {"/usr/bin/xdotool"};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    return Run(run).output;
}

std::string FindWindow(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string ids = Xdotool({"search", "--onlyvisible", "--name", name});
        if (!ids.empty()) return ids.substr(0, ids.find('\n'));
        std::this_thread::sleep_for(milliseconds(100));
    }
    return "";
}

std::pair<int, int> BackdropOrigin() {
    const std::optional<WindowGeometry> backdrop = GeometryOf(FindWindow("^Qarvelle$"));
    return backdrop ? std::pair{backdrop->x, backdrop->y} : std::pair{0, 0};
}

void ClickScreen(int x, int y) {
    Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool WaitUntil(const std::function<bool()>& condition, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return true;
}

std::optional<WindowGeometry> GeometryOf(const std::string& window) {
    if (window.empty()) return std::nullopt;
    const std::string text = Xdotool({"getwindowgeometry", window});
    const size_t position = text.find("Position: "), geometry = text.find("Geometry: ");
    if (position == std::string::npos || geometry == std::string::npos) return std::nullopt;
    WindowGeometry found;
    if (std::sscanf(text.c_str() + position + 10, "%d,%d", &found.x, &found.y) != 2 ||
        std::sscanf(text.c_str() + geometry + 10, "%dx%d", &found.width, &found.height) != 2) {
        return std::nullopt;
    }
    return found;
}

bool WindowExists(const std::string& window) {
    RunOptions run;
    run.argv = {"/usr/bin/xdotool", "getwindowname", window};
    return !window.empty() && Run(run).exitCode == 0;  // a window that is gone is an X error
}

std::vector<std::string> VisibleWindowsOfClass(const std::string& windowClass) {
    std::istringstream ids(Xdotool({"search", "--onlyvisible", "--class", windowClass}));
    std::vector<std::string> found;
    for (std::string id; std::getline(ids, id);)
        if (!id.empty()) found.push_back(id);
    return found;
}

std::string ActiveWindow() {
    std::string id = Xdotool({"getactivewindow"});
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

std::string WaitForConfirmBox(int x, int y, milliseconds limit, int scale) {
    const auto [left, top] = geometry::kConfirmCorner;
    const WindowGeometry expected{x + left * scale, y + top * scale,
                                  geometry::kConfirmWidth * scale,
                                  geometry::kConfirmHeight * scale};
    std::string box;
    WaitUntil(
        [&] {
            for (const std::string& id : VisibleWindowsOfClass("qarvelle-login")) {
                if (GeometryOf(id) == expected) {
                    box = id;
                    return true;
                }
            }
            return false;
        },
        limit);
    return box;
}

bool WaitForTheDemoPage(int x, int y) {
    static const bool opened = gdk_init_check(nullptr, nullptr);
    if (!opened) return false;
    const layout::Box browser = geometry::kBrowser;
    constexpr uint32_t kButtonGold = 0xDDB265;  // the middle of the button's gradient
    const auto deadline = std::chrono::steady_clock::now() + seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const Pixels page =
            ReadScreen(x + browser.left, y + browser.top, browser.width, browser.height);
        if (page.Count(kButtonGold, 30) > 1500) return true;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
}

bool SignInOnTheDemoPage(const std::string& account, const std::function<bool()>& answered) {
    const auto [x, y] = BackdropOrigin();
    if (!WaitForTheDemoPage(x, y)) return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Into the page, above its form.
        ClickScreen(x + geometry::kBrowser.left + 40, y + geometry::kBrowser.top + 23);
        Xdotool({"key", "Tab", "ctrl+a"});
        Xdotool({"type", "--delay", "20", account});
        Xdotool({"key", "Tab", "ctrl+a"});
        Xdotool({"type", "--delay", "20", "secret"});
        Xdotool({"key", "Return"});
        if (answered()) return true;
    }
    return false;
}

}  // namespace testsupport
