// Where the program's pair of windows comes up on the screens players have: on the monitor it
// starts on (the primary one, or the one under the pointer when the display names none), in what
// panels leave of it, and on screens smaller than the art with the page and both window buttons
// on the screen. Each layout is made on a display of its own: RandR monitors in a 3200 x 1200
// screen (xrandr --setmonitor), a dock window as the desktop's top panel, openbox as the window
// manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/ProgramFixture.h"
#include "tests/support/Desktop.h"
#include "tests/support/Geometry.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace e2e;
using layout::Box;

namespace {

struct Panel {
    int x, y, width, height;
};

struct Layout {
    const char* name;
    std::vector<Monitor> monitors;
    std::optional<Panel> panel;
    std::pair<int, int> pointer;   // where the pointer rests as the program starts
    size_t startMonitor;           // the monitor the pair belongs on
    WindowGeometry workArea;       // what openbox publishes once it has the layout and the panel
    std::pair<int, int> expected;  // the backdrop's and the panel's top-left corner
    bool wholePage;  // false: even the page and the buttons are larger than the work area
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

const Monitor kLeft{"Left", 0, 0, 1600, 1200};
const Monitor kRight{"Right", 1600, 0, 1600, 1200};
const Monitor kPrimaryRight{"Right", 1600, 0, 1600, 1200, true};
constexpr WindowGeometry kWholeScreen{0, 0, 3200, 1200};

// The part of `inner` outside `outer`, as text; empty when it lies within.
std::string Outside(const Box& inner, const WindowGeometry& outer) {
    if (inner.left >= outer.x && inner.top >= outer.y && inner.right() <= outer.x + outer.width &&
        inner.bottom() <= outer.y + outer.height) {
        return "";
    }
    return "(" + std::to_string(inner.left) + ", " + std::to_string(inner.top) + ") to (" +
           std::to_string(inner.right()) + ", " + std::to_string(inner.bottom()) + ")";
}

Box Moved(const Box& box, std::pair<int, int> by) {
    return {box.left + by.first, box.top + by.second, box.width, box.height};
}

// The work area of `monitor` within what the window manager publishes for the whole screen.
WindowGeometry WorkAreaOf(const Monitor& monitor, const WindowGeometry& published) {
    const int left = std::max(monitor.x, published.x), top = std::max(monitor.y, published.y);
    const int right = std::min(monitor.x + monitor.width, published.x + published.width);
    const int bottom = std::min(monitor.y + monitor.height, published.y + published.height);
    return {left, top, right - left, bottom - top};
}

// Where the confirmation box comes up: centred over the backdrop at `backdrop`, moved into the
// work area where it would run past it.
std::pair<int, int> ConfirmBoxCorner(std::pair<int, int> backdrop, const WindowGeometry& work) {
    const auto [left, top] = geometry::kConfirmCorner;
    return {
        std::clamp(backdrop.first + left, work.x, work.x + work.width - geometry::kConfirmWidth),
        std::clamp(backdrop.second + top, work.y, work.y + work.height - geometry::kConfirmHeight)};
}

// The backdrop's and the panel's window ids once both show with the art's size at one place;
// empty if they do not.
std::pair<std::string, std::string> ThePair() {
    std::pair<std::string, std::string> found;
    WaitUntil([&] {
        const std::vector<std::string> shown = VisibleWindowsOfClass("qarvelle-login");
        const std::string backdrop = FindWindow("^Qarvelle$");
        const std::optional<WindowGeometry> at = GeometryOf(backdrop);
        for (const std::string& id : shown) {
            if (id != backdrop && at && GeometryOf(id) == at &&
                at->width == geometry::kBackdropWidth) {
                found = {backdrop, id};
                return true;
            }
        }
        return false;
    });
    return found;
}

class Placement : public ProgramTest, public ::testing::WithParamInterface<Layout> {};

}  // namespace

TEST_P(Placement, ThePairComesUpOnItsMonitorWithThePageAndButtonsOnTheScreen) {
    const Layout& layout = GetParam();
    ASSERT_TRUE(SetMonitors(layout.monitors));
    std::optional<TopPanel> panel;
    if (layout.panel)
        panel.emplace(layout.panel->x, layout.panel->y, layout.panel->width, layout.panel->height);
    ASSERT_TRUE(WaitUntil([&] { return PublishedWorkArea() == layout.workArea; }))
        << "openbox takes the layout and the panel";
    Xdotool(
        {"mousemove", std::to_string(layout.pointer.first), std::to_string(layout.pointer.second)});
    Page("/client", "a login page");

    Process program(Options());
    const auto [backdrop, panelWindow] = ThePair();
    ASSERT_FALSE(panelWindow.empty()) << "the pair shows";
    const auto atExpectedPlace = [&, backdrop = backdrop, panelWindow = panelWindow] {
        const std::optional<WindowGeometry> back = GeometryOf(backdrop),
                                            front = GeometryOf(panelWindow);
        return back && front && std::pair(back->x, back->y) == layout.expected &&
               std::pair(front->x, front->y) == layout.expected;
    };
    if (!WaitUntil(atExpectedPlace)) {
        const std::optional<WindowGeometry> at = GeometryOf(backdrop);
        FAIL() << "the pair is at " << (at ? at->x : -1) << ", " << (at ? at->y : -1);
    }

    const WindowGeometry work = WorkAreaOf(layout.monitors[layout.startMonitor], layout.workArea);
    for (const auto& [name, box] : {std::pair{"close button", geometry::kCloseButton},
                                    std::pair{"minimise button", geometry::kMinimizeButton}}) {
        EXPECT_EQ(Outside(Moved(box, layout.expected), work), "") << name;
    }
    EXPECT_EQ(Outside(Moved(geometry::kBrowser, layout.expected), work).empty(), layout.wholePage)
        << "the page";

    const auto [closeX, closeY] =
        geometry::OnScreen(layout.expected.first, layout.expected.second, geometry::kCloseMiddle);
    ClickScreen(closeX, closeY);
    const auto [boxX, boxY] = ConfirmBoxCorner(layout.expected, work);
    EXPECT_FALSE(WaitForConfirmBox(boxX - geometry::kConfirmCorner.first,
                                   boxY - geometry::kConfirmCorner.second)
                     .empty())
        << "the close button asks first";
    EXPECT_TRUE(atExpectedPlace()) << "and the pair stays where it came up";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    ::testing::Values(
        // Centred in the primary monitor, wherever the pointer is.
        Layout{"TwoMonitorsThePrimaryOnTheRight",
               {kLeft, kPrimaryRight},
               std::nullopt,
               {300, 300},
               1,
               kWholeScreen,
               {1733, 237},
               true},
        // No primary: the monitor under the pointer.
        Layout{"TwoMonitorsNoPrimaryPointerOnTheRight",
               {kLeft, kRight},
               std::nullopt,
               {2400, 600},
               1,
               kWholeScreen,
               {1733, 237},
               true},
        // Centred in what the panel leaves, not under it.
        Layout{"TopPanelOnThePrimary",
               {kLeft, kPrimaryRight},
               Panel{1600, 0, 1600, 32},
               {300, 300},
               1,
               {0, 32, 3200, 1168},
               {1733, 253},
               true},
        // Smaller than the art: the art runs past the edges, centred.
        Layout{"Handheld1280x800",
               {{"Handheld", 0, 0, 1280, 800}},
               std::nullopt,
               {640, 400},
               0,
               {0, 0, 1280, 800},
               {-27, 37},
               true},
        Layout{"Laptop1366x768WithATopPanel",
               {{"Laptop", 0, 0, 1366, 768}},
               Panel{0, 0, 1366, 32},
               {683, 400},
               0,
               {0, 32, 1366, 736},
               {16, 37},
               true},
        // Centring would cut the close button: the pair moves left until it is on the screen.
        Layout{"Netbook1024x600WithATopPanel",
               {{"Netbook", 0, 0, 1024, 600}},
               Panel{0, 0, 1024, 24},
               {512, 300},
               0,
               {0, 24, 1024, 576},
               {-238, -50},
               true},
        // Even the page and the buttons are larger: the buttons and the page's top stay, and
        // the confirmation box comes into the screen.
        Layout{"Tiny640x480",
               {{"Tiny", 0, 0, 640, 480}},
               std::nullopt,
               {320, 240},
               0,
               {0, 0, 640, 480},
               {-622, -115},
               false}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });
