// The window layer with real windows under an X server: layered windows by alpha and by colour
// key, dragging by HTCAPTION, modal runs and their endings, message boxes and the quit request.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

#include "app/LoginApp.h"
#include "login/GameLaunch.h"
#include "login/ScriptBridge.h"
#include "platform/Button.h"
#include "platform/Diagnostics.h"
#include "platform/Dialog.h"
#include "platform/MainLoop.h"
#include "platform/MessageBox.h"
#include "platform/WindowShape.h"
#include "tests/gui/GuiSupport.h"
#include "tests/support/Geometry.h"
#include "ui/GdiPlusPng.h"
#include "ui/LoginActiveDlg.h"
#include "ui/LoginDlg.h"

// Last: X11's own names (None, ...) would clash with the test framework's.
#include <gdk/gdkx.h>

// Deletions of a few watched objects, in the order they happen: what tells the teardown's
// order in any build, optimised or not. Every allocation of the process passes here.
namespace deletions {
constexpr int kWatched = 3;
std::atomic<const void*> watched[kWatched];
std::atomic<int> order[kWatched];
std::atomic<int> seen{0};

void Watch(std::initializer_list<const void*> objects) {
    seen = 0;
    int i = 0;
    for (const void* object : objects) {
        order[i] = -1;
        watched[i++] = object;
    }
}
void Note(const void* p) {
    if (!p) return;
    for (int i = 0; i < kWatched; ++i) {
        const void* expected = p;
        if (watched[i].load(std::memory_order_relaxed) == p &&
            watched[i].compare_exchange_strong(expected, nullptr)) {
            const int n = seen++;
            if (n < kWatched) order[n] = i;
        }
    }
}
std::vector<int> Order() {
    std::vector<int> result;
    for (int i = 0; i < std::min<int>(seen, kWatched); ++i)
        result.push_back(order[i]);
    return result;
}
}  // namespace deletions

// The pair is malloc and free, as the library's own: the compiler need not warn of the match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    deletions::Note(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    deletions::Note(p);
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    deletions::Note(p);
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

using namespace platform;
using namespace guitest;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace geometry = testsupport::geometry;

namespace {

constexpr COLORREF kGreen = RGB(0x20, 0xA0, 0x40);
constexpr COLORREF kYellow = RGB(0xFF, 0xFF, 0x00);
constexpr COLORREF kRed = RGB(0xD0, 0x10, 0x10);

// A plain top-level window painted in one colour that records the points it was hit at.
class RecordingWindow : public CWnd {
public:
    RecordingWindow(COLORREF color, const RECT& rect, unsigned hit = HTCLIENT)
        : m_brush(color), m_hit(hit) {
        CreateEx(0, u"recording", WS_POPUP, rect, nullptr);
        ShowWindow(SW_SHOW);
    }
    unsigned OnNcHitTest(POINT point) override {
        hits.push_back(point);
        return m_hit;
    }
    void OnMove(int x, int y) override { moves.push_back({x, y}); }
    void OnClose() override { ++closes; }
    HBRUSH OnCtlColor(CDC*, CWnd*, unsigned) override { return &m_brush; }

    // Whether the window was hit-tested at this screen point (a click there, or the pointer
    // moving there: the window under the pointer is hit-tested on every move).
    bool HitAt(int x, int y) const {
        return std::any_of(hits.begin(), hits.end(), [&](POINT p) { return p.x == x && p.y == y; });
    }

    std::vector<POINT> hits, moves;
    int closes = 0;

private:
    CBrush m_brush;
    unsigned m_hit;
};

// A child that paints itself in one colour.
class PaintedChild : public CWnd {
public:
    PaintedChild(CWnd& parent, const RECT& rect, COLORREF color) : m_color(color) {
        DialogItem item;
        item.windowClass = "static";
        item.style = WS_CHILD | WS_VISIBLE;
        item.rect = rect;
        CreateFromTemplateItem(item, &parent);
    }
    void OnPaint(CDC& dc) override { dc.FillSolidRect(GetClientRect(), m_color); }

private:
    COLORREF m_color;
};

void Click(int x, int y) {
    Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

uint32_t ScreenPixel(int x, int y) {
    return ReadScreen(x, y, 1, 1).at(0, 0);
}

// Waits until the screen shows `rgb` at the point.
bool ShowsAt(int x, int y, uint32_t rgb) {
    return SpinUntil([&] { return ScreenPixel(x, y) == rgb; }, seconds(5));
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ResetQuitRequestForTesting(); }
    void TearDown() override {
        ResetQuitRequestForTesting();
        SetMessageBoxPresenter(nullptr);
    }
};

}  // namespace

TEST_F(WindowTest, LayeredWindowFromTheArtShowsAndTakesClicksByAlpha) {
    RecordingWindow beneath(kGreen, RECT{0, 0, 1600, 1000});
    ASSERT_TRUE(ShowsAt(50, 50, Rgb(kGreen)));
    RecordingWindow art(0, RECT{0, 0, 100, 100});
    CLayeredPng layered;
    layered.m_hWnd = art.m_hWnd;
    layered.UpdateLayered();  // nothing loaded: nothing changes, not even the style
    EXPECT_FALSE(art.GetExStyle() & WS_EX_LAYERED);
    ASSERT_TRUE(layered.m_image.Load(155));
    art.MoveWindow(100, 80, 10, 10);
    layered.UpdateLayered();
    EXPECT_TRUE(art.GetExStyle() & WS_EX_LAYERED);
    ASSERT_TRUE(SpinUntil([&] {
        const RECT r = art.GetWindowRect();
        return r.left == 100 && r.top == 80 && r.Width() == geometry::kBackdropWidth &&
               r.Height() == geometry::kBackdropHeight;
    }));

    const Image& image = *layered.m_image.m_pImage;
    const POINT clear{10, 10}, opaque{700, 300};
    ASSERT_EQ(image.PixelAt(clear.x, clear.y) >> 24, 0u);
    ASSERT_EQ(image.PixelAt(opaque.x, opaque.y) >> 24, 255u);
    EXPECT_TRUE(
        ShowsAt(100 + opaque.x, 80 + opaque.y, image.PixelAt(opaque.x, opaque.y) & 0xFFFFFF));
    EXPECT_TRUE(ShowsAt(100 + clear.x, 80 + clear.y, Rgb(kGreen)));

    Click(100 + clear.x, 80 + clear.y);
    EXPECT_TRUE(SpinUntil([&] { return beneath.HitAt(100 + clear.x, 80 + clear.y); }));
    EXPECT_TRUE(art.hits.empty());
    Click(100 + opaque.x, 80 + opaque.y);
    EXPECT_TRUE(SpinUntil([&] { return art.HitAt(100 + opaque.x, 80 + opaque.y); }));
    EXPECT_FALSE(beneath.HitAt(100 + opaque.x, 80 + opaque.y));
}

TEST_F(WindowTest, ColourKeyedPixelsVanishAndLetClicksThrough) {
    RecordingWindow beneath(kGreen, RECT{0, 0, 1600, 1000});
    RecordingWindow keyed(kYellow, RECT{200, 200, 600, 500});
    PaintedChild child(keyed, RECT{100, 100, 200, 180}, kRed);
    ASSERT_TRUE(ShowsAt(250, 250, Rgb(kYellow)));  // not keyed yet: the key colour shows

    CLayeredPng layered;
    layered.m_hWnd = keyed.m_hWnd;
    layered.SetColorKey(kYellow);
    EXPECT_TRUE(keyed.GetExStyle() & WS_EX_LAYERED);
    EXPECT_TRUE(ShowsAt(250, 250, Rgb(kGreen)));
    EXPECT_TRUE(ShowsAt(350, 340, Rgb(kRed)));

    Click(250, 250);
    EXPECT_TRUE(SpinUntil([&] { return beneath.HitAt(250, 250); }));
    EXPECT_TRUE(keyed.hits.empty());
    Click(350, 340);
    EXPECT_TRUE(SpinUntil([&] { return keyed.HitAt(350, 340); }));
    EXPECT_FALSE(beneath.HitAt(350, 340));
}

namespace {

// A transparent owner-drawn button that paints only its top half.
class HalfPaintedButton : public CButton {
public:
    HalfPaintedButton(CWnd& parent, const RECT& rect) {
        DialogItem item;
        item.id = 77;
        item.windowClass = "button";
        item.style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
        item.exStyle = WS_EX_TRANSPARENT;
        item.rect = rect;
        CreateFromTemplateItem(item, &parent);
    }
    void DrawItem(DRAWITEMSTRUCT* item) override {
        const RECT r = item->rcItem;
        item->pDC->FillSolidRect(RECT{r.left, r.top, r.right, r.top + r.Height() / 2}, kRed);
    }
};

// A keyed window counting the commands of its children.
class CommandWindow : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    bool OnCommand(unsigned) override {
        ++commands;
        return true;
    }
    int commands = 0;
};

}  // namespace

TEST_F(WindowTest, TransparentChildOfAKeyedWindowShowsAndTakesClicksOnlyWhereItPaints) {
    RecordingWindow beneath(kGreen, RECT{0, 0, 1600, 1000});
    CommandWindow keyed(kYellow, RECT{200, 200, 600, 500});
    HalfPaintedButton button(keyed, RECT{100, 100, 140, 180});
    CLayeredPng layered;
    layered.m_hWnd = keyed.m_hWnd;
    layered.SetColorKey(kYellow);
    EXPECT_TRUE(ShowsAt(320, 310, Rgb(kRed)));    // the painted half
    EXPECT_TRUE(ShowsAt(320, 370, Rgb(kGreen)));  // the unpainted half shows what lies beneath

    Click(320, 370);
    EXPECT_TRUE(SpinUntil([&] { return beneath.HitAt(320, 370); }));
    Click(320, 310);
    EXPECT_TRUE(SpinUntil([&] { return keyed.commands == 1; }));
    EXPECT_FALSE(beneath.HitAt(320, 310));
}

TEST_F(WindowTest, CaptionHitDragsTheWindowWithThePointer) {
    RecordingWindow window(kGreen, RECT{300, 200, 700, 500}, HTCAPTION);
    ASSERT_TRUE(ShowsAt(400, 300, Rgb(kGreen)));
    Xdotool({"mousemove", "400", "300", "mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        Xdotool({"mousemove", std::to_string(400 + step * 20), std::to_string(300 + step * 12)});
        SpinFor(milliseconds(30));
    }
    Xdotool({"mouseup", "1"});
    EXPECT_TRUE(SpinUntil([&] {
        const RECT r = window.GetWindowRect();
        return r.left == 420 && r.top == 272;
    }));
    ASSERT_FALSE(window.moves.empty());
    EXPECT_EQ(window.moves.back().x, 420);
    EXPECT_EQ(window.moves.back().y, 272);
    EXPECT_GE(window.moves.size(), 2u);  // each step reaches OnMove, not just the last
}

TEST_F(WindowTest, MessageBoxesNeverShowWhileAQuitIsPending) {
    const auto dialogShowing = [] {
        GList* windows = gtk_window_list_toplevels();
        bool showing = false;
        for (GList* w = windows; w; w = w->next) {
            showing |= GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data));
        }
        g_list_free(windows);
        return showing;
    };
    // Open: a quit posted meanwhile closes it.
    std::atomic_bool seen{false};
    struct Probe {
        std::function<bool()> showing;
        std::atomic_bool* seen;
    } probe{dialogShowing, &seen};
    const guint timer = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Probe*>(data);
            if (!p->showing()) return G_SOURCE_CONTINUE;
            *p->seen = true;
            PostQuitMessage(16);
            return G_SOURCE_REMOVE;
        },
        &probe);
    EXPECT_EQ(MessageBoxW(nullptr, u"一条消息", u"标题", MB_OK), IDOK);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(dialogShowing());
    g_source_remove(timer);
    // Opened while the quit is pending: never shown at all.
    EXPECT_EQ(MessageBoxW(nullptr, u"another", u"caption", MB_OK), IDOK);
    SpinFor(milliseconds(200));
    EXPECT_FALSE(dialogShowing());
}

namespace {

// A dialog on the backdrop's template that ends as a test says.
class EndingDialog : public CDialog {
public:
    explicit EndingDialog(unsigned id, std::function<void(EndingDialog&)> onInit)
        : CDialog(id), m_onInit(std::move(onInit)) {}
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        m_onInit(*this);
        return true;
    }

private:
    std::function<void(EndingDialog&)> m_onInit;
};

}  // namespace

// The desktop's close (the window manager's close button or Alt+F4) reaches a window only while
// it is enabled: a modal run's disabled owner is not closed behind its box.
TEST_F(WindowTest, DisabledWindowIgnoresTheDesktopsClose) {
    RecordingWindow window(kGreen, RECT{0, 0, 100, 100});
    const auto closeFromTheDesktop = [&] {
        gtk_window_close(GTK_WINDOW(window.m_hWnd));  // what a window manager's close sends
        SpinFor(milliseconds(100));
        return window.closes;
    };
    EXPECT_EQ(closeFromTheDesktop(), 1);
    window.EnableWindow(false);
    EXPECT_EQ(closeFromTheDesktop(), 1);
    window.EnableWindow(true);
    EXPECT_EQ(closeFromTheDesktop(), 2);
}

TEST_F(WindowTest, ModalRunsEndByEndDialogByClosingOrByAQuit) {
    std::vector<std::u16string> boxes;
    SetMessageBoxPresenter(
        [&](CWnd*, const std::u16string& text, const std::u16string& caption, unsigned) {
            boxes.push_back(caption + u"|" + text);
            return IDOK;
        });
    const std::u16string startFailed =
        std::u16string(kStartFailedCaption) + u"|" + kStartFailedText;

    EndingDialog ended(102, [](EndingDialog& d) { RunLater([&d] { d.EndDialog(7); }); });
    EXPECT_EQ(theApp.RunMainWindow(ended), 7);
    EXPECT_EQ(ended.m_hWnd, nullptr);  // the run destroys its window

    EndingDialog closed(
        102, [](EndingDialog& d) { RunLater([&d] { gtk_window_close(GTK_WINDOW(d.m_hWnd)); }); });
    EXPECT_EQ(theApp.RunMainWindow(closed), IDCANCEL);  // a dialog's close is its Cancel

    EndingDialog quit(102, [](EndingDialog&) { RunLater([] { PostQuitMessage(16); }); });
    EXPECT_EQ(theApp.RunMainWindow(quit), -1);
    EXPECT_EQ(PostedQuitCode(), 16);
    EXPECT_TRUE(boxes.empty()) << "after a posted quit the start-failure box is never seen";
    ResetQuitRequestForTesting();

    EndingDialog missing(4242,
                         [](EndingDialog&) { ADD_FAILURE() << "a missing template never runs"; });
    EXPECT_EQ(theApp.RunMainWindow(missing), -1);
    EXPECT_EQ(boxes, std::vector<std::u16string>{startFailed});
}

TEST_F(WindowTest, BackdropIsTheArtCentredWithThePanelOverIt) {
    std::optional<RECT> backdropRect, panelRect;
    bool layered = false, keyed = false, hasIcon = false;
    std::string title;
    std::optional<RECT> browserOnScreen;
    bool panelActive = false, backdropActive = true;
    CLoginDlg backdrop;
    RunLater([&] {
        // The browser shows once its first navigation completes (an error page will do).
        if (CLoginActiveDlg* panel = backdrop.m_pLoginActiveDlg;
            panel && SpinUntil([&] { return panel->m_browser.IsWindowVisible(); }, seconds(20))) {
            auto* view = reinterpret_cast<GtkWidget*>(panel->m_browser.m_hWnd);
            SpinUntil([&] { return gtk_widget_get_mapped(view); });
            SpinFor(milliseconds(200));
            int x = 0, y = 0, px = 0, py = 0;
            ScreenOrigin(view, x, y);
            ScreenOrigin(reinterpret_cast<GtkWidget*>(panel->m_hWnd), px, py);
            browserOnScreen = RECT{x - px, y - py, x - px + gtk_widget_get_allocated_width(view),
                                   y - py + gtk_widget_get_allocated_height(view)};
            // With no window manager, only the page that shows gives the panel the keyboard.
            panelActive = SpinUntil([&] { return gtk_window_is_active(GTK_WINDOW(panel->m_hWnd)); },
                                    seconds(5));
            backdropActive = gtk_window_is_active(GTK_WINDOW(backdrop.m_hWnd));
        }
        backdropRect = backdrop.GetWindowRect();
        title = gtk_window_get_title(GTK_WINDOW(backdrop.m_hWnd));
        hasIcon = gtk_window_get_icon(GTK_WINDOW(backdrop.m_hWnd)) != nullptr;
        if (backdrop.m_pLoginActiveDlg) {
            panelRect = backdrop.m_pLoginActiveDlg->GetWindowRect();
            keyed = backdrop.m_pLoginActiveDlg->GetExStyle() & WS_EX_LAYERED;
        }
        layered = backdrop.GetExStyle() & WS_EX_LAYERED;
        gtk_window_close(GTK_WINDOW(backdrop.m_hWnd));
    });
    EXPECT_EQ(backdrop.DoModal(), 1);  // the backdrop's close ends its run with 1
    ASSERT_TRUE(backdropRect && panelRect);
    EXPECT_EQ(backdropRect->Width(), geometry::kBackdropWidth);
    EXPECT_EQ(backdropRect->Height(), geometry::kBackdropHeight);
    EXPECT_EQ(backdropRect->left, (1600 - geometry::kBackdropWidth) / 2);
    EXPECT_EQ(backdropRect->top, (1000 - geometry::kBackdropHeight) / 2);
    EXPECT_EQ(panelRect->left, backdropRect->left);
    EXPECT_EQ(panelRect->top, backdropRect->top);
    EXPECT_EQ(panelRect->Width(), geometry::kBackdropWidth);
    EXPECT_TRUE(layered);
    EXPECT_TRUE(keyed);
    EXPECT_EQ(title, "Qarvelle");
    EXPECT_TRUE(hasIcon) << "what the window manager shows for the minimised backdrop";
    EXPECT_TRUE(panelActive)
        << "the page takes the keyboard without a click, with no window manager";
    EXPECT_FALSE(backdropActive);
    ASSERT_TRUE(browserOnScreen) << "the browser shows";
    EXPECT_EQ(browserOnScreen->left, geometry::kBrowser.left)
        << "where the panel shows its browser";
    EXPECT_EQ(browserOnScreen->top, geometry::kBrowser.top);
    EXPECT_EQ(browserOnScreen->Width(), geometry::kBrowser.width);
    EXPECT_EQ(browserOnScreen->Height(), geometry::kBrowser.height);
    ASSERT_NE(backdrop.m_pLoginActiveDlg, nullptr);
    EXPECT_EQ(backdrop.m_pLoginActiveDlg->m_hWnd, nullptr) << "the owned panel goes with its owner";
    delete backdrop.m_pLoginActiveDlg;
    backdrop.m_pLoginActiveDlg = nullptr;
    theApp.m_pScriptBridge->m_pOwner = nullptr;
}

TEST_F(WindowTest, EnterAndEscapeAreOkAndCancel) {
    for (const auto& [key, result] : {std::pair{"Return", IDOK}, std::pair{"Escape", IDCANCEL}}) {
        SCOPED_TRACE(key);
        EndingDialog dialog(102, [key = std::string(key)](EndingDialog& d) {
            RunLater([&d, key] {
                GiveFocus(reinterpret_cast<GtkWidget*>(d.m_hWnd));
                Xdotool({"key", key});
            });
        });
        EXPECT_EQ(dialog.DoModal(), result);
    }
    // The backdrop takes neither: its run goes on until it is closed. Nor does the panel over
    // it: it stays.
    CLoginDlg backdrop;
    bool stillRunning = false, panelStays = false;
    RunLater([&] {
        GiveFocus(reinterpret_cast<GtkWidget*>(backdrop.m_hWnd));
        Xdotool({"key", "Return"});
        Xdotool({"key", "Escape"});
        SpinFor(milliseconds(300));
        stillRunning = backdrop.m_hWnd != nullptr;
        CLoginActiveDlg* panel = backdrop.m_pLoginActiveDlg;
        if (stillRunning && panel && panel->m_hWnd) {
            // The keys go to the panel itself, as after a click on its surface.
            gtk_window_set_focus(GTK_WINDOW(panel->m_hWnd), nullptr);
            GiveFocus(reinterpret_cast<GtkWidget*>(panel->m_hWnd));
            Xdotool({"key", "Return"});
            Xdotool({"key", "Escape"});
            SpinFor(milliseconds(300));
            panelStays = panel->m_hWnd && panel->IsWindowVisible() && backdrop.m_hWnd;
        }
        if (backdrop.m_hWnd) gtk_window_close(GTK_WINDOW(backdrop.m_hWnd));
    });
    EXPECT_EQ(backdrop.DoModal(), 1);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(panelStays);
    delete backdrop.m_pLoginActiveDlg;
    backdrop.m_pLoginActiveDlg = nullptr;
    theApp.m_pScriptBridge->m_pOwner = nullptr;
}

TEST_F(WindowTest, ButtonClicksReachTheirDialogAsCommands) {
    class Buttons : public CDialog {
    public:
        Buttons() : CDialog(172) {}
        void DoDataExchange(CDataExchange* pDX) override {
            DDX_Control(pDX, 1008, ok);
            DDX_Control(pDX, 1009, cancel);
        }
        bool OnInitDialog() override {
            ok.MoveWindow(20, 20, 100, 30);
            cancel.MoveWindow(140, 20, 100, 30);
            return true;
        }
        bool OnCommand(unsigned id) override {
            commands.push_back(id);
            return true;
        }
        CButton ok, cancel;
        std::vector<unsigned> commands;
    } dialog;
    std::optional<std::vector<unsigned>> seen;
    RunLater([&] {
        SpinFor(milliseconds(200));
        int x, y;
        ScreenOrigin(reinterpret_cast<GtkWidget*>(dialog.ok.m_hWnd), x, y);
        Click(x + 50, y + 15);  // one click
        Xdotool({"mousemove", std::to_string(x + 170), std::to_string(y + 15), "click", "--repeat",
                 "2", "--delay", "80", "1"});  // a double click
        Xdotool({"mousemove", std::to_string(x + 50), std::to_string(y + 15), "mousedown", "1"});
        Xdotool({"mousemove", std::to_string(x + 50), std::to_string(y + 200), "mouseup",
                 "1"});  // let go outside
        SpinFor(milliseconds(300));
        seen = dialog.commands;
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (std::vector<unsigned>{1008, 1009, 1009}));
}

// The art is the window's background in the X server: it shows the moment the window maps,
// before the program has painted anything.
TEST_F(WindowTest, LayeredArtShowsAsTheWindowMapsBeforeAnyPaint) {
    RecordingWindow beneath(kGreen, RECT{0, 0, 1600, 1000});
    ASSERT_TRUE(ShowsAt(50, 50, Rgb(kGreen)));
    CWnd art;
    ASSERT_TRUE(art.CreateEx(0, u"art", WS_POPUP, RECT{100, 80, 300, 280}, nullptr));
    CLayeredPng layered;
    layered.m_hWnd = art.m_hWnd;
    ASSERT_TRUE(layered.m_image.Load(155));
    layered.UpdateLayered();
    int paints = 0;
    g_signal_connect_swapped(reinterpret_cast<GtkWidget*>(art.m_hWnd), "draw",
                             G_CALLBACK(+[](int* count) {
                                 ++*count;
                                 return FALSE;
                             }),
                             &paints);
    art.ShowWindow(SW_SHOW);
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);  // the server mapped it
    const uint32_t opaque = layered.m_image.m_pImage->PixelAt(700, 300);
    ASSERT_EQ(opaque >> 24, 255u);
    EXPECT_EQ(paints, 0);
    EXPECT_EQ(ScreenPixel(100 + 700, 80 + 300), opaque & 0xFFFFFF);
    EXPECT_EQ(ScreenPixel(100 + 10, 80 + 10), Rgb(kGreen));  // transparent: shaped out
}

// A window's client rectangle is its size: asking for it costs no trip to the X server, though
// buttons ask at every paint. The monitors are read from the server once per turn of the loop.
TEST_F(WindowTest, ClientRectanglesAndRepeatedMonitorQueriesSendTheServerNothing) {
    RecordingWindow window(kGreen, RECT{100, 100, 400, 300});
    ASSERT_TRUE(SpinUntil(
        [&] { return gtk_widget_get_mapped(reinterpret_cast<GtkWidget*>(window.m_hWnd)); }));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const auto requestsOf = [&](const std::function<void()>& call) {
        const unsigned long before = NextRequest(display);
        call();
        return NextRequest(display) - before;
    };
    RECT client{};
    EXPECT_EQ(requestsOf([&] { client = window.GetClientRect(); }), 0u);
    EXPECT_EQ(client.Width(), 300);
    EXPECT_EQ(client.Height(), 200);

    SpinFor(std::chrono::milliseconds(50));
    MONITORINFO first{}, again{};
    EXPECT_GT(requestsOf([&] {
                  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &first);
              }),
              0u);
    EXPECT_EQ(requestsOf([&] {
                  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &again);
              }),
              0u);
    EXPECT_EQ(first.rcWork.right, again.rcWork.right);
    SpinFor(std::chrono::milliseconds(50));  // a turn of the loop: read anew
    EXPECT_GT(requestsOf([&] {
                  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &again);
              }),
              0u);
}

// A window not yet on the screen, or shown but not yet reported mapped, is where it was last
// asked to be: saying so asks the X server nothing (GTK, with no window manager running, looks
// for one at every call), and the server then puts it there.
TEST_F(WindowTest, AWindowNotYetShownIsWhereItWasAskedWithoutATripToTheServer) {
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, u"placed", WS_POPUP, RECT{10, 10, 210, 110}, nullptr));
    window.SetWindowPos(nullptr, 321, 123, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    window.SetWindowPos(nullptr, 0, 0, 240, 130, SWP_NOMOVE | SWP_NOZORDER);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const unsigned long before = NextRequest(display);
    const RECT asked = window.GetWindowRect();
    EXPECT_EQ(NextRequest(display) - before, 0u);
    EXPECT_EQ(asked.left, 321);
    EXPECT_EQ(asked.top, 123);
    EXPECT_EQ(asked.Width(), 240);
    EXPECT_EQ(asked.Height(), 130);

    window.ShowWindow(SW_SHOW);
    // Shown, but not yet reported on the screen by the server: still where it was asked to be.
    const unsigned long shownAt = NextRequest(display);
    const RECT justShown = window.GetWindowRect();
    EXPECT_EQ(NextRequest(display) - shownAt, 0u);
    EXPECT_EQ(justShown.left, 321);
    EXPECT_EQ(justShown.top, 123);
    auto* widget = reinterpret_cast<GtkWidget*>(window.m_hWnd);
    bool reported = false;
    const gulong watch = g_signal_connect(
        widget, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer seen) -> gboolean {
            *static_cast<bool*>(seen) = true;
            return FALSE;
        }),
        &reported);
    ASSERT_TRUE(SpinUntil([&] { return reported; }));
    g_signal_handler_disconnect(widget, watch);
    const auto serverPlace = [&] {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);  // the server's word
        return std::pair{x, y};
    };
    EXPECT_EQ(serverPlace(), std::pair(321, 123));
    const auto placeAsked = [&] {
        const unsigned long at = NextRequest(display);
        const RECT rect = window.GetWindowRect();
        EXPECT_EQ(NextRequest(display) - at, 0u) << "no request to the server";
        return std::pair{int{rect.left}, int{rect.top}};
    };
    EXPECT_EQ(placeAsked(), std::pair(321, 123)) << "on the screen, as its move notice has it";

    // Moved on the screen: where it was asked to be at once, and where the server put it after.
    window.SetWindowPos(nullptr, 400, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(placeAsked(), std::pair(400, 200));
    ASSERT_TRUE(SpinUntil([&] { return serverPlace() == std::pair(400, 200); }));
    EXPECT_EQ(placeAsked(), std::pair(400, 200));
}

// The art decoded ahead, on a worker while the windows are made, is the same picture as one
// decoded when it is loaded, and comes with its shape already worked out.
TEST_F(WindowTest, ArtDecodedAheadIsTheSamePictureWithItsShape) {
    CGdiPlusPngResource earlier;  // takes what an earlier test in this process prepared, if any
    ASSERT_TRUE(earlier.Load(155));
    CGdiPlusPngResource plain;
    ASSERT_TRUE(plain.Load(155));
    PreparePngResource(155);
    CGdiPlusPngResource ahead;
    ASSERT_TRUE(ahead.Load(155));
    cairo_surface_t* const planes[] = {plain.m_pImage->Surface(), ahead.m_pImage->Surface()};
    EXPECT_EQ(KeptOpaqueRegion(planes[0]), nullptr);
    ASSERT_NE(KeptOpaqueRegion(planes[1]), nullptr);
    const int height = cairo_image_surface_get_height(planes[0]);
    const int stride = cairo_image_surface_get_stride(planes[0]);
    ASSERT_EQ(height, cairo_image_surface_get_height(planes[1]));
    ASSERT_EQ(stride, cairo_image_surface_get_stride(planes[1]));
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(planes[0]),
                          cairo_image_surface_get_data(planes[1]), size_t(height) * stride),
              0);
    const CairoRegionPtr worked = OpaqueRegion(planes[0]);
    EXPECT_TRUE(cairo_region_equal(worked.get(), KeptOpaqueRegion(planes[1])));
    EXPECT_GT(cairo_region_num_rectangles(worked.get()), 100);

    CGdiPlusPngResource again;  // taken once: a later load decodes anew
    ASSERT_TRUE(again.Load(155));
    EXPECT_EQ(KeptOpaqueRegion(again.m_pImage->Surface()), nullptr);
}

// Without a compositor a partly transparent pixel shows its own colour, alpha dropped; once one
// starts, the same window blends it over what lies beneath. The window's copy is in the X
// server: neither the window nor the picture it was given hold the decoded pixels once it shows,
// and the window decodes them again when the compositor's coming asks for a new copy.
TEST_F(WindowTest, PartlyTransparentArtShowsUnblendedThenBlendsOnceACompositorRuns) {
    ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
    RecordingWindow beneath(kGreen, RECT{0, 0, 1600, 1000});
    RecordingWindow art(0, RECT{100, 80, 200, 200});
    CLayeredPng layered;
    layered.m_hWnd = art.m_hWnd;
    ASSERT_TRUE(layered.m_image.Load(155));
    cairo_surface_t* const decoded = cairo_surface_reference(layered.m_image.m_pImage->Surface());
    layered.UpdateLayered();
    EXPECT_TRUE(
        SpinUntil([&] { return cairo_surface_get_reference_count(decoded) == 1; }, seconds(5)))
        << "the decoded art is still held " << cairo_surface_get_reference_count(decoded) - 1
        << " more time(s)";
    cairo_surface_destroy(decoded);
    const Image& image = *layered.m_image.m_pImage;
    POINT soft{-1, -1};  // a pixel of the mist along the art's foot
    for (int y = 640; y < geometry::kBackdropHeight && soft.x < 0; ++y) {
        for (int x = 200; x < 1100 && soft.x < 0; x += 7) {
            const uint32_t alpha = image.PixelAt(x, y) >> 24;
            if (alpha > 40 && alpha < 120) soft = {x, y};
        }
    }
    ASSERT_GE(soft.x, 0);
    const uint32_t pixel = image.PixelAt(soft.x, soft.y), alpha = pixel >> 24;
    const auto straight = [&](int shift) { return ((pixel >> shift) & 0xFF) * 255 / alpha; };
    const uint32_t unblended = (straight(16) << 16) | (straight(8) << 8) | straight(0);
    EXPECT_TRUE(
        SpinUntil([&] { return ColoursNear(ScreenPixel(100 + soft.x, 80 + soft.y), unblended, 3); },
                  seconds(5)))
        << std::hex << "got " << ScreenPixel(100 + soft.x, 80 + soft.y) << ", expected about "
        << unblended;

    GPid compositor = 0;
    gchar* argv[] = {const_cast<gchar*>("xcompmgr"), const_cast<gchar*>("-n"), nullptr};
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              &compositor, nullptr));
    ASSERT_TRUE(
        SpinUntil([] { return gdk_screen_is_composited(gdk_screen_get_default()); }, seconds(10)));
    const auto blended = [&](int shift, uint32_t under) {
        return ((pixel >> shift) & 0xFF) + under * (255 - alpha) / 255;
    };
    const uint32_t expected =
        (blended(16, 0x20) << 16) | (blended(8, 0xA0) << 8) | blended(0, 0x40);
    const auto close = [&](uint32_t got) { return ColoursNear(got, expected, 3); };
    EXPECT_TRUE(
        SpinUntil([&] { return close(ScreenPixel(100 + soft.x, 80 + soft.y)); }, seconds(5)))
        << std::hex << "got " << ScreenPixel(100 + soft.x, 80 + soft.y) << ", expected about "
        << expected;
    kill(compositor, SIGTERM);
    g_spawn_close_pid(compositor);
}

TEST_F(WindowTest, ProgramRunEndsByQuitOrCloseAndTearsDownPanelBridgeBackdrop) {
    std::vector<std::u16string> boxes;
    SetMessageBoxPresenter([&](CWnd*, const std::u16string& text, const std::u16string&, unsigned) {
        boxes.push_back(text);
        return IDOK;
    });
    CImpIDispatch* const testsBridge = theApp.m_pScriptBridge;
    // Ends the run once the page has taken the bridge (its first document committed), or after
    // 30 s, whichever comes first.
    const auto endAfterStart = [](std::function<void(CLoginDlg&)> end) {
        struct Ending {
            std::function<void(CLoginDlg&)> end;
            std::chrono::steady_clock::time_point deadline;
        };
        g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                auto* ending = static_cast<Ending*>(data);
                auto* main = dynamic_cast<CLoginDlg*>(theApp.m_pMainWnd);
                const bool started =
                    main && theApp.m_pScriptBridge && theApp.m_pScriptBridge->ReferenceCount() >= 1;
                if (!started && std::chrono::steady_clock::now() < ending->deadline) {
                    return G_SOURCE_CONTINUE;
                }
                const std::unique_ptr<Ending> done(ending);
                if (main) done->end(*main);
                return G_SOURCE_REMOVE;
            },
            new Ending{std::move(end),
                       std::chrono::steady_clock::now() + std::chrono::seconds(30)});
    };

    // Teardown deletes the panel, then the bridge, then the backdrop (its icon goes first of
    // what the backdrop holds).
    const std::vector<int> panelBridgeBackdrop{0, 1, 2};
    const auto watchTeardown = [](CLoginDlg& main) {
        deletions::Watch({main.m_pLoginActiveDlg, theApp.m_pScriptBridge, main.m_hIcon});
    };

    // A posted quit: the run ends, nothing is shown, the process would exit with 16.
    endAfterStart([&](CLoginDlg& main) {
        EXPECT_NE(main.m_pLoginActiveDlg, nullptr);
        EXPECT_EQ(theApp.m_pScriptBridge->m_pOwner, main.m_pLoginActiveDlg);
        EXPECT_GE(theApp.m_pScriptBridge->ReferenceCount(), 1) << "the page holds the bridge";
        watchTeardown(main);
        PostQuitMessage(16);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(deletions::Order(), panelBridgeBackdrop);
    EXPECT_EQ(PostedQuitCode(), 16);
    EXPECT_EQ(theApp.m_pScriptBridge, nullptr);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    ResetQuitRequestForTesting();

    // Closing the backdrop: no quit request, so the process would exit with 0.
    endAfterStart([&](CLoginDlg& main) {
        watchTeardown(main);
        gtk_window_close(GTK_WINDOW(main.m_hWnd));
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(deletions::Order(), panelBridgeBackdrop);
    EXPECT_FALSE(IsQuitPending());
    EXPECT_EQ(theApp.m_pScriptBridge, nullptr);
    EXPECT_TRUE(boxes.empty());
    theApp.m_pScriptBridge = testsBridge;
}

// A box without an owner waits in its own loop while the program's other windows keep taking
// input.
TEST_F(WindowTest, MessageBoxWithoutOwnerLeavesTheOtherWindowsWorking) {
    class Buttons : public CDialog {
    public:
        Buttons() : CDialog(172) {}
        void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1008, ok); }
        bool OnInitDialog() override {
            MoveWindow(0, 0, 300, 100);
            ok.MoveWindow(20, 20, 100, 30);
            return true;
        }
        bool OnCommand(unsigned id) override {
            commands.push_back(id);
            return true;
        }
        CButton ok;
        std::vector<unsigned> commands;
    } other;
    ASSERT_TRUE(other.Create(172));
    other.ShowWindow(SW_SHOW);
    GtkWidget* box = nullptr;
    std::optional<std::vector<unsigned>> whileOpen;
    RunLater([&] {
        SpinUntil([&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next) {
                if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                    box = GTK_WIDGET(w->data);
            }
            g_list_free(windows);
            return box != nullptr;
        });
        SpinFor(milliseconds(200));
        int x, y;
        ScreenOrigin(reinterpret_cast<GtkWidget*>(other.ok.m_hWnd), x, y);
        Click(x + 50, y + 15);
        SpinUntil([&] { return !other.commands.empty(); }, seconds(3));
        whileOpen = other.commands;
        if (box) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"一条消息", u"标题", MB_OK), IDOK);
    ASSERT_NE(box, nullptr) << "the box showed";
    ASSERT_TRUE(whileOpen);
    EXPECT_EQ(*whileOpen, std::vector<unsigned>{1008}) << "the other window took the click";
}

namespace {

// Every x position a top-level window was configured at, in order.
std::vector<int>* RecordPositions(GtkWidget* window) {
    auto* positions = new std::vector<int>;
    g_signal_connect_data(
        window, "configure-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, std::vector<int>* p) -> gboolean {
            if (p->empty() || p->back() != event->x) p->push_back(event->x);
            return FALSE;
        }),
        positions, [](gpointer data, GClosure*) { delete static_cast<std::vector<int>*>(data); },
        GConnectFlags(0));
    return positions;
}

}  // namespace

// Whichever window leads, the other follows, and the follower's moves never come back to the
// leader: the leader goes only where it is sent, one step after the other.
TEST_F(WindowTest, MovesOfThePairHaveNoEcho) {
    CLoginDlg backdrop;
    constexpr int kSteps = 8, kStep = 10;
    struct Pair {
        std::vector<int> leader, follower;
        int leaderAt = 0, followerAt = 0, sentTo = 0;
    };
    std::optional<Pair> panelLeading, backdropLeading;
    RunLater(
        [&] {
            CLoginActiveDlg* panel = backdrop.m_pLoginActiveDlg;
            auto* panelWindow = reinterpret_cast<GtkWidget*>(panel->m_hWnd);
            auto* backdropWindow = reinterpret_cast<GtkWidget*>(backdrop.m_hWnd);
            ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(panelWindow); }));
            SpinFor(milliseconds(300));
            std::vector<int>* panelMoves = RecordPositions(panelWindow);
            std::vector<int>* backdropMoves = RecordPositions(backdropWindow);
            // Steps to the right, the next as soon as the leader reached the last: the
            // follower's answer to one step comes while the leader makes the next, where an echo
            // would send the leader back.
            const auto lead = [&](CWnd& leader, std::vector<int>& leaderMoves, CWnd& follower,
                                  std::vector<int>& followerMoves) {
                leaderMoves.clear();
                followerMoves.clear();
                const RECT from = leader.GetWindowRect();
                for (int i = 1; i <= kSteps; ++i) {
                    const int x = from.left + i * kStep;
                    gtk_window_move(GTK_WINDOW(leader.m_hWnd), x, from.top);
                    SpinUntil(
                        [&] {
                            return std::find(leaderMoves.begin(), leaderMoves.end(), x) !=
                                   leaderMoves.end();
                        },
                        seconds(2));
                }
                SpinFor(milliseconds(600));
                return Pair{leaderMoves, followerMoves, leader.GetWindowRect().left,
                            follower.GetWindowRect().left, from.left + kSteps * kStep};
            };
            backdrop.m_bDragFlag = false;  // as after a hit test on the panel
            panelLeading = lead(*panel, *panelMoves, backdrop, *backdropMoves);
            backdrop.m_bDragFlag = true;  // as after a hit test on the art
            backdropLeading = lead(backdrop, *backdropMoves, *panel, *panelMoves);
            gtk_window_close(GTK_WINDOW(backdrop.m_hWnd));
        },
        300);
    EXPECT_EQ(backdrop.DoModal(), 1);
    delete backdrop.m_pLoginActiveDlg;
    backdrop.m_pLoginActiveDlg = nullptr;
    theApp.m_pScriptBridge->m_pOwner = nullptr;

    const auto show = [](const std::vector<int>& v) {
        std::string text;
        for (int x : v)
            text += std::to_string(x) + " ";
        return text;
    };
    for (const auto& [name, pair] :
         {std::pair{"panel leads", panelLeading}, std::pair{"backdrop leads", backdropLeading}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pair);
        EXPECT_TRUE(std::is_sorted(pair->leader.begin(), pair->leader.end()))
            << "never sent back: " << show(pair->leader);
        EXPECT_EQ(pair->leader.size(), size_t(kSteps)) << "once a step: " << show(pair->leader);
        EXPECT_TRUE(std::is_sorted(pair->follower.begin(), pair->follower.end()))
            << show(pair->follower);
        EXPECT_EQ(pair->leaderAt, pair->sentTo);
        EXPECT_EQ(pair->followerAt, pair->sentTo) << "the other window follows";
    }
}

namespace {

// How a death-test child ended: aborted where the build checks its contracts, else by the
// statement's own exit with code 0.
bool EndedAsTheBuildChecks(int status) {
    if (kContractChecks) return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A window whose close and commands fail the first time they come.
class FailingOnce : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    void OnClose() override {
        if (++closes == 1) throw std::runtime_error("the first close fails");
    }
    bool OnCommand(unsigned) override {
        if (++commands == 1) throw std::runtime_error("the first command fails");
        return true;
    }
    int commands = 0;
};

}  // namespace

// A handler that throws costs only its own event, and the failure is told: in a build that
// checks its contracts the program stops right there; otherwise the next event is handled.
TEST_F(WindowTest, HandlerFailuresAreReportedAndStopBuildsThatCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process with its own display link
    struct Case {
        const char* name;
        const char* report;
        int (*twice)(FailingOnce& window);  // the event twice; returns how often it was handled
    };
    const Case cases[] = {
        {"close", "a handler failed in CWnd::OnClose: the first close fails",
         [](FailingOnce& window) {
             for (int i = 0; i < 2; ++i) {
                 gtk_window_close(GTK_WINDOW(window.m_hWnd));
                 SpinUntil([&] { return window.closes > i; }, seconds(5));
             }
             return window.closes;
         }},
        {"button click", "a handler failed in CWnd::OnCommand: the first command fails",
         [](FailingOnce& window) {
             CButton button;
             button.Create(u"OK", WS_CHILD | WS_VISIBLE, RECT{20, 20, 120, 50}, &window, IDOK);
             SpinFor(milliseconds(200));
             for (int i = 0; i < 2; ++i) {
                 Click(170, 135);
                 SpinUntil([&] { return window.commands > i; }, seconds(5));
             }
             return window.commands;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                FailingOnce window(kGreen, RECT{100, 100, 400, 300});
                ASSERT_TRUE(ShowsAt(150, 150, Rgb(kGreen)));
                std::_Exit(c.twice(window) == 2 ? 0 : 1);
            },
            EndedAsTheBuildChecks, c.report);
    }
}

// The window layer is used from the GUI thread only: a build that checks its contracts stops
// a call from any other thread before it reaches GTK.
TEST_F(WindowTest, WindowCallsOffTheGuiThreadStopBuildsThatCheck) {
    if (!kContractChecks) GTEST_SKIP() << "only builds that check their contracts stop";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto offTheGuiThread = [](const std::function<void()>& call) {
        std::thread(call).join();
    };
    EXPECT_DEATH(offTheGuiThread([] {
                     RecordingWindow(kGreen, RECT{0, 0, 100, 100});
                 }),
                 "CWnd::CreateEx called off the GUI thread");
    EXPECT_DEATH(
        {
            RecordingWindow window(kGreen, RECT{0, 0, 100, 100});
            offTheGuiThread([&] { window.ShowWindow(SW_HIDE); });
        },
        "CWnd::ShowWindow called off the GUI thread");
    EXPECT_DEATH(offTheGuiThread([] { CDialog(172).DoModal(); }),
                 "CDialog::DoModal called off the GUI thread");
}
