#pragma once
// Where the windows and their children lie, in pixels from the window's top-left corner: the one
// place the panel and the confirmation box take their places and sizes from.

namespace layout {

struct Box {
    int left, top, width, height;
    constexpr int right() const { return left + width; }
    constexpr int bottom() const { return top + height; }
};

// Places a window (a CWnd) at `box` in its parent.
template <typename Window>
void MoveTo(Window& window, const Box& box) {
    window.MoveWindow(box.left, box.top, box.width, box.height, true);
}

// The backdrop takes its size from its art (PNG 155) when it starts; the art is painted this size.
inline constexpr int kBackdropWidth = 1334, kBackdropHeight = 725;

// The login page's browser in the panel (the panel is as large as the backdrop and over it).
inline constexpr Box kBrowser{560, 177, 631, 446};
// The download box lies over the top of the page, clear of a sign-in form's buttons.
inline constexpr Box kDownloadStatus{600, 201, 551, 96};
inline constexpr Box kCloseButton{1208, 115, 54, 54};
// The minimise button's window is 75 high: it paints only its 39 x 39 frame at the top.
inline constexpr Box kMinimizeButton{1173, 137, 39, 75};

// The confirmation box, centred over the main window. Each button's window runs on past its
// 74 x 26 image, OK's to Cancel's, Cancel's to the box's right edge: an unpainted, clickable
// part of it. Neither covers the other or runs past the box.
inline constexpr int kConfirmWidth = 256, kConfirmHeight = 110;
inline constexpr Box kConfirmOk{40, 72, 100, 26};
inline constexpr Box kConfirmCancel{140, 72, 116, 26};
inline constexpr Box kConfirmTitle{79, 10, 100, 30};
inline constexpr Box kConfirmMessage{28, 34, 200, 66};

}  // namespace layout
