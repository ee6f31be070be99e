// The image button under an X server: the frame shown for each pointer state, compared with the
// strip's own pixels; clicks; the unpainted part of a larger window; the keyboard focus's ring.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Dialog.h"
#include "tests/gui/GuiSupport.h"
#include "ui/GdiPlusPng.h"
#include "ui/PngButton.h"

// Last: X11's own names (None, ...) would clash with the test framework's.
#include <gdk/gdkx.h>

using namespace platform;
using namespace guitest;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::Over;

namespace {

constexpr COLORREF kGreen = RGB(0x20, 0xA0, 0x40);
constexpr unsigned kButtonId = 1005;
constexpr int kSize = 54;  // strip 160: four 54 x 54 frames

// A window painted green, holding one image button, counting the clicks it reports. A focusable
// one is a tab stop, with a plain button after it for the focus to go to.
class ButtonHost : public CWnd {
public:
    explicit ButtonHost(bool focusable = false) : m_brush(kGreen) {
        CreateEx(0, u"buttons", WS_POPUP, RECT{100, 100, 500, 400}, nullptr);
        DialogItem item;
        item.id = kButtonId;
        item.windowClass = "button";
        item.style = WS_CHILD | WS_VISIBLE | (focusable ? WS_TABSTOP : 0);
        item.rect = RECT{40, 40, 140, 140};
        button.CreateFromTemplateItem(item, this);
        if (focusable) {
            other.Create(u"other", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{40, 200, 140, 230},
                         this, kButtonId + 1);
        }
        ShowWindow(SW_SHOW);
    }
    bool OnCommand(unsigned id) override {
        if (id == kButtonId) {
            ++clicks;
        } else {
            ++otherClicks;
        }
        return true;
    }
    HBRUSH OnCtlColor(CDC*, CWnd*, unsigned) override { return &m_brush; }

    CPngButton button;
    CButton other;
    int clicks = 0, otherClicks = 0;

private:
    CBrush m_brush;
};

// The screen colour of strip pixel (x, y) of `frame` composed over green.
uint32_t Expected(const Image& strip, int frame, int x, int y) {
    const uint32_t p = strip.PixelAt(x, frame * kSize + y), a = p >> 24;
    const auto channel = [&](int shift, uint32_t under) {
        return ((p >> shift) & 0xFF) + under * (255 - a) / 255;
    };
    return (channel(16, 0x20) << 16) | (channel(8, 0xA0) << 8) | channel(0, 0x40);
}

// Which frame the button shows, by comparing its pixels with each frame's; -1 for none.
int ShownFrame(const ButtonHost& host, const Image& strip) {
    int x, y;
    ScreenOrigin(reinterpret_cast<GtkWidget*>(host.button.m_hWnd), x, y);
    const Pixels shown = ReadScreen(x, y, kSize, kSize);
    if (shown.width != kSize) return -1;
    for (int frame = 0; frame < 4; ++frame) {
        bool same = true;
        for (int py = 4; py < kSize && same; py += 5) {
            for (int px = 4; px < kSize && same; px += 5)
                // Compositing rounds anti-aliased edges a little.
                same = ColoursNear(shown.at(px, py), Expected(strip, frame, px, py), 2);
        }
        if (same) return frame;
    }
    return -1;
}

void Pointer(const std::vector<std::string>& args) {
    Xdotool(args);
}

GtkWidget* WidgetOf(const CWnd& window) {
    return reinterpret_cast<GtkWidget*>(window.m_hWnd);
}

}  // namespace

TEST(PngButton, ShowsTheFrameOfEachPointerState) {
    ButtonHost host;
    ASSERT_TRUE(SpinUntil(
        [&] { return gtk_widget_get_mapped(reinterpret_cast<GtkWidget*>(host.m_hWnd)); }));
    EXPECT_TRUE(host.button.GetStyle() & BS_OWNERDRAW) << "a plain push button becomes owner-drawn";
    SpinFor(milliseconds(200));  // drawn before SetPngStrip: nothing, and no failure
    host.button.SetPngStrip(160);
    EXPECT_EQ(host.button.GetWindowRect().Width(), kSize);
    EXPECT_EQ(host.button.GetWindowRect().Height(), kSize);
    std::unique_ptr<Image> strip(LoadPngFromResource(160));
    const auto shows = [&](int frame) {
        return SpinUntil([&] { return ShownFrame(host, *strip) == frame; }, seconds(5));
    };

    int bx, by;
    ScreenOrigin(reinterpret_cast<GtkWidget*>(host.button.m_hWnd), bx, by);
    const std::string inX = std::to_string(bx + 27), inY = std::to_string(by + 27);
    const std::string outX = std::to_string(bx + 200), outY = std::to_string(by + 200);
    Pointer({"mousemove", outX, outY});
    EXPECT_TRUE(shows(0)) << "normal";
    Pointer({"mousemove", inX, inY});
    Pointer({"mousemove", std::to_string(bx + 28), inY});
    EXPECT_TRUE(shows(1)) << "hover after a rest";
    GdkWindow* buttonWindow =
        gtk_widget_get_window(reinterpret_cast<GtkWidget*>(host.button.m_hWnd));
    // The X cursor the server shows over the button is the pointing hand, which no other
    // cursor of the display is.
    GdkCursor* cursor = gdk_window_get_cursor(buttonWindow);
    ASSERT_NE(cursor, nullptr) << "a cursor of its own over the button";
    GdkDisplay* display = gdk_window_get_display(buttonWindow);
    const auto xcursor = [&](const char* name) {
        GdkCursor* named = gdk_cursor_new_from_name(display, name);
        const auto id = named ? gdk_x11_cursor_get_xcursor(named) : 0;
        if (named) g_object_unref(named);
        return id;
    };
    const auto hand = xcursor("pointer");
    ASSERT_NE(hand, 0u);
    for (const char* other : {"default", "crosshair", "text", "grab"})
        ASSERT_NE(xcursor(other), hand) << other << " is told apart from the hand";
    EXPECT_EQ(gdk_x11_cursor_get_xcursor(cursor), hand) << "the pointing hand";
    Pointer({"mousedown", "1"});
    EXPECT_TRUE(shows(2)) << "pressed while hovering";
    Pointer({"mouseup", "1"});
    EXPECT_TRUE(SpinUntil([&] { return host.clicks == 1; }));
    EXPECT_TRUE(shows(1));
    Pointer({"mousemove", outX, outY});
    EXPECT_TRUE(shows(0)) << "off the button";
    Pointer({"mousemove", inX, inY});
    Pointer({"mousemove", std::to_string(bx + 26), inY});
    EXPECT_TRUE(shows(1)) << "back on it";
    Pointer({"click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(SpinUntil([&] { return host.clicks == 3; })) << "a double click is two clicks";
    EXPECT_NE(ShownFrame(host, *strip), 3);
}

TEST(PngButton, LargerWindowPaintsOnlyItsFrameButTakesClicksEverywhere) {
    ButtonHost host;
    host.button.SetPngStrip(162);  // 39 x 39 frames
    host.button.MoveWindow(40, 40, 39, 75);
    ASSERT_TRUE(SpinUntil([&] { return host.button.GetWindowRect().Height() == 75; }));
    SpinFor(milliseconds(300));
    int bx, by;
    ScreenOrigin(reinterpret_cast<GtkWidget*>(host.button.m_hWnd), bx, by);
    std::unique_ptr<Image> strip(LoadPngFromResource(162));
    const Pixels below = ReadScreen(bx, by + 40, 39, 35);
    for (uint32_t p : below.rgb)
        ASSERT_EQ(p, 0x20A040u) << "the unpainted part shows what lies beneath";
    const uint32_t centre = ReadScreen(bx + 19, by + 10, 1, 1).at(0, 0);
    EXPECT_EQ(centre, strip->PixelAt(19, 10) & 0xFFFFFF);
    Xdotool({"mousemove", std::to_string(bx + 19), std::to_string(by + 60), "click", "1"});
    EXPECT_TRUE(SpinUntil([&] { return host.clicks == 1; }));
}

// Two buttons whose windows overlap, as the panel's minimise (39 x 75) and close (54 x 54, made
// later, so above it) do: the lower one takes the clicks only left of the upper, and a screen
// reader is told of that part; the upper takes the clicks over the overlap.
TEST(PngButton, AButtonCoveredByAnotherTakesClicksOnlyWhereItIsNot) {
    ButtonHost host;
    host.button.MoveWindow(40, 62, 39, 75);
    CButton upper;
    upper.Create(u"upper", WS_CHILD | WS_VISIBLE, RECT{75, 40, 129, 94}, &host, kButtonId + 2);
    ASSERT_TRUE(SpinUntil([&] { return host.button.GetWindowRect().Height() == 75; }));
    SpinFor(milliseconds(300));
    int wx, wy;
    ScreenOrigin(reinterpret_cast<GtkWidget*>(host.m_hWnd), wx, wy);
    const auto click = [&](int x, int y) {
        Xdotool({"mousemove", std::to_string(wx + x), std::to_string(wy + y), "click", "1"});
    };
    click(60, 120);  // the lower one's own part
    EXPECT_TRUE(SpinUntil([&] { return host.clicks == 1; }));
    click(77, 120);  // beside the upper one, in the lower one's cut-off strip: neither's
    click(77, 80);   // where they overlap: the upper one's
    EXPECT_TRUE(SpinUntil([&] { return host.otherClicks == 1; }));
    EXPECT_EQ(host.clicks, 1) << "the strip beside the upper one is not the lower one's";

    AtkObject* lower = gtk_widget_get_accessible(reinterpret_cast<GtkWidget*>(host.button.m_hWnd));
    int x, y, w, h;
    atk_component_get_extents(ATK_COMPONENT(lower), &x, &y, &w, &h, ATK_XY_WINDOW);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{40, 62, 35, 75}));
    AtkObject* top = gtk_widget_get_accessible(reinterpret_cast<GtkWidget*>(upper.m_hWnd));
    atk_component_get_extents(ATK_COMPONENT(top), &x, &y, &w, &h, ATK_XY_WINDOW);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{75, 40, 54, 54}));
}

// Each of the program's image buttons, in a window of the size the program gives it: unfocused, it
// shows its strip's first frame exactly and nothing past it; with the keyboard in use it shows the
// ring over that frame, pixel for pixel, and nothing past the frame either. A focus that came
// without the keyboard (as a box gives its first tab stop the focus) shows no ring until a key
// is pressed; the focus leaving takes the ring away.
TEST(PngButton, ShowsItsFocusRingOnlyWhileTheKeyboardFocusIsOnIt) {
    const struct {
        const char* name;
        unsigned strip, ring;
        int windowWidth, windowHeight;
    } buttons[] = {
        {"minimise", 162, 191, 39, 75},
        {"close", 160, 190, 54, 54},
        {"OK", 175, 192, 256, 26},
        {"Cancel", 176, 192, 256, 26},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        ButtonHost host(true);
        host.button.SetPngStrip(b.strip, b.ring);
        host.button.MoveWindow(40, 40, b.windowWidth, b.windowHeight);
        const std::unique_ptr<Image> strip(LoadPngFromResource(b.strip));
        const std::unique_ptr<Image> ring(LoadPngFromResource(b.ring));
        ASSERT_TRUE(strip && ring);
        const int width = strip->GetWidth(), height = strip->GetHeight() / 4;
        ASSERT_EQ(ring->GetWidth(), width) << "a ring is one frame in size";
        ASSERT_EQ(ring->GetHeight(), height);
        // The screen as it should be over the button's window, without and with the ring.
        std::vector<uint32_t> plain, ringed;
        int changed = 0;
        for (int y = 0; y < b.windowHeight; ++y) {
            for (int x = 0; x < b.windowWidth; ++x) {
                const bool inFrame = x < width && y < height;
                const uint32_t frame =
                    inFrame ? Over(strip->PixelAt(x, y), Rgb(kGreen)) : Rgb(kGreen);
                plain.push_back(frame);
                ringed.push_back(inFrame ? Over(ring->PixelAt(x, y), frame) : frame);
                changed += ringed.back() != frame;
            }
        }
        ASSERT_GT(changed, 2 * (width + height)) << "the ring shows over the frame";
        ASSERT_TRUE(SpinUntil([&] {
            return gtk_widget_get_mapped(WidgetOf(host)) &&
                   host.button.GetWindowRect().Width() == b.windowWidth;
        }));
        GiveFocus(WidgetOf(host));
        int bx, by;
        ScreenOrigin(WidgetOf(host.button), bx, by);
        const auto shows = [&](const std::vector<uint32_t>& expected) {
            return SpinUntil(
                [&] { return ReadScreen(bx, by, b.windowWidth, b.windowHeight).rgb == expected; },
                seconds(5));
        };

        const auto keys = [](std::vector<std::string> args) { return [args] { Xdotool(args); }; };
        const struct {
            const char* what;
            std::function<void()> act;
            bool focused, ring;
        } steps[] = {
            {"as the window opens", nullptr, false, false},
            {"the focus given as a box gives it to its first button",
             [&] { gtk_widget_grab_focus(WidgetOf(host.button)); }, true, false},
            {"a key that does nothing else", keys({"key", "shift"}), true, true},
            {"Tab to the other button", keys({"key", "Tab"}), false, false},
            {"Shift+Tab back", keys({"key", "shift+Tab"}), true, true},
        };
        // A step that leaves the picture as it was is checked once the window has been painted
        // again after it, not before.
        int paints = 0;
        GdkFrameClock* clock = gdk_window_get_frame_clock(gtk_widget_get_window(WidgetOf(host)));
        const gulong counter = g_signal_connect_swapped(clock, "after-paint",
                                                        G_CALLBACK(+[](int* n) { ++*n; }), &paints);
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.act) {
                const int before = paints;
                step.act();
                EXPECT_TRUE(SpinUntil([&] { return paints > before; }));
            }
            EXPECT_TRUE(SpinUntil(
                [&] { return gtk_widget_has_focus(WidgetOf(host.button)) == step.focused; }));
            EXPECT_TRUE(shows(step.ring ? ringed : plain));
        }
        g_signal_handler_disconnect(clock, counter);
    }
}
