// The built program on a Wayland desktop: started in a headless GNOME session (mutter), or a KDE
// one (kwin), as the desktop starts a program, with WAYLAND_DISPLAY and XWayland's DISPLAY set;
// it runs on XWayland. XWayland is rootless there, so the screen's root has no picture: what the
// program shows is read back from its own windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gdk/gdk.h>

#include "tests/e2e/ProgramFixture.h"
#include "tests/support/Desktop.h"
#include "tests/support/Geometry.h"
#include "tests/support/Screen.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace e2e;
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

class DesktopSession : public ProgramTest {
protected:
    // The test reads the program's windows from XWayland, as the program itself runs there; GDK
    // would otherwise take the session's Wayland display.
    static void SetUpTestSuite() { gdk_set_allowed_backends("x11"); }

    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "runs in a Wayland session";
        ASSERT_STREQ(std::getenv("XDG_SESSION_TYPE"), "wayland");
    }
};

constexpr uint32_t kPageBlue = 0x3366CC;

// How much of the browser's rectangle, read back from the panel window itself, shows the blue
// page.
int BluePagePixels(const std::string& panel) {
    const layout::Box browser = geometry::kBrowser;
    if (!TestDisplay()) return 0;
    return ReadWindowArea(panel, browser.left, browser.top, browser.width, browser.height)
        .Count(kPageBlue, 2);
}

}  // namespace

TEST_F(DesktopSession, SignInOnThePageStartsTheLauncherAndEndsWith16) {
    PlaceLauncher();
    Page("/client", kSignIn);
    Process program(Options());
    EXPECT_EQ(program.Wait(seconds(60)), 16);
    EXPECT_EQ(LaunchedWith(),
              (std::vector<std::string>{(programDir_ / kLauncher).string(), kArgument}));
}

TEST_F(DesktopSession, CodeCallbackAddressStartsTheLauncherAndEndsWith16) {
    CodeCallbackStartsTheLauncherAndEndsWith16();
}

TEST_F(DesktopSession, ThePageShowsInThePanelAndCloseThenOkEndsWith16) {
    // WebKit's own processes find the session's WAYLAND_DISPLAY; the page must still show in
    // the panel, which lives on XWayland.
    Page("/client", "<!doctype html><body style='margin:0;background:#3366cc'></body>");
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty()) << "the panel shows over the backdrop";
    constexpr int kPageArea = geometry::kBrowser.width * geometry::kBrowser.height;
    EXPECT_TRUE(WaitUntil([&] { return BluePagePixels(panel) > kPageArea * 9 / 10; }, seconds(30)))
        << "the page shows in the browser's rectangle";

    const auto [x, y] = WindowPosition(backdrop);
    ASSERT_TRUE(CloseThroughTheConfirmationBox(x, y)) << "closing asks first";
    EXPECT_EQ(program.Wait(seconds(30)), 16);
    EXPECT_FALSE(fs::exists(home_ / "argv"));
}

TEST_F(DesktopSession, DraggingTheBackdropMovesBoth) {
    Page("/client", "a login page");
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty()) << "the panel shows over the backdrop";
    const auto [x, y] = WindowPosition(backdrop);
    // The hill under the castle, left of the browser: opaque art no part of the panel covers.
    constexpr std::pair<int, int> kGrab{300, 450};
    const auto [grabX, grabY] = geometry::OnScreen(x, y, kGrab);
    Xdotool({"mousemove", std::to_string(grabX), std::to_string(grabY), "mousedown", "1", "sleep",
             "0.2", "mousemove", std::to_string(grabX + 40), std::to_string(grabY + 20), "sleep",
             "0.2", "mousemove", std::to_string(grabX + 120), std::to_string(grabY + 50), "sleep",
             "0.3", "mouseup", "1"});
    const std::pair<int, int> moved{x + 120, y + 50};
    EXPECT_TRUE(WaitUntil([&] { return WindowPosition(backdrop) == moved; }))
        << "the backdrop moves";
    EXPECT_TRUE(WaitUntil([&] { return WindowPosition(panel) == moved; })) << "the panel follows";
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(100)));
}

TEST_F(DesktopSession, TheDesktopsOwnMovesOfEitherWindowMoveBoth) {
    Page("/client", "a login page");
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty()) << "the panel shows over the backdrop";
    TheDesktopsOwnMovesOfEitherWindowMoveBoth(backdrop, panel);
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(100)));
}
