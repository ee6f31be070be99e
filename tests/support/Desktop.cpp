#include "tests/support/Desktop.h"

#include <gdk/gdk.h>

#include <cstdio>
#include <thread>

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
    const std::string geometry = Xdotool({"getwindowgeometry", FindWindow("^Qarvelle$")});
    int x = 0, y = 0;
    const size_t at = geometry.find("Position: ");
    if (at != std::string::npos) std::sscanf(geometry.c_str() + at + 10, "%d,%d", &x, &y);
    return {x, y};
}

void ClickScreen(int x, int y) {
    Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool WaitForTheDemoPage(int x, int y) {
    static const bool opened = gdk_init_check(nullptr, nullptr);
    if (!opened) return false;
    constexpr int kBrowserLeft = 560, kBrowserTop = 177, kBrowserWidth = 631, kBrowserHeight = 446;
    constexpr uint32_t kButtonGold = 0xDDB265;  // the middle of the button's gradient
    const auto deadline = std::chrono::steady_clock::now() + seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const Pixels page =
            ReadScreen(x + kBrowserLeft, y + kBrowserTop, kBrowserWidth, kBrowserHeight);
        if (page.Count(kButtonGold, 30) > 1500) return true;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
}

bool SignInOnTheDemoPage(const std::string& account, const std::function<bool()>& answered) {
    const auto [x, y] = BackdropOrigin();
    if (!WaitForTheDemoPage(x, y)) return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        ClickScreen(x + 600, y + 200);  // into the page, above its form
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
