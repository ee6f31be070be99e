// The program on screens scaled 200 % and 300 %: sizes, the page, the art, the window shapes,
// the buttons, a drag and the confirmation box with its buttons' focus ring, all in the layout's
// pixels times the scale, on a 4K screen (the test display's) without a compositor.
#include <cairo.h>

#include <memory>
#include <vector>

#include "tests/e2e/ProgramFixture.h"
// Xlib's macros (None, Bool, Status) after every header that has such names of its own.
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace e2e {
namespace {

// A desktop that asks for a window scale through XSETTINGS, as a desktop's settings daemon does
// on X11: owns the screen's settings selection while it lives. GDK reads the settings when it
// opens the display. Needs the test's display (TestDisplay()).
class DesktopScale {
public:
    explicit DesktopScale(int32_t scale) {
        GdkWindowAttr attributes{};
        attributes.wclass = GDK_INPUT_ONLY;
        attributes.window_type = GDK_WINDOW_TOPLEVEL;
        attributes.width = attributes.height = 1;
        m_owner = gdk_window_new(nullptr, &attributes, 0);
        const std::string settings = Settings("Gdk/WindowScalingFactor", scale);
        const GdkAtom type = gdk_atom_intern_static_string("_XSETTINGS_SETTINGS");
        gdk_property_change(m_owner, type, type, 8, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(settings.data()),
                            static_cast<int>(settings.size()));
        gdk_selection_owner_set_for_display(TestDisplay(), m_owner, Selection(), GDK_CURRENT_TIME,
                                            FALSE);
        gdk_display_sync(TestDisplay());
    }
    ~DesktopScale() {
        gdk_selection_owner_set_for_display(TestDisplay(), nullptr, Selection(), GDK_CURRENT_TIME,
                                            FALSE);
        gdk_window_destroy(m_owner);
        gdk_display_sync(TestDisplay());
    }
    DesktopScale(const DesktopScale&) = delete;
    DesktopScale& operator=(const DesktopScale&) = delete;

private:
    static GdkAtom Selection() { return gdk_atom_intern_static_string("_XSETTINGS_S0"); }
    // The settings property holding one integer setting, in this machine's byte order.
    static std::string Settings(const std::string& name, int32_t value) {
        std::string data;
        const auto append = [&data](auto number) {
            data.append(reinterpret_cast<const char*>(&number), sizeof number);
        };
        append(uint8_t{G_BYTE_ORDER == G_LITTLE_ENDIAN ? 0 : 1});  // LSBFirst or MSBFirst
        data.append(3, '\0');
        append(uint32_t{0});  // serial
        append(uint32_t{1});  // settings that follow
        append(uint8_t{0});   // an integer
        data.append(1, '\0');
        append(static_cast<uint16_t>(name.size()));
        data += name;
        data.append((4 - name.size() % 4) % 4, '\0');
        append(uint32_t{0});  // serial of the last change
        append(value);
        return data;
    }

    GdkWindow* m_owner = nullptr;
};

// How a player's desktop asks for its scale.
enum class Asked { Variable, Settings };
void PrintTo(Asked asked, std::ostream* out) {
    *out << (asked == Asked::Variable ? "GDK_SCALE" : "XSETTINGS");
}

constexpr uint32_t kPageBlue = 0x3366CC;
// A page far taller than the browser: it would scroll, and show a scroll bar, if it could.
constexpr char kTallBluePage[] =
    "<!doctype html><body style='margin:0;background:#3366cc'><div style='height:5000px'>";

// The 2x art as it lies in the source tree.
struct Art {
    explicit Art(const std::string& name)
        : surface(cairo_image_surface_create_from_png(
              (std::string(QARVELLE_SOURCE_DIR) + "/res/art/2x/" + name).c_str())) {}
    ~Art() { cairo_surface_destroy(surface); }
    Art(const Art&) = delete;
    Art& operator=(const Art&) = delete;
    bool Ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int Width() const { return cairo_image_surface_get_width(surface); }
    int Height() const { return cairo_image_surface_get_height(surface); }
    // 0xAARRGGBB, premultiplied.
    uint32_t At(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const uint32_t*>(row)[x];
    }
    cairo_surface_t* surface;
};

// Which pixels of an X window its shape of `kind` holds, row by row.
std::vector<std::vector<bool>> ShapeOf(const std::string& window, int kind, int width, int height) {
    std::vector<std::vector<bool>> inside(height, std::vector<bool>(width, false));
    Display* display = GDK_DISPLAY_XDISPLAY(TestDisplay());
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, std::stoul(window), kind, &count, &ordering);
    for (int i = 0; i < count; ++i) {
        for (int y = std::max(0, int{rects[i].y});
             y < std::min(height, rects[i].y + int{rects[i].height}); ++y) {
            for (int x = std::max(0, int{rects[i].x});
                 x < std::min(width, rects[i].x + int{rects[i].width}); ++x) {
                inside[y][x] = true;
            }
        }
    }
    if (rects) XFree(rects);
    return inside;
}

class HiDpiTest : public ProgramTest {
protected:
    // Starts the program on a desktop at `scale`, asked for the `way` given.
    void Start(int scale, Asked way = Asked::Variable) {
        ASSERT_TRUE(TestDisplay());
        RunOptions options = Options();
        if (way == Asked::Variable) {
            options.env["GDK_SCALE"] = std::to_string(scale);
        } else {
            desktop_ = std::make_unique<DesktopScale>(scale);
            options.unsetEnv.push_back("GDK_SCALE");
        }
        program_.emplace(options);
        std::tie(backdrop_, panel_) = BackdropAndPanel();
        ASSERT_FALSE(panel_.empty()) << "the panel shows over the backdrop";
        std::tie(x_, y_) = WindowPosition(backdrop_);
    }
    // How many pixels of the browser's rectangle, and of a 2-pixel ring around it, show the page.
    std::pair<int, int> PagePixels(int scale) const {
        const layout::Box b = geometry::kBrowser;
        const Pixels area = ScreenArea(x_ + b.left * scale - 2, y_ + b.top * scale - 2,
                                       b.width * scale + 4, b.height * scale + 4);
        int inside = 0, ring = 0;
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) {
                const bool isRing = x < 2 || y < 2 || x >= area.width - 2 || y >= area.height - 2;
                if (ColoursNear(area.at(x, y), kPageBlue, 2)) ++(isRing ? ring : inside);
            }
        }
        return {inside, ring};
    }

    std::unique_ptr<DesktopScale> desktop_;
    std::optional<Process> program_;
    std::string backdrop_, panel_;
    int x_ = 0, y_ = 0;
};

class AskedScale : public HiDpiTest, public ::testing::WithParamInterface<Asked> {};

TEST_P(AskedScale, WindowsAndPageAreTwiceTheLayoutsPixels) {
    Page("/client", kTallBluePage);
    Start(2, GetParam());
    const WindowGeometry expected{x_, y_, geometry::kBackdropWidth * 2,
                                  geometry::kBackdropHeight * 2};
    EXPECT_EQ(GeometryOf(backdrop_), expected);
    EXPECT_EQ(GeometryOf(panel_), expected);
    // The whole rectangle and nothing beyond it: a page at the layout's pixels would fill a
    // quarter of it, a scroll bar would take a strip of it.
    const int area = geometry::kBrowser.width * 2 * geometry::kBrowser.height * 2;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return PagePixels(2) == std::pair{area, 0};
        },
        seconds(30)))
        << "page pixels inside and around the browser: " << PagePixels(2).first << ", "
        << PagePixels(2).second << " of " << area;

    // The minimise button where the layout puts it, twice as large.
    const auto [minimizeX, minimizeY] = geometry::OnScreen(
        x_, y_, {geometry::kMinimizeMiddle.first * 2, geometry::kMinimizeMiddle.second * 2});
    ClickScreen(minimizeX, minimizeY);
    EXPECT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 0; }))
        << "minimised, the owned panel with its owner";
    Xdotool({"windowactivate", "--sync", backdrop_});
    EXPECT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 2; })) << "and comes back with it";
}

INSTANTIATE_TEST_SUITE_P(Desktop, AskedScale, ::testing::Values(Asked::Variable, Asked::Settings),
                         [](const ::testing::TestParamInfo<Asked>& info) {
                             return info.param == Asked::Variable ? "ByGdkScale" : "BySettings";
                         });

TEST_F(HiDpiTest, ArtAndShapesAreTheTwiceSizeArtPixelForPixel) {
    Page("/client", kTallBluePage);
    const Art art("backdrop-155.png");
    ASSERT_TRUE(art.Ok());
    Start(2);
    ASSERT_EQ(art.Width(), geometry::kBackdropWidth * 2);

    // The shapes (no compositor: the bounding shape is what shows) hold exactly the art's pixels
    // with alpha; shapes worked out in the layout's pixels would be off along every edge.
    for (const int kind : {ShapeBounding, ShapeInput}) {
        const auto inside = ShapeOf(backdrop_, kind, art.Width(), art.Height());
        int wrong = 0;
        for (int y = 0; y < art.Height(); ++y) {
            for (int x = 0; x < art.Width(); ++x)
                wrong += inside[y][x] != (art.At(x, y) >> 24 > 0);
        }
        EXPECT_EQ(wrong, 0) << (kind == ShapeBounding ? "bounding" : "input") << " shape";
    }

    // The title and the castle, left of the panel's browser, as the screen shows them.
    const int left = 110 * 2, top = 170 * 2, width = 420 * 2, height = 460 * 2;
    const Pixels shown = ScreenArea(x_ + left, y_ + top, width, height);
    ASSERT_EQ(shown.width, width);
    int opaque = 0, same = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = art.At(left + x, top + y);
            if (pixel >> 24 != 0xFF) continue;
            ++opaque;
            same += ColoursNear(shown.at(x, y), pixel & 0xFFFFFF, 2);
        }
    }
    ASSERT_GT(opaque, width * height / 2);
    EXPECT_EQ(same, opaque) << "art pixels the screen shows otherwise";
}

TEST_F(HiDpiTest, DragAndCloseWorkInTheLayoutsPixels) {
    Page("/client", kTallBluePage);
    Start(2);
    const auto device = [](std::pair<int, int> point) {
        return std::pair{point.first * 2, point.second * 2};
    };
    // A drag by (120, 50) of the layout's pixels from a point of the castle hill.
    const auto [grabX, grabY] = std::pair{x_ + 300 * 2, y_ + 400 * 2};
    Xdotool({"mousemove", std::to_string(grabX), std::to_string(grabY), "mousedown", "1", "sleep",
             "0.2", "mousemove", std::to_string(grabX + 100), std::to_string(grabY + 40), "sleep",
             "0.2", "mousemove", std::to_string(grabX + 240), std::to_string(grabY + 100), "sleep",
             "0.3", "mouseup", "1"});
    const std::pair moved{x_ + 240, y_ + 100};
    EXPECT_TRUE(WaitUntil([&] { return WindowPosition(backdrop_) == moved; }));
    EXPECT_TRUE(WaitUntil([&] { return WindowPosition(panel_) == moved; })) << "the panel follows";
    std::tie(x_, y_) = WindowPosition(backdrop_);

    // The close button, then the box centred over the backdrop and its OK.
    const auto [closeX, closeY] = geometry::OnScreen(x_, y_, device(geometry::kCloseMiddle));
    ClickScreen(closeX, closeY);
    const std::string box = WaitForConfirmBox(x_, y_, seconds(10), 2);
    ASSERT_FALSE(box.empty()) << "a 512 x 220 box centred over the backdrop";
    const auto [boxX, boxY] = device(geometry::kConfirmCorner);

    // Its buttons at twice the size: OK has the focus a click-opened box gives it, with no ring;
    // the keyboard's Tab puts Cancel's ring, the 2x picture, over Cancel's first frame.
    const Art ok("ok-175.png"), cancel("cancel-176.png"), ring("plaque-focus-192.png");
    ASSERT_TRUE(ok.Ok() && cancel.Ok() && ring.Ok());
    const auto [shownBoxX, shownBoxY] = WindowPosition(box);
    const auto shows = [&](const layout::Box& place, const Art& strip, bool ringed) {
        const int width = strip.Width(), height = strip.Height() / 4;
        const Pixels shown =
            ScreenArea(shownBoxX + place.left * 2, shownBoxY + place.top * 2, width, height);
        if (shown.width != width || shown.height != height) return false;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t frame = strip.At(x, y) & 0xFFFFFF;
                if (shown.at(x, y) != (ringed ? Over(ring.At(x, y), frame) : frame)) return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(WaitUntil([&] {
        return shows(layout::kConfirmOk, ok, false) && shows(layout::kConfirmCancel, cancel, false);
    })) << "no ring as the box opens";
    Xdotool({"key", "Tab"});
    EXPECT_TRUE(WaitUntil([&] {
        return shows(layout::kConfirmOk, ok, false) && shows(layout::kConfirmCancel, cancel, true);
    })) << "Cancel's ring after Tab";

    const auto [okX, okY] =
        geometry::OnScreen(x_ + boxX, y_ + boxY, device(geometry::kConfirmOkMiddle));
    ClickScreen(okX, okY);
    EXPECT_EQ(program_->Wait(seconds(30)), 16);
}

// No art is painted at three times the size: the 2x art is drawn scaled, the windows and the
// page at their full device size all the same.
TEST_F(HiDpiTest, AtThreeTimesTheWindowsAndPageAreThreeTimesTheLayoutsPixels) {
    Page("/client", kTallBluePage);
    Start(3);
    const WindowGeometry expected{x_, y_, geometry::kBackdropWidth * 3,
                                  geometry::kBackdropHeight * 3};
    EXPECT_EQ(GeometryOf(backdrop_), expected);
    EXPECT_EQ(GeometryOf(panel_), expected);
    const int area = geometry::kBrowser.width * 3 * geometry::kBrowser.height * 3;
    EXPECT_TRUE(WaitUntil([&] { return PagePixels(3).first == area; }, seconds(30)))
        << PagePixels(3).first << " of " << area;
    const auto [closeX, closeY] = geometry::OnScreen(
        x_, y_, {geometry::kCloseMiddle.first * 3, geometry::kCloseMiddle.second * 3});
    ClickScreen(closeX, closeY);
    EXPECT_FALSE(WaitForConfirmBox(x_, y_, seconds(10), 3).empty());
}

}  // namespace
}  // namespace e2e
