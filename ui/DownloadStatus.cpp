/*
 * Drives the download box through Hidden, Progress and Failed. ShowProgress, HideProgress and
 * ShowFailed record what the caller reports, and Show creates the child window on showing and
 * destroys it on hiding. Both the drawn lines and the accessible text come from Title and Detail,
 * and the bar comes from BarPermille, all computed from the stored state. m_started times a
 * progress display that has not yet appeared: it is set at the first report made outside Progress
 * and cleared on hide or failure.
 */
#include "ui/DownloadStatus.h"

#include <algorithm>
#include <cstdio>

#include "platform/TextCodec.h"

using namespace platform;

namespace {

constexpr COLORREF kBackground = 0x00141A1E;   // RGB(30, 26, 20): the art's dark wood
constexpr COLORREF kBorder = 0x003FA8D8;       // RGB(216, 168, 63): its gold
constexpr COLORREF kTitleColor = 0x0074D4F0;   // RGB(240, 212, 116)
constexpr COLORREF kDetailColor = 0x00D2E6F0;  // RGB(240, 230, 210)
constexpr COLORREF kBarBack = 0x0028323C;      // RGB(60, 50, 40)
constexpr COLORREF kBarFill = kBorder;
constexpr COLORREF kFailedTitleColor = 0x006070F0;  // RGB(240, 112, 96)

constexpr char16_t kDownloadingTitle[] = u"正在下载游戏启动器…";
constexpr char16_t kReceivedPrefix[] = u"已下载 ";
constexpr char16_t kFailedTitle[] = u"游戏启动器下载失败";
constexpr char16_t kFailedDetail[] = u"请检查网络连接后重新登录。（点击关闭）";
constexpr char16_t kFace[] = u"Noto Sans CJK SC";

constexpr int kPadding = 12;
constexpr int kBarHeight = 8;

}  // namespace

// The unit is chosen by comparing the exact integer, then the count is divided as a double. 1536
// bytes gives 1536 / 1024 = 1.5, so "1.5 KB". Counts under 1024 print whole, with no decimals.
std::u16string FormatByteCount(uint64_t bytes) {
    char text[32];
    constexpr double kKiB = 1024.0, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KB", bytes / kKiB);
    } else if (bytes < 1024ull * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MB", bytes / kMiB);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", bytes / kGiB);
    }
    return platform::Utf8ToWide(text);
}

// Only records the parent, place and id. The window itself is created later by Show.
bool CDownloadStatus::CreateOver(CWnd* parent, const RECT& rect, unsigned id) {
    m_titleFont.CreatePointFont(110, kFace);
    m_detailFont.CreatePointFont(95, kFace);
    if (!parent) return false;
    m_pParentWnd = parent;
    m_rect = rect;
    m_nId = id;
    return true;
}

// While the box is already in Progress, a report repaints only when a value changed. Otherwise the
// box appears at the first report at least kShowAfter after m_started: reports at 0 and 200 ms
// show nothing, and one at 350 ms shows it.
void CDownloadStatus::ShowProgress(uint64_t received, std::optional<uint64_t> total) {
    const auto now = std::chrono::steady_clock::now();
    if (m_state != State::Progress && !m_started) m_started = now;
    const bool changed = received != m_received || total != m_total;
    m_received = received;
    m_total = total;
    if (m_state == State::Progress) {
        if (changed) {
            // Screen readers hear of the text when it reads differently, not at every chunk.
            if (const std::u16string detail = Detail(); m_hWnd && detail != m_described) {
                m_described = detail;
                SetAccessibleDescription(detail);
            }
            Invalidate();
        }
        return;
    }
    // A download over in a moment shows nothing; a failure notice stays until this one shows.
    if (now - *m_started >= kShowAfter) Show(State::Progress);
}

// Clearing m_started makes the next download wait its own kShowAfter. A failure notice stays on
// screen.
void CDownloadStatus::HideProgress() {
    m_started.reset();
    if (m_state == State::Progress) Show(State::Hidden);
}

// Shows at once, skipping the kShowAfter wait.
void CDownloadStatus::ShowFailed() {
    m_started.reset();
    Show(State::Failed);
}

void CDownloadStatus::OnClicked() {
    if (m_state == State::Failed) Show(State::Hidden);
}

// Without a window, showing first creates one. It returns without showing when the parent has no
// window yet.
void CDownloadStatus::Show(State state) {
    m_state = state;
    if (state == State::Hidden) {
        if (m_hWnd) ShowWindow(SW_HIDE);  // the panel's shape forgets it
        DestroyWindow();
        return;
    }
    if (!m_hWnd && (!m_pParentWnd || !m_pParentWnd->GetSafeHwnd() ||
                    !Create(u"", WS_CHILD | BS_OWNERDRAW, m_rect, m_pParentWnd, m_nId))) {
        return;
    }
    Describe();
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // above the browser
    ShowWindow(SW_SHOW);
    Invalidate();
}

// Refreshes m_described, so ShowProgress announces only detail text that differs from what was
// said here.
void CDownloadStatus::Describe() {
    SetAccessibleRole(m_state == State::Failed ? AccessibleRole::Alert : AccessibleRole::Status);
    SetWindowText(Title());
    m_described = Detail();
    SetAccessibleDescription(m_described);
}

std::u16string CDownloadStatus::Title() const {
    switch (m_state) {
        case State::Progress:
            return kDownloadingTitle;
        case State::Failed:
            return kFailedTitle;
        case State::Hidden:
            break;
    }
    return {};
}

// The percentage is rounded down and capped at 100. For example, 524288 of 2097152 bytes gives
// 524288 * 100 / 2097152 = 25, read as "512.0 KB / 2.0 MB" with 25%.
std::u16string CDownloadStatus::Detail() const {
    if (m_state == State::Failed) return kFailedDetail;
    if (m_state != State::Progress) return {};
    if (!m_total || *m_total == 0) return kReceivedPrefix + FormatByteCount(m_received);
    const uint64_t percent = std::min<uint64_t>(100, m_received * 100 / *m_total);
    return FormatByteCount(m_received) + u" / " + FormatByteCount(*m_total) + u"（" +
           platform::Utf8ToWide(std::to_string(percent)) + u"%）";
}

// Capping received at the total keeps the result at most 1000. For example, 750 of 1000 bytes
// gives 750 * 1000 / 1000 = 750.
std::optional<unsigned> CDownloadStatus::BarPermille() const {
    if (m_state != State::Progress || !m_total || *m_total == 0) return std::nullopt;
    const uint64_t received = std::min(m_received, *m_total);
    constexpr uint64_t kSafe = UINT64_MAX / 1000;  // beyond it the product would overflow
    return static_cast<unsigned>(*m_total <= kSafe ? received * 1000 / *m_total
                                                   : received / (*m_total / 1000));
}

// The whole rect is filled with the border colour and then its inset interior with the background,
// which leaves a one-pixel frame. The two 24-pixel text lines stack from the top padding; the bar
// sits kPadding above the bottom.
void CDownloadStatus::DrawItem(DRAWITEMSTRUCT* pDrawItem) {
    if (!pDrawItem || !pDrawItem->pDC || m_state == State::Hidden) return;
    CDC& dc = *pDrawItem->pDC;
    const RECT r = pDrawItem->rcItem;
    dc.FillSolidRect(r, kBorder);
    dc.FillSolidRect(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kBackground);

    const int width = r.Width() - 2 * kPadding;
    RECT line{r.left + kPadding, r.top + kPadding, r.left + kPadding + width,
              r.top + kPadding + 24};
    dc.SelectObject(&m_titleFont);
    dc.SetTextColor(m_state == State::Failed ? kFailedTitleColor : kTitleColor);
    dc.DrawText(Title(), line, DT_CENTER | DT_SINGLELINE | DT_VCENTER);

    line = RECT{line.left, line.bottom + 2, line.right, line.bottom + 24};
    dc.SelectObject(&m_detailFont);
    dc.SetTextColor(kDetailColor);
    dc.DrawText(Detail(), line, DT_CENTER | DT_SINGLELINE | DT_VCENTER);

    if (const std::optional<unsigned> permille = BarPermille()) {
        const RECT bar{line.left, r.bottom - kPadding - kBarHeight, line.right,
                       r.bottom - kPadding};
        dc.FillSolidRect(bar, kBarBack);
        // The width is widened before the multiply, and the result rounds down: a 500-pixel bar at
        // 333 permille fills 166 pixels.
        const int filled = static_cast<int>(static_cast<long long>(bar.Width()) * *permille / 1000);
        if (filled > 0)
            dc.FillSolidRect(RECT{bar.left, bar.top, bar.left + filled, bar.bottom}, kBarFill);
    }
}
