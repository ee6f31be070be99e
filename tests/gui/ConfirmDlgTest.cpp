// The confirmation box under an X server: where clicks land, the keys, its place over its
// owner, and its white texts over the painted background.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/LoginApp.h"
#include "login/ScriptBridge.h"
#include "platform/MainLoop.h"
#include "platform/Resource.h"
#include "tests/gui/GuiSupport.h"
#include "tests/support/Geometry.h"
#include "tests/support/TestSupport.h"
#include "ui/ConfirmDlg.h"
#include "ui/LoginActiveDlg.h"
#include "ui/LoginDlg.h"

using namespace platform;
using namespace guitest;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace geometry = testsupport::geometry;
using testsupport::StderrCapture;

namespace {

// RunConfirm ends a box with this value when its give-up timer fires, so the click table can tell
// "still open" apart from IDOK and IDCANCEL.
constexpr int kNothing = -7;  // the box was still open

// Runs a confirmation box, lets `act` do something to it once it shows, and returns how it
// ended, or kNothing when it was still open half a second later.
int RunConfirm(std::function<void(CConfirmDlg&)> act) {
    // The box lives on this stack frame. Both timers capture it and the timer ids by reference, so
    // any timer still pending must be removed before the function returns.
    CConfirmDlg dialog;
    guint start = 0, giveUp = 0;
    // The first timer fires 300 ms later, inside DoModal's own loop. By then the box exists and
    // `act` can reach its window.
    start = RunLater(
        [&] {
            // Ids are zeroed as their timers fire: each callback returns G_SOURCE_REMOVE, so the
            // cleanup loop below must not remove them a second time.
            start = 0;
            act(dialog);
            // If `act` already left the box with no window, no give-up timer is armed.
            if (!dialog.m_hWnd) return;
            // `act` gets half a second to make the box decide. Otherwise the box is ended with
            // kNothing, so DoModal always returns.
            giveUp = RunLater(
                [&] {
                    giveUp = 0;
                    dialog.EndDialog(kNothing);
                },
                500);
        },
        300);
    const int result = dialog.DoModal();
    // A timer is still set here when the box ended before it fired. For example, Escape ends the
    // box while the 500 ms give-up timer is pending.
    for (guint timer : {start, giveUp}) {  // neither may outlive this box
        if (timer) g_source_remove(timer);
    }
    return result;
}

// Clicks at a point of the box, where the X server has the box (not where it was asked to go).
void ClickAt(CConfirmDlg& dialog, int x, int y) {
    // In this platform layer an HWND is the GtkWidget pointer, as the casts throughout the file
    // show.
    auto* window = reinterpret_cast<GtkWidget*>(dialog.m_hWnd);
    const RECT wanted = dialog.GetWindowRect();
    int left = 0, top = 0;
    // Waits until the box is mapped and the X server has put it at the rect it asked for. A click
    // sent earlier could land where the window manager first placed it. The spin's result is not
    // checked; on timeout the click goes to the last origin read.
    SpinUntil([&] {
        if (!gtk_widget_get_mapped(window)) return false;
        ScreenOrigin(window, left, top);
        return left == wanted.left && top == wanted.top;
    });
    // A short settle after the box reaches its place, before the pointer moves.
    SpinFor(milliseconds(100));
    Xdotool({"mousemove", std::to_string(left + x), std::to_string(top + y), "click", "1"});
}

// The confirmation boxes showing now.
std::vector<CConfirmDlg*> OpenBoxes() {
    // Counts only mapped toplevels whose CWnd is a CConfirmDlg. A null or foreign FromHandle
    // result fails the dynamic_cast and is skipped.
    std::vector<CConfirmDlg*> boxes;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        auto* box = dynamic_cast<CConfirmDlg*>(CWnd::FromHandle(reinterpret_cast<HWND>(w->data)));
        if (box && gtk_widget_get_mapped(GTK_WIDGET(w->data))) boxes.push_back(box);
    }
    // The list is freed but not its windows, which gtk_window_list_toplevels does not reference.
    g_list_free(windows);
    return boxes;
}

GtkWidget* WidgetOf(const CWnd& window) {
    return reinterpret_cast<GtkWidget*>(window.m_hWnd);
}

// Clicks at the middle of a window, where the X server shows it.
void ClickMiddleOf(const CWnd& window) {
    // The origin comes from the X server; the size comes from the window's rect. For a 200×100
    // window whose origin is (300, 400), the click lands at (400, 450).
    int x = 0, y = 0;
    ScreenOrigin(WidgetOf(window), x, y);
    const RECT r = window.GetWindowRect();
    Xdotool({"mousemove", std::to_string(x + r.Width() / 2), std::to_string(y + r.Height() / 2),
             "click", "1"});
}

// A point of the backdrop's art, fully opaque all around, where no part of the panel shows.
POINT OpaqueArtPoint(const CLoginDlg& backdrop) {
    // The alpha channel is the top byte of each pixel, as the >> 24 below reads it.
    const Image& art = *backdrop.m_layered.m_image.m_pImage;
    // Scans a grid every 5 pixels over x 60..495 and y 300..495. It returns the first point whose
    // whole 13×13 square (±6 around it) is fully opaque.
    for (int y = 300; y < 500; y += 5) {
        for (int x = 60; x < 500; x += 5) {
            bool solid = true;
            for (int dy = -6; dy <= 6 && solid; ++dy) {
                for (int dx = -6; dx <= 6 && solid; ++dx)
                    solid = (art.PixelAt(x + dx, y + dy) >> 24) == 0xFF;
            }
            if (solid) return {x, y};
        }
    }
    // No opaque point was found. The caller asserts x >= 0.
    return {-1, -1};
}

// Dialog templates of the given ids and texts, compiled by glib-compile-resources and looked up
// before the program's own while the object lives.
class ExtraTemplates {
public:
    explicit ExtraTemplates(const std::vector<std::pair<unsigned, std::string>>& templates) {
        // Under this prefix, each template's alias is its id. Template 9101, for example, becomes
        // the resource /qarvelle/DIALOG/9101.
        std::string xml = "<gresources><gresource prefix=\"/qarvelle/DIALOG\">";
        for (const auto& [id, text] : templates) {
            const std::string name = std::to_string(id);
            testsupport::WriteFile(m_dir / (name + ".json"), text);
            xml += "<file alias=\"" + name + "\">" + name + ".json</file>";
        }
        testsupport::WriteFile(m_dir / "t.gresource.xml", xml + "</gresource></gresources>");
        // Compiles the written XML and JSON into a bundle in the same temporary directory.
        const std::string bundle = m_dir / "t.gresource";
        testsupport::RunOptions compile;
        g_autofree gchar* compiler = g_find_program_in_path("glib-compile-resources");
        // If the compiler is missing, exits, or loading fails, m_resource stays null. Ok() then
        // reports false instead of the constructor throwing.
        if (!compiler) return;
        compile.argv = {compiler, "--sourcedir=" + m_dir.path().string(), "--target=" + bundle,
                        (m_dir / "t.gresource.xml").string()};
        if (testsupport::Run(compile).exitCode != 0) return;
        m_resource = g_resource_load(bundle.c_str(), nullptr);
        if (m_resource) g_resources_register(m_resource);
    }
    // Only a loaded bundle was registered, so only that one is unregistered and released.
    ~ExtraTemplates() {
        if (!m_resource) return;
        g_resources_unregister(m_resource);
        g_resource_unref(m_resource);
    }
    // A copy would share m_resource and unregister and release it a second time.
    ExtraTemplates(const ExtraTemplates&) = delete;
    ExtraTemplates& operator=(const ExtraTemplates&) = delete;
    bool Ok() const { return m_resource != nullptr; }

private:
    // Declared before m_resource, so the directory exists before the constructor body writes into
    // it.
    testsupport::TempDir m_dir{"templates"};
    GResource* m_resource = nullptr;
};

}  // namespace

TEST(ConfirmDlg, ClicksOnEitherImageOrItsWindowDecide) {
    // Each case runs a fresh box, so every click is judged on a box that no earlier click has
    // ended.
    const auto [okX, bandY] = geometry::kConfirmOkMiddle;
    const int cancelX = geometry::kConfirmCancelMiddle.first;
    // Two pixels below the OK image's bottom edge, just outside the band the buttons take.
    const int belowBand = layout::kConfirmOk.bottom() + 2;
    const struct {
        int x, y, result;
    } cases[] = {
        {okX, bandY, IDOK},          // the OK image
        {125, bandY, IDOK},          // between the images: still OK's window
        {cancelX, bandY, IDCANCEL},  // the Cancel image
        {240, bandY, IDCANCEL},      // right of the Cancel image
        {20, bandY, kNothing},       // left of OK
        {128, 50, kNothing},         // the question
        {okX, belowBand, kNothing},  // below the buttons' band
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(RunConfirm([&](CConfirmDlg& d) { ClickAt(d, c.x, c.y); }), c.result);
    }
}

// Escape reaches the box only once X has given it the focus, so focus comes first.
// gtk_window_close stands for the window manager's close request.
TEST(ConfirmDlg, EscapeAndClosingAreCancel) {
    EXPECT_EQ(RunConfirm([](CConfirmDlg& d) {
                  GiveFocus(reinterpret_cast<GtkWidget*>(d.m_hWnd));
                  Xdotool({"key", "Escape"});
              }),
              IDCANCEL);
    EXPECT_EQ(RunConfirm([](CConfirmDlg& d) { gtk_window_close(GTK_WINDOW(d.m_hWnd)); }), IDCANCEL);
}

// Keys as the box opens (no click on it first): OK has the focus; Tab and Shift+Tab go between
// OK and Cancel, round the end; Space and Enter press the focused button; Esc is Cancel.
TEST(ConfirmDlg, KeyboardReachesTheButtonsAsInAnyDialog) {
    const struct {
        std::vector<std::string> keys;
        int result;
    } cases[] = {
        {{"space"}, IDOK},
        {{"Return"}, IDOK},
        {{"Tab", "space"}, IDCANCEL},
        {{"Tab", "Return"}, IDCANCEL},
        {{"Tab", "Tab", "space"}, IDOK},
        {{"shift+Tab", "Return"}, IDCANCEL},
        {{"Tab", "shift+Tab", "space"}, IDOK},
        {{"Tab", "Escape"}, IDCANCEL},
    };
    for (const auto& c : cases) {
        // Joins the keys for the trace label. Tab then space, for example, gives "Tab space ".
        std::string keys;
        for (const std::string& key : c.keys)
            keys += key + " ";
        SCOPED_TRACE(keys);
        bool okFocused = false;
        EXPECT_EQ(RunConfirm([&](CConfirmDlg& d) {
                      // Read when `act` runs, before any key is sent, so this is the focus the box
                      // opened with.
                      okFocused = gtk_widget_has_focus(WidgetOf(d.m_btnOk));
                      // A 60 ms pause between keys lets the box handle each focus move before the
                      // next key arrives.
                      std::vector<std::string> args{"key", "--delay", "60"};
                      args.insert(args.end(), c.keys.begin(), c.keys.end());
                      Xdotool(args);
                  }),
                  c.result);
        EXPECT_TRUE(okFocused) << "OK, the first tab stop, has the focus when the box opens";
    }
}

// The box asked for by the panel's close button: while it is open neither the backdrop nor the
// panel (nor its page) takes input, so a second click on close opens no second box; afterwards
// both take input again.
TEST(ConfirmDlg, WhileOpenTheBackdropAndThePanelTakeNoInput) {
    // Clears any quit request before the backdrop runs its modal loop.
    ResetQuitRequestForTesting();
    CLoginDlg backdrop;
    // The confirmation box places itself over theApp.m_pMainWnd, as the centring test below shows.
    // Here that is the backdrop.
    theApp.m_pMainWnd = &backdrop;
    // Defaults are the values the checks reject. A field that is never overwritten therefore fails
    // instead of passing.
    struct During {
        bool backdropEnabled = true, panelEnabled = true, pageSensitive = true;
        size_t boxesAfterSecondClick = 0;
        bool backdropHit = false;
    };
    // Stays empty if the callback inside the box never ran. That is caught by the first assertion
    // after the run.
    std::optional<During> during;
    bool panelEnabledAfter = false, backdropEnabledAfter = false, backdropHitAfter = false;
    // 99 makes the later check fail if the code after the box never reached its count.
    size_t boxesAfter = 99;
    RunLater(
        [&] {
            CLoginActiveDlg* panel = backdrop.m_pLoginActiveDlg;
            ASSERT_NE(panel, nullptr);
            // The close button must be mapped, or the click on its middle would miss it.
            ASSERT_TRUE(SpinUntil([&] {
                return gtk_widget_get_mapped(WidgetOf(*panel)) &&
                       gtk_widget_get_mapped(WidgetOf(panel->m_btnClose));
            }));
            SpinFor(milliseconds(300));
            // Looked for once the panel has settled, so the art point is chosen over what is
            // actually shown.
            const POINT art = OpaqueArtPoint(backdrop);
            ASSERT_GE(art.x, 0);
            const RECT at = backdrop.GetWindowRect();
            // Clears the backdrop's drag flag, clicks the art and gives the click 150 ms to be
            // handled. The returned flag shows whether the backdrop's hit test ran.
            const auto clickArt = [&] {
                backdrop.m_bDragFlag = false;
                Xdotool({"mousemove", std::to_string(at.left + art.x),
                         std::to_string(at.top + art.y), "click", "1"});
                SpinFor(milliseconds(150));
                return backdrop.m_bDragFlag;  // the backdrop's hit test ran
            };
            // Runs inside the box's own loop, once it shows.
            RunLater(
                [&] {
                    During seen;
                    seen.backdropEnabled = backdrop.IsWindowEnabled();
                    seen.panelEnabled = panel->IsWindowEnabled();
                    seen.pageSensitive = gtk_widget_is_sensitive(WidgetOf(panel->m_browser));
                    // Should a second box open, this ends it and the first.
                    RunLater(
                        [&] {
                            for (CConfirmDlg* box : OpenBoxes())
                                box->EndDialog(IDCANCEL);
                        },
                        1500);
                    // The most boxes showing at once, looked at every few milliseconds.
                    size_t most = 0;
                    // Samples the number of mapped boxes every 20 ms while the second click is
                    // handled. `most` lives on this frame, so the source is removed before the
                    // frame ends.
                    const guint count = g_timeout_add(
                        20,
                        [](gpointer data) -> gboolean {
                            auto* most = static_cast<size_t*>(data);
                            *most = std::max(*most, OpenBoxes().size());
                            return G_SOURCE_CONTINUE;
                        },
                        &most);
                    // The second click on close, made while the first box is still open.
                    ClickMiddleOf(panel->m_btnClose);
                    SpinFor(milliseconds(300));
                    g_source_remove(count);
                    seen.boxesAfterSecondClick = most;
                    // Made with the box still open: the art should not reach the backdrop's hit
                    // test.
                    seen.backdropHit = clickArt();
                    during = seen;
                },
                700);
            ClickMiddleOf(panel->m_btnClose);  // returns once the box has ended
            SpinFor(milliseconds(200));
            // After the box ends and input settles for 200 ms, all of it is looked at again.
            boxesAfter = OpenBoxes().size();
            backdropEnabledAfter = backdrop.IsWindowEnabled();
            panelEnabledAfter = panel->IsWindowEnabled();
            backdropHitAfter = clickArt();
            // Closing the backdrop ends its DoModal. The test expects that run to return 1.
            gtk_window_close(GTK_WINDOW(backdrop.m_hWnd));
        },
        300);
    EXPECT_EQ(backdrop.DoModal(), 1);
    // `backdrop` is a local about to leave scope. The panel is freed here, and the pointers that
    // name the backdrop are cleared, so later tests reach none of it.
    theApp.m_pMainWnd = nullptr;
    delete backdrop.m_pLoginActiveDlg;
    backdrop.m_pLoginActiveDlg = nullptr;
    theApp.m_pScriptBridge->m_pOwner = nullptr;

    ASSERT_TRUE(during) << "the box showed";
    EXPECT_FALSE(during->backdropEnabled);
    EXPECT_FALSE(during->panelEnabled);
    EXPECT_FALSE(during->pageSensitive) << "the page inside the panel takes no input either";
    EXPECT_EQ(during->boxesAfterSecondClick, 1u) << "a second click on close opens no box";
    EXPECT_FALSE(during->backdropHit) << "a click on the art reaches no hit test";
    EXPECT_EQ(boxesAfter, 0u);
    EXPECT_TRUE(backdropEnabledAfter);
    EXPECT_TRUE(panelEnabledAfter);
    EXPECT_TRUE(backdropHitAfter) << "the art takes clicks again";
}

TEST(ConfirmDlg, IsCentredOverItsOwnerAndExactlyItsSize) {
    using geometry::kBackdropHeight, geometry::kBackdropWidth, geometry::kConfirmHeight,
        geometry::kConfirmWidth;
    // The owner sits at (100, 120) with the backdrop's size. The box's expected corner is that
    // origin plus kConfirmCorner.
    CWnd owner;
    owner.CreateEx(0, u"owner", WS_POPUP,
                   RECT{100, 120, 100 + kBackdropWidth, 120 + kBackdropHeight}, nullptr);
    owner.ShowWindow(SW_SHOW);
    theApp.m_pMainWnd = &owner;
    std::optional<RECT> rect;
    int shownWidth = 0, shownHeight = 0;
    // `act` here only measures, so the box ends by timeout and the result is not checked.
    RunConfirm([&](CConfirmDlg& d) {
        rect = d.GetWindowRect();
        // The size the X server shows is read separately from the rect asked for. The test checks
        // both.
        GdkWindow* window = gtk_widget_get_window(reinterpret_cast<GtkWidget*>(d.m_hWnd));
        shownWidth = gdk_window_get_width(window);
        shownHeight = gdk_window_get_height(window);
    });
    theApp.m_pMainWnd = nullptr;
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->Width(), kConfirmWidth);
    EXPECT_EQ(rect->Height(), kConfirmHeight);
    EXPECT_EQ(shownWidth, kConfirmWidth) << "buttons reaching past the edge do not widen the box";
    EXPECT_EQ(shownHeight, kConfirmHeight);
    EXPECT_EQ(rect->left, 100 + geometry::kConfirmCorner.first);
    EXPECT_EQ(rect->top, 120 + geometry::kConfirmCorner.second);
}

TEST(ConfirmDlg, TextsAreWhiteOverThePaintedBackgroundAndKeepTheirFont) {
    // The painted background is read from the program's resources so text pixels can be compared
    // with what lies under them.
    const std::unique_ptr<ResourceData> data = FindResource("BITMAP", 177);
    const std::unique_ptr<Image> background = Image::FromBytes(data->Bytes());
    constexpr layout::Box titleBox = layout::kConfirmTitle, questionBox = layout::kConfirmMessage;
    std::optional<Pixels> title, question, titleAgain;
    std::u16string titleText, questionText;
    RunConfirm([&](CConfirmDlg& d) {
        const RECT r = d.GetWindowRect();
        title = ReadScreen(r.left + titleBox.left, r.top + titleBox.top, titleBox.width,
                           titleBox.height);
        // Only the top 36 rows of the message box are read.
        question =
            ReadScreen(r.left + questionBox.left, r.top + questionBox.top, questionBox.width, 36);
        titleText = d.m_stTitle.GetWindowText();
        questionText = d.m_stMessage.GetWindowText();
        // Covered by another window and shown again: the title is drawn the same.
        CWnd cover;
        cover.CreateEx(0, u"cover", WS_POPUP, r, nullptr);
        cover.ShowWindow(SW_SHOW);
        SpinFor(milliseconds(200));
        cover.DestroyWindow();
        SpinFor(milliseconds(300));
        titleAgain = ReadScreen(r.left + titleBox.left, r.top + titleBox.top, titleBox.width,
                                titleBox.height);
    });
    EXPECT_EQ(titleText, u"关闭游戏");
    EXPECT_EQ(questionText, u"确定要退出游戏吗?");
    ASSERT_TRUE(title && question && titleAgain);
    // A pixel counts as white when all three channels exceed 0xF0. It counts as background when
    // its RGB equals the background's with the alpha masked off. More than half the area showing
    // background means the label paints no background of its own.
    const auto study = [&](const Pixels& p, int x0, int y0, int& white, int& backgroundShown) {
        white = backgroundShown = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const uint32_t c = p.at(x, y);
                if (((c >> 16) & 0xFF) > 0xF0 && ((c >> 8) & 0xFF) > 0xF0 && (c & 0xFF) > 0xF0)
                    ++white;
                if (c == (background->PixelAt(x0 + x, y0 + y) & 0xFFFFFF)) ++backgroundShown;
            }
        }
    };
    int white, shown;
    study(*title, titleBox.left, titleBox.top, white, shown);
    EXPECT_GT(white, 40) << "the title is white";
    // For a title read of w × h pixels, more than w·h/2 must match the background.
    EXPECT_GT(shown, title->width * title->height / 2) << "and has no background of its own";
    study(*question, questionBox.left, questionBox.top, white, shown);
    EXPECT_GT(white, 60) << "the question is white";
    EXPECT_GT(shown, question->width * question->height / 2);
    // An exact match: a repaint in any other font or size would change some pixel.
    EXPECT_EQ(titleAgain->rgb, title->rgb) << "repainted in the same font";

    // The title's ink is as wide and as high as the text set in 12-point Arial, and clearly
    // not as in the dialog's own 10-point font or in 14 points.
    const auto differsFromBackground = [&](uint32_t c, int x, int y) {
        const uint32_t b = background->PixelAt(x, y) & 0xFFFFFF;
        int most = 0;
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(int((c >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return most > 60;
    };
    // Starts inverted so the first ink pixel sets all four edges. If none is found, right stays -1
    // below left and the assertion after the scan fails.
    int left = title->width, right = -1, top = title->height, bottom = -1;
    const int aboveQuestion = questionBox.top - titleBox.top;  // it starts inside the title's
    for (int y = 0; y < aboveQuestion; ++y) {
        for (int x = 0; x < title->width; ++x) {
            if (!differsFromBackground(title->at(x, y), titleBox.left + x, titleBox.top + y))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, left);
    const auto inkOf = [](const char* face, double points) {
        // The 4×4 surface exists only to give Pango a context. Only the measured extents are used.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
        cairo_t* cr = cairo_create(surface);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, face);
        // Points are turned into pixels at 96 per inch, so 12 points become 16 pixels. The size is
        // absolute, so no screen resolution changes it.
        pango_font_description_set_absolute_size(font, points * 96.0 / 72.0 * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, "关闭游戏", -1);
        PangoRectangle ink;
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        pango_font_description_free(font);
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return std::pair{ink.width, ink.height};
    };
    // Ink edges are inclusive. Ink from x = 3 to x = 40 is therefore 38 pixels wide.
    const auto [width, height] = std::pair{right - left + 1, bottom - top + 1};
    const auto [arialWidth, arialHeight] = inkOf("Arial", 12);
    EXPECT_NEAR(width, arialWidth, 2) << "12-point Arial";
    EXPECT_NEAR(height, arialHeight, 2);
    for (const auto& [face, points] : {std::pair{"宋体", 10.0}, std::pair{"Arial", 14.0}}) {
        const auto [otherWidth, otherHeight] = inkOf(face, points);
        // Each other font must first measure more than 4 pixels away from 12-point Arial.
        // Otherwise the 2-pixel tolerance could not tell them apart.
        ASSERT_GT(std::abs(otherWidth - arialWidth), 4) << "the check tells the sizes apart";
        EXPECT_GT(std::abs(width - otherWidth), 2) << face << " " << points;
    }
}

TEST(ConfirmDlg, BadDialogTemplatesAreReportedByTheirId) {
    const struct {
        unsigned id;
        const char* text;  // nullptr: there is no such template
        bool created;
        std::string said;  // empty: nothing is said
    } cases[] = {
        {9100, nullptr, false, "bad dialog template DIALOG 9100: there is none"},
        {9101, "{\"size\": [10, 10], \"controls\": [", false, "bad dialog template DIALOG 9101: "},
        {9102, "[1, 2]", false, "bad dialog template DIALOG 9102: not a JSON object"},
        {9103, "{\"style\": 0}", true, "bad dialog template DIALOG 9103: lacks size, controls"},
        {9104, "{\"size\": [10, 10], \"controls\": [7]}", false,
         "bad dialog template DIALOG 9104: "},
        {172, nullptr, true, ""},
    };
    std::vector<std::pair<unsigned, std::string>> templates;
    // Cases with no text are not compiled. 9100 is thus a template that does not exist, and 172 is
    // left to the program's own resources.
    for (const auto& c : cases)
        if (c.text) templates.emplace_back(c.id, c.text);
    // Registered for the whole loop and unregistered when `extra` goes out of scope after it.
    const ExtraTemplates extra(templates);
    ASSERT_TRUE(extra.Ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Stderr is captured per case, so each warning is checked against its own template.
        StderrCapture capture;
        CDialog dialog;
        EXPECT_EQ(dialog.Create(c.id), c.created);
        const std::string text = capture.Text();
        // An empty message means no warning may name a bad template at all.
        if (c.said.empty()) {
            EXPECT_EQ(text.find("bad dialog template"), std::string::npos) << text;
        } else {
            // The warning carries the program's log domain. For templates that fail to parse, only
            // the message up to the parser's own detail is matched.
            EXPECT_NE(text.find("qarvelle-login-WARNING"), std::string::npos) << text;
            EXPECT_NE(text.find(c.said), std::string::npos) << text;
        }
    }
}
