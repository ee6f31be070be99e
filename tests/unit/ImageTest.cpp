// Images from the program's resources, and the art itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "platform/Dialog.h"
#include "platform/Resource.h"
#include "tests/support/Geometry.h"
#include "tests/support/TestSupport.h"
#include "ui/GdiPlusPng.h"

extern "C" void qarvelle_test_register_resource(void);

using namespace platform;
namespace geometry = testsupport::geometry;
using testsupport::StderrCapture;

namespace {

// Ids for the failure cases: bytes that do not decode, an empty resource, and an id with no
// resource at all.
constexpr unsigned kNotAnImage = 9001;
constexpr unsigned kEmpty = 9002;
constexpr unsigned kMissing = 4242;
// The round buttons' frames: square, as wide as their windows.
constexpr int kCloseSize = geometry::kCloseButton.width;
// Each value serves as both the width and the height of one frame in a four-frame vertical strip.
constexpr int kMinimizeSize = geometry::kMinimizeButton.width;

class ImageTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so that every resource id used below can be looked
    // up.
    static void SetUpTestSuite() { qarvelle_test_register_resource(); }
};

// Percentages of fully clear and partly transparent pixels over a whole image, and whether every
// pixel inside a given rectangle is fully opaque.
struct AlphaFigures {
    double clear = 0, partial = 0;
    bool rectangleOpaque = true;
};

// Alpha is the top byte of each pixel; for example, 0x80FFFFFF gives 128, which counts as partial.
// With an empty RECT{}, left equals right, so no pixel is inside and rectangleOpaque stays true.
AlphaFigures Measure(const Image& image, const RECT& opaque) {
    long clear = 0, partial = 0;
    AlphaFigures figures;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            const uint32_t alpha = image.PixelAt(x, y) >> 24;
            clear += alpha == 0;
            partial += alpha > 0 && alpha < 255;
            const bool inside =
                x >= opaque.left && x < opaque.right && y >= opaque.top && y < opaque.bottom;
            if (inside && alpha != 255) figures.rectangleOpaque = false;
        }
    }
    // Computed in double, so a count of 31 out of 100 pixels gives exactly 31 rather than a
    // truncated integer share.
    const double total = double(image.GetWidth()) * image.GetHeight();
    figures.clear = 100 * clear / total;
    figures.partial = 100 * partial / total;
    return figures;
}

}  // namespace

// A successful Load sets the size and the buffer, and a reload swaps both for new ones. A failed
// Load leaves the holder empty with zero size, whatever it held before. Free clears both pointers.
TEST_F(ImageTest, HolderLoadsDecodableResourcesOnly) {
    CGdiPlusPngResource holder;
    EXPECT_EQ(holder.GetWidth(), 0);
    EXPECT_TRUE(holder.Load(160));
    EXPECT_EQ(holder.GetWidth(), 54);
    EXPECT_EQ(holder.GetHeight(), 216);
    ASSERT_NE(holder.m_hBuffer, nullptr);
    // Kept only to compare against the buffer address after the reload; it is never read through.
    const uint8_t* firstBytes = holder.m_hBuffer->Bytes().data();

    EXPECT_TRUE(holder.Load(162));  // a reload replaces image and bytes
    EXPECT_EQ(holder.GetWidth(), 39);
    EXPECT_EQ(holder.GetHeight(), 156);
    ASSERT_NE(holder.m_hBuffer, nullptr);
    EXPECT_NE(holder.m_hBuffer->Bytes().data(), firstBytes);

    // The first failure comes right after a successful load, so these checks also show that a
    // failure drops the earlier image.
    for (unsigned id : {kMissing, kNotAnImage, kEmpty}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(holder.Load(id));
        EXPECT_EQ(holder.m_pImage, nullptr);
        EXPECT_EQ(holder.m_hBuffer, nullptr);
        EXPECT_EQ(holder.GetWidth(), 0);
        EXPECT_EQ(holder.GetHeight(), 0);
    }
    EXPECT_TRUE(holder.Load(175));
    holder.Free();
    EXPECT_EQ(holder.m_pImage, nullptr);
    EXPECT_EQ(holder.m_hBuffer, nullptr);
}

// LoadPngFromResource returns null only when the resource does not exist. Undecodable or empty
// bytes still yield an Image that is not Ok and has zero size, and the caller owns it.
TEST_F(ImageTest, FreeFunctionHandsOutAnImageEvenWhenItDoesNotDecode) {
    EXPECT_EQ(LoadPngFromResource(kMissing), nullptr);
    for (unsigned id : {kNotAnImage, kEmpty}) {
        std::unique_ptr<Image> image(LoadPngFromResource(id));
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->Ok());
        EXPECT_EQ(image->GetWidth(), 0);
        EXPECT_EQ(image->GetHeight(), 0);
    }
    std::unique_ptr<Image> strip(LoadPngFromResource(175));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetWidth(), 74);
    EXPECT_EQ(strip->GetHeight(), 104);
}

// On a display scaled 200 % the same art comes at twice the size (but the window icon, which
// window lists scale anyway); either way in the layout's pixels.
class ArtAtScale : public ImageTest, public ::testing::WithParamInterface<int> {
protected:
    // The display scale is process-wide, so TearDown puts it back to 1 for the tests that follow.
    void SetUp() override { SetDisplayScale(GetParam()); }
    void TearDown() override { SetDisplayScale(1); }
};

// Runs once per display scale. Each resource must come at that scale, except the icon, which stays
// at 1. Decoded with that scale, it reports its layout size. Decoded at 1x, it is scale times
// wider. Art marked opaque must have no clear or partial pixels.
TEST_P(ArtAtScale, ArtHasTheSizesFramesAndTransparencyItsWindowsNeed) {
    const int scale = GetParam();
    const struct {
        const char* type;
        unsigned id;
        int width, height;
        bool opaque;  // 24-bit art: every pixel opaque
    } art[] = {
        {"PNG", 155, geometry::kBackdropWidth, geometry::kBackdropHeight, false},
        {"PNG", 160, kCloseSize, 4 * kCloseSize, false},
        {"PNG", 162, kMinimizeSize, 4 * kMinimizeSize, false},
        {"PNG", 175, geometry::kConfirmImageWidth, 4 * geometry::kConfirmImageHeight, true},
        {"PNG", 176, geometry::kConfirmImageWidth, 4 * geometry::kConfirmImageHeight, true},
        {"BITMAP", 177, geometry::kConfirmWidth, geometry::kConfirmHeight, true},
        {"GROUP_ICON", 128, 64, 64, false},
    };
    for (const auto& a : art) {
        SCOPED_TRACE(std::string(a.type) + " " + std::to_string(a.id));
        const std::unique_ptr<ResourceData> data = FindResource(a.type, a.id);
        ASSERT_NE(data, nullptr);
        // Only the window icon stays at scale 1, whatever the display.
        const int expectedScale = std::string(a.type) == "GROUP_ICON" ? 1 : scale;
        EXPECT_EQ(data->Scale(), expectedScale);
        const std::unique_ptr<Image> image = Image::FromBytes(data->Bytes(), data->Scale());
        ASSERT_TRUE(image->Ok());
        EXPECT_EQ(image->Scale(), expectedScale);
        // The same bytes taken as drawn at 1x: the pixels really are that many more.
        EXPECT_EQ(Image::FromBytes(data->Bytes())->GetWidth(), a.width * expectedScale);
        EXPECT_EQ(image->GetWidth(), a.width);
        EXPECT_EQ(image->GetHeight(), a.height);
        if (a.opaque) {
            // An empty rectangle; only the clear and partial percentages matter here.
            const AlphaFigures figures = Measure(*image, RECT{});
            EXPECT_EQ(figures.clear + figures.partial, 0);
        }
    }

    CGdiPlusPngResource backdrop;
    ASSERT_TRUE(backdrop.Load(155));
    // The holder's image must also carry the display's scale, not only the image decoded directly
    // from the bytes.
    EXPECT_EQ(backdrop.m_pImage->Scale(), scale);
    // The browser's box gives the rectangle that Measure requires to be fully opaque, built from
    // its left, top, right() and bottom().
    const geometry::Box browser = geometry::kBrowser;
    const AlphaFigures figures = Measure(
        *backdrop.m_pImage, RECT{browser.left, browser.top, browser.right(), browser.bottom()});
    // The backdrop must have about 31 % clear pixels and about 8 % partial pixels, each within one
    // percentage point.
    EXPECT_NEAR(figures.clear, 31, 1.0);
    EXPECT_NEAR(figures.partial, 8, 1.0);
    EXPECT_TRUE(figures.rectangleOpaque) << "the browser's place must be fully opaque";

    // Round buttons: each frame a disc, transparent at its corners and opaque at its centre,
    // the four frames differing from each other.
    for (const auto& [id, size] : {std::pair{160u, kCloseSize}, std::pair{162u, kMinimizeSize}}) {
        CGdiPlusPngResource strip;
        ASSERT_TRUE(strip.Load(id));
        std::vector<uint32_t> centres;
        for (int frame = 0; frame < 4; ++frame) {
            // Frames are stacked downward, one size tall each; with a size of 54, frame 2 starts
            // at row 108.
            const int top = frame * size;
            // Checks the top-left corner and, on the next line, the bottom-right corner of the
            // frame; both must be fully clear.
            EXPECT_EQ(strip.m_pImage->PixelAt(0, top) >> 24, 0u);
            EXPECT_EQ(strip.m_pImage->PixelAt(size - 1, top + size - 1) >> 24, 0u);
            // A point half across and a quarter down inside the disc must be fully opaque.
            EXPECT_EQ(strip.m_pImage->PixelAt(size / 2, top + size / 4) >> 24, 255u);
            // Samples left of the centre at mid height; with a size of 54, this is x = 27 - 18 =
            // 9.
            centres.push_back(strip.m_pImage->PixelAt(size / 2 - size / 3, top + size / 2));
        }
        // The set must have four members, so no two frames share the colour at that point.
        EXPECT_EQ(std::set<uint32_t>(centres.begin(), centres.end()).size(), 4u);
    }
}

// Runs ArtAtScale at scales 1 and 2; the name generator gives the variants the suffixes Scale1 and
// Scale2.
INSTANTIATE_TEST_SUITE_P(Display, ArtAtScale, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Scale" + std::to_string(info.param);
                         });

// The backdrop template has the app-window extended style and no controls. The panel's third
// control has id 1000 and the plain child style. The confirm dialog's fourth control carries its
// Chinese text. An unknown id yields an empty result.
TEST_F(ImageTest, DialogTemplatesCarryTheirControls) {
    const auto backdrop = DialogTemplate::Load(102);
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->style, 0x9000004Cu);
    EXPECT_EQ(backdrop->exStyle, WS_EX_APPWINDOW);
    EXPECT_TRUE(backdrop->items.empty());
    const auto panel = DialogTemplate::Load(132);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->items.size(), 3u);
    EXPECT_EQ(panel->items[2].id, 1000u);
    EXPECT_EQ(panel->items[2].style, WS_CHILD);
    const auto confirm = DialogTemplate::Load(172);
    ASSERT_TRUE(confirm);
    ASSERT_EQ(confirm->items.size(), 4u);
    EXPECT_EQ(confirm->items[3].text, u"确定要退出游戏吗？");
    EXPECT_FALSE(DialogTemplate::Load(4242));
}

// Each case captures stderr around one lookup. A miss must log a GLib warning naming both the type
// and the id; a hit must print nothing. The WAVE row shows that the type is part of the key, since
// id 155 exists as PNG.
TEST_F(ImageTest, MissingResourceIsReportedByTypeAndId) {
    const struct {
        const char* type;
        unsigned id;
        std::string said;  // empty: nothing is said
    } cases[] = {
        {"PNG", kMissing, "missing resource: PNG 4242"},
        {"WAVE", 155, "missing resource: WAVE 155"},
        {"PNG", 155, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
        StderrCapture capture;
        const bool found = FindResource(c.type, c.id) != nullptr;
        // Text puts stderr back before reading, so the failure messages below reach the real
        // stream.
        const std::string text = capture.Text();
        EXPECT_EQ(found, c.said.empty());
        if (c.said.empty()) {
            EXPECT_EQ(text.find("missing resource"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("qarvelle-login-WARNING"), std::string::npos) << text;
            EXPECT_NE(text.find(c.said), std::string::npos) << text;
        }
    }
}
