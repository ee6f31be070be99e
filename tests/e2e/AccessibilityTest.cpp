// Every player can use the program: a screen reader's (through the desktop's AT-SPI tree), the
// keyboard's, and the desktop's own window moves and closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/ProgramFixture.h"
#include "tests/support/Desktop.h"
#include "tests/support/Geometry.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace e2e;
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

class AccessibilityTest : public ProgramTest {};

constexpr char kLoginPage[] =
    "<!doctype html><html><head><title>Qarvelle 登录</title></head>"
    "<body style='margin:0;background:#3366cc'><input aria-label='账号' autofocus>"
    "<input type=password aria-label='密码'></body></html>";

// What xprop says of one property of a window.
std::string Property(const std::string& window, const std::string& name) {
    RunOptions options;
    options.argv = {ProgramInPath("xprop"), "-id", window, name};
    return Run(options).output;
}

// Asks the window manager to close a window, as a window list or a taskbar does.
void AskTheDesktopToClose(const std::string& window) {
    constexpr long kNow = 0, kPagerOrTaskbar = 2;
    AskTheWindowManager(window, "_NET_CLOSE_WINDOW", {kNow, kPagerOrTaskbar, 0, 0, 0});
}

}  // namespace

// The whole program through AT-SPI alone, as Orca meets it (atspi-walk.py says what it checks):
// names, roles and places of the windows, buttons and texts against the layout's own figures;
// Tab and Shift+Tab round the page and the two buttons; each button pressed through its
// action: minimise minimises, close opens a modal dialog that can be read at once, Cancel
// closes it and gives the keyboard back to close, OK ends the program with 16.
TEST_F(AccessibilityTest, ScreenReadersAndTheKeyboardReachEveryButton) {
    Page("/client", kLoginPage);
    RunOptions options = Options();
    options.outputFile = home_ / "output";
    options.argv = WithAScreenReader(options.argv[0],
                                     "/usr/bin/python3 \"$1\" qarvelle-login; walked=$?; "
                                     "[ $walked = 0 ] || kill $program; wait $program; "
                                     "echo \"ended with $?\"; exit $walked",
                                     QARVELLE_SOURCE_DIR "/tests/e2e/atspi-walk.py");
    Process reader(options);
    EXPECT_EQ(reader.Wait(seconds(170)), 0) << ReadFile(home_ / "output");
    EXPECT_NE(ReadFile(home_ / "output").find("ended with 16"), std::string::npos)
        << ReadFile(home_ / "output");
}

// Only the backdrop has a taskbar entry; the box is a modal dialog for the window manager,
// named by its title and owned by the panel.
TEST_F(AccessibilityTest, OnlyTheBackdropIsOnTheTaskbarAndTheBoxIsAModalDialog) {
    Page("/client", kLoginPage);
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty());
    const auto [x, y] = WindowPosition(backdrop);
    const std::string skip = "_NET_WM_STATE_SKIP_TASKBAR";
    EXPECT_EQ(Property(backdrop, "_NET_WM_STATE").find(skip), std::string::npos);
    EXPECT_NE(Property(panel, "_NET_WM_STATE").find(skip), std::string::npos);

    const auto [closeX, closeY] = geometry::OnScreen(x, y, {1208 + 27, 115 + 27});
    ClickScreen(closeX, closeY);
    const std::string box = WaitForConfirmBox(x, y);
    ASSERT_FALSE(box.empty());
    EXPECT_NE(Property(box, "_NET_WM_STATE").find(skip), std::string::npos);
    EXPECT_NE(Property(box, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
    EXPECT_NE(Property(box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"),
              std::string::npos);
    EXPECT_NE(Property(box, "_NET_WM_NAME").find("\"关闭游戏\""), std::string::npos);
    const std::string owner = Property(box, "WM_TRANSIENT_FOR");  // "... window id # 0x..."
    const size_t hex = owner.find("0x");
    ASSERT_NE(hex, std::string::npos) << owner;
    EXPECT_EQ(std::stoul(owner.substr(hex), nullptr, 16), std::stoul(panel)) << owner;
}

// Closing the panel from the desktop (a window list's close) does what a close of the panel
// does: nothing, as Esc does nothing there. The program goes on, and its close button still
// asks first.
TEST_F(AccessibilityTest, ClosingThePanelFromTheDesktopChangesNothing) {
    Page("/client", kLoginPage);
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty());
    const auto [x, y] = WindowPosition(backdrop);
    AskTheDesktopToClose(panel);
    // The click comes after the close request, so the program has handled that when it shows
    // the box for the click.
    const auto [closeX, closeY] = geometry::OnScreen(x, y, {1208 + 27, 115 + 27});
    ClickScreen(closeX, closeY);
    const std::string box = WaitForConfirmBox(x, y);
    EXPECT_FALSE(box.empty()) << "the program runs on and asks before it ends";
    EXPECT_EQ(VisibleProgramWindows(), 3) << "the backdrop, the panel and the box";
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(100)));
}

// The desktop's close of the backdrop ends the run at once, with no box.
TEST_F(AccessibilityTest, ClosingTheBackdropFromTheDesktopEndsWithoutABox) {
    Page("/client", kLoginPage);
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty());
    AskTheDesktopToClose(backdrop);
    EXPECT_EQ(program.Wait(seconds(30)), 0);
    EXPECT_FALSE(fs::exists(home_ / "argv"));
}
