// The window layer under a window manager (openbox, which raises a window on a click into it):
// owned windows stay above their owner however they came to the screen, and the login page of a
// backdrop clicked while the page was still on its way shows over the backdrop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <atomic>
#include <string>
#include <thread>

#include "app/LoginApp.h"
#include "login/ScriptBridge.h"
#include "platform/MainLoop.h"
#include "tests/gui/GuiSupport.h"
#include "ui/LoginActiveDlg.h"
#include "ui/LoginDlg.h"

using namespace platform;
using namespace guitest;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr COLORREF kBlue = RGB(0x20, 0x40, 0xC0);
constexpr COLORREF kGreen = RGB(0x20, 0xA0, 0x40);
constexpr uint32_t kPageRgb = 0x10C060;

uint32_t ScreenPixel(int x, int y) {
    return ReadScreen(x, y, 1, 1).at(0, 0);
}

bool ShowsAt(int x, int y, uint32_t rgb, milliseconds limit = seconds(5)) {
    return SpinUntil([&] { return ScreenPixel(x, y) == rgb; }, limit);
}

void Click(int x, int y) {
    Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// The screen points a window was hit-tested at: where the pointer moved over it or pressed it.
struct HitPoints {
    std::vector<POINT> points;
    bool At(int x, int y) const {
        return std::any_of(points.begin(), points.end(),
                           [&](POINT p) { return p.x == x && p.y == y; });
    }
};

// A plain top-level window in one colour that records where it was hit-tested.
class PlainWindow : public CWnd {
public:
    PlainWindow(COLORREF color, const RECT& rect, CWnd* owner = nullptr) : m_brush(color) {
        CreateEx(0, u"plain", WS_POPUP, rect, owner);
    }
    unsigned OnNcHitTest(POINT point) override {
        hits.points.push_back(point);
        return HTCLIENT;
    }
    HBRUSH OnCtlColor(CDC*, CWnd*, unsigned) override { return &m_brush; }

    HitPoints hits;

private:
    CBrush m_brush;
};

// The program's backdrop, recording where it was hit-tested.
class CountingBackdrop : public CLoginDlg {
public:
    unsigned OnNcHitTest(POINT point) override {
        hits.points.push_back(point);
        return CLoginDlg::OnNcHitTest(point);
    }
    HitPoints hits;
};

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetQuitRequestForTesting();
        ASSERT_TRUE(WindowManagerRunning())
            << "these tests need a window manager (with-display.sh --wm)";
    }
    void TearDown() override { ResetQuitRequestForTesting(); }
};

}  // namespace

TEST_F(WindowManagerTest, OwnedWindowShownBeforeItsOwnerStaysAboveItWhenTheOwnerIsClicked) {
    PlainWindow owner(kBlue, RECT{200, 150, 800, 550});
    PlainWindow owned(kGreen, RECT{350, 250, 650, 450}, &owner);
    owned.ShowWindow(SW_SHOW);  // as the backdrop shows its panel before it shows itself
    ASSERT_TRUE(ShowsAt(500, 350, Rgb(kGreen)));
    owner.ShowWindow(SW_SHOW);
    ASSERT_TRUE(ShowsAt(250, 200, Rgb(kBlue)));
    ASSERT_TRUE(ShowsAt(500, 350, Rgb(kGreen))) << "the owned window shows over its owner";

    Click(250, 200);  // the window manager raises the owner; its owned window goes along
    ASSERT_TRUE(SpinUntil([&] { return owner.hits.At(250, 200); }));
    Click(500, 350);
    ASSERT_TRUE(SpinUntil([&] { return owned.hits.At(500, 350) || owner.hits.At(500, 350); }));
    EXPECT_TRUE(owned.hits.At(500, 350) && !owner.hits.At(500, 350))
        << "a click over the owned window reaches it, not its owner";
    EXPECT_TRUE(ShowsAt(500, 350, Rgb(kGreen)));
}

TEST_F(WindowManagerTest, LoginPageShowsOverTheBackdropClickedWhileItLoaded) {
    std::atomic<bool> requested{false}, answer{false};
    HttpServer server;
    server->Get("/client", [&](const httplib::Request&, httplib::Response& res) {
        requested = true;
        for (int i = 0; i < 3000 && !answer; ++i)
            std::this_thread::sleep_for(milliseconds(10));
        res.set_content("<body style='margin:0;background:#10c060'></body>", "text/html");
    });
    struct Answer {  // the page is let go before the server stops, however the test ends
        std::atomic<bool>& answer;
        ~Answer() { answer = true; }
    } letGo{answer};
    setenv("QARVELLE_LOGIN_HOST", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);

    CountingBackdrop backdrop;
    bool clickReachedBackdrop = false, pageShown = false;
    RunLater([&] {
        SpinUntil([&] {
            return requested && backdrop.m_pLoginActiveDlg &&
                   gtk_widget_get_mapped(GTK_WIDGET(backdrop.m_pLoginActiveDlg->m_hWnd)) &&
                   gtk_widget_get_mapped(GTK_WIDGET(backdrop.m_hWnd));
        });
        const RECT at = backdrop.GetWindowRect();
        // Where the browser will be, the panel lets clicks through to the backdrop's art while
        // the page is on its way.
        const int x = at.left + CLoginActiveDlg::kBrowserRect.left + 40;
        const int y = at.top + CLoginActiveDlg::kBrowserRect.top + 23;
        SpinUntil([&] { return ScreenPixel(x, y) != 0; });  // the art shows there
        Click(x, y);
        clickReachedBackdrop = SpinUntil([&] { return backdrop.hits.At(x, y); });
        answer = true;
        const int middleX =
            at.left +
            (CLoginActiveDlg::kBrowserRect.left + CLoginActiveDlg::kBrowserRect.right) / 2;
        const int middleY =
            at.top + (CLoginActiveDlg::kBrowserRect.top + CLoginActiveDlg::kBrowserRect.bottom) / 2;
        pageShown = ShowsAt(middleX, middleY, kPageRgb, seconds(15));
        gtk_window_close(GTK_WINDOW(backdrop.m_hWnd));
    });
    EXPECT_EQ(backdrop.DoModal(), 1);
    unsetenv("QARVELLE_LOGIN_HOST");
    EXPECT_TRUE(clickReachedBackdrop);
    EXPECT_TRUE(pageShown) << "the page shows in the panel over the backdrop";
    delete backdrop.m_pLoginActiveDlg;
    backdrop.m_pLoginActiveDlg = nullptr;
    theApp.m_pScriptBridge->m_pOwner = nullptr;
}
