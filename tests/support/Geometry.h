#pragma once
// Where the program's windows and buttons are, for tests that look at the screen or click as a
// player: taken from the program's own layout, plus the points a player aims at.
#include <utility>

#include "ui/Layout.h"

namespace testsupport::geometry {

using layout::Box;

inline constexpr int kBackdropWidth = layout::kBackdropWidth;
inline constexpr int kBackdropHeight = layout::kBackdropHeight;
inline constexpr Box kBrowser = layout::kBrowser;
inline constexpr Box kDownloadStatus = layout::kDownloadStatus;
inline constexpr Box kCloseButton = layout::kCloseButton;
inline constexpr Box kMinimizeButton = layout::kMinimizeButton;
inline constexpr int kConfirmWidth = layout::kConfirmWidth;
inline constexpr int kConfirmHeight = layout::kConfirmHeight;

// The OK and Cancel images (PNG 175 and 176: strips of four 74 x 26 frames) at the top left of
// their buttons' windows.
inline constexpr int kConfirmImageWidth = 74, kConfirmImageHeight = 26;

// The middle of a box, in the coordinates the box is given in.
constexpr std::pair<int, int> Middle(const Box& box) {
    return {box.left + box.width / 2, box.top + box.height / 2};
}
// A point (x, y) of a window whose top-left corner is at (left, top), on the screen.
constexpr std::pair<int, int> OnScreen(int left, int top, std::pair<int, int> point) {
    return {left + point.first, top + point.second};
}

// The middle of the close image and of the minimise image (its frame: the square at the top of
// its window), in the panel.
inline constexpr std::pair<int, int> kCloseMiddle = Middle(kCloseButton);
inline constexpr std::pair<int, int> kMinimizeMiddle = Middle(
    {kMinimizeButton.left, kMinimizeButton.top, kMinimizeButton.width, kMinimizeButton.width});

// The confirmation box's top-left corner, centred over the backdrop, in the backdrop.
inline constexpr std::pair<int, int> kConfirmCorner{(kBackdropWidth - kConfirmWidth) / 2,
                                                    (kBackdropHeight - kConfirmHeight) / 2};
// The middle of the OK and of the Cancel image, in the confirmation box.
inline constexpr std::pair<int, int> kConfirmOkMiddle = Middle(
    {layout::kConfirmOk.left, layout::kConfirmOk.top, kConfirmImageWidth, kConfirmImageHeight});
inline constexpr std::pair<int, int> kConfirmCancelMiddle =
    Middle({layout::kConfirmCancel.left, layout::kConfirmCancel.top, kConfirmImageWidth,
            kConfirmImageHeight});

// The same in the backdrop at (x, y) on the screen.
constexpr std::pair<int, int> ConfirmOkOnScreen(int x, int y) {
    return OnScreen(x + kConfirmCorner.first, y + kConfirmCorner.second, kConfirmOkMiddle);
}
constexpr std::pair<int, int> ConfirmCancelOnScreen(int x, int y) {
    return OnScreen(x + kConfirmCorner.first, y + kConfirmCorner.second, kConfirmCancelMiddle);
}

}  // namespace testsupport::geometry
