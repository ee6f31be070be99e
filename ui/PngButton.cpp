/*
 * Paints an owner-drawn button from a PNG strip cut into four equal frames, choosing the frame
 * from the button's state on each DrawItem. SetPngStrip loads the strip and optional focus ring
 * and sizes the window to one frame. Mouse tracking feeds the hover flag: OnMouseMove arms
 * tracking, OnMouseHover sets the flag, and OnMouseLeave clears it and disarms, each change
 * forcing a repaint.
 */
#include "ui/PngButton.h"

#include <algorithm>

#include "ui/GdiPlusPng.h"

using namespace platform;

namespace {

constexpr unsigned kHoverMilliseconds = 1;
constexpr int kFrames = 4;
constexpr int kPressedFrame = 2, kHoverFrame = 1, kNormalFrame = 0;
constexpr char kHandCursor[] = "pointer";

}  // namespace

CPngButton::~CPngButton() {
    delete m_pImage;
    delete m_pFocusRing;
}

void CPngButton::PreSubclassWindow() {
    ModifyStyle(0, BS_OWNERDRAW);
    SetCursorName(kHandCursor);
    CButton::PreSubclassWindow();
}

void CPngButton::SetPngStrip(unsigned id, unsigned focusRingId) {
    delete m_pImage;
    m_pImage = LoadPngFromResource(id);
    delete m_pFocusRing;
    m_pFocusRing = focusRingId ? LoadPngFromResource(focusRingId) : nullptr;
    m_nImageWidth = m_pImage ? m_pImage->GetWidth() : 0;
    m_nImageHeight = m_pImage ? m_pImage->GetHeight() : 0;
    // Any remainder rows are dropped; a 122-pixel strip gives 30-pixel frames, and a missing strip
    // gives 0.
    m_nFrameHeight = m_nImageHeight / kFrames;
    SetWindowPos(nullptr, 0, 0, m_nImageWidth, m_nFrameHeight, SWP_NOMOVE);
}

void CPngButton::DrawItem(DRAWITEMSTRUCT* pDrawItem) {
    if (!m_pImage || !pDrawItem || !pDrawItem->pDC) return;
    // Pressed outranks hover, and hover outranks normal.
    const int frame = (pDrawItem->itemState & ODS_SELECTED) ? kPressedFrame
                      : m_bHover                            ? kHoverFrame
                                                            : kNormalFrame;
    // Frame 1 with 30-pixel frames takes rows 30 to 60 of the strip.
    const RECT source{0, frame * m_nFrameHeight, m_nImageWidth, (frame + 1) * m_nFrameHeight};
    pDrawItem->pDC->DrawImage(*m_pImage, 0, 0, source);
    if ((pDrawItem->itemState & ODS_FOCUS) && m_pFocusRing) {
        // Never past the frame, whatever the ring's size: the rest of the window stays unpainted.
        const RECT ring{0, 0, std::min(m_pFocusRing->GetWidth(), m_nImageWidth),
                        std::min(m_pFocusRing->GetHeight(), m_nFrameHeight)};
        pDrawItem->pDC->DrawImage(*m_pFocusRing, 0, 0, ring);
    }
}

void CPngButton::OnMouseMove(POINT point) {
    // Tracking is requested only once, until OnMouseLeave resets the flag.
    if (!m_bTracking) m_bTracking = TrackMouseEvent(kHoverMilliseconds);
    CButton::OnMouseMove(point);
}

void CPngButton::OnMouseHover(POINT) {
    m_bHover = true;
    Invalidate();
}

void CPngButton::OnMouseLeave() {
    m_bTracking = false;
    m_bHover = false;
    Invalidate();
}
