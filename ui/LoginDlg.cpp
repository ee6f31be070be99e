#include "ui/LoginDlg.h"

#include <algorithm>

#include "app/LoginApp.h"
#include "login/ScriptBridge.h"
#include "ui/Layout.h"
#include "ui/LoginActiveDlg.h"

using namespace platform;

namespace {

constexpr char16_t kCaption[] = u"Qarvelle";
constexpr unsigned kPanelTemplateId = 132;

std::unique_ptr<Image> LoadIcon(unsigned id) {
    const std::unique_ptr<ResourceData> data = FindResource("GROUP_ICON", id);
    if (!data) return nullptr;
    return Image::FromBytes(data->Bytes(), data->Scale());
}

// What the player must reach on the pair, in the backdrop: the page and both window buttons.
constexpr layout::Box kControls = [] {
    const layout::Box parts[] = {layout::kBrowser, layout::kCloseButton, layout::kMinimizeButton};
    int left = parts[0].left, top = parts[0].top, right = parts[0].right(),
        bottom = parts[0].bottom();
    for (const layout::Box& part : parts) {
        left = std::min(left, part.left);
        top = std::min(top, part.top);
        right = std::max(right, part.right());
        bottom = std::max(bottom, part.bottom());
    }
    return layout::Box{left, top, right - left, bottom - top};
}();

// The art's place along one axis of the work area [start, end): centred, then moved as little as
// needed to bring the controls [keepFrom, keepTo) into it. When they are longer than the work
// area, the end named by `keepEnd` wins (the window buttons at the top right).
int PlaceAlong(int start, int end, int length, int keepFrom, int keepTo, bool keepEnd) {
    const int centred = start + (end - start - length) / 2;
    const int lowest = start - keepFrom, highest = end - keepTo;
    return keepEnd ? std::min(std::max(centred, lowest), highest)
                   : std::max(std::min(centred, highest), lowest);
}

}  // namespace

CLoginDlg::CLoginDlg() : CDialogEx(kTemplateId), m_icon(LoadIcon(kIconId)) {
    m_hIcon = m_icon.get();
    // The art decodes while the windows and the browser are made; it is wanted once they are.
    PreparePngResource(kArtId);
}

CLoginDlg::~CLoginDlg() = default;

bool CLoginDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetWindowText(kCaption);
    m_layered.m_hWnd = m_hWnd;
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    ModifyStyle(WS_CAPTION, 0);
    // The art goes on the screen before the panel and its browser are made, which takes WebKit
    // a good while: the player sees the game first. Without the art the window keeps its
    // template's size and place and shows when the dialog does.
    const bool withArt = PlaceArt();
    if (withArt) ShowWindow(SW_SHOW);

    m_pLoginActiveDlg = new CLoginActiveDlg(this);
    m_pLoginActiveDlg->Create(kPanelTemplateId, this);
    m_pLoginActiveDlg->ShowWindow(SW_SHOWNORMAL);
    if (theApp.m_pScriptBridge) theApp.m_pScriptBridge->m_pOwner = m_pLoginActiveDlg;
    if (withArt) m_pLoginActiveDlg->MoveWindow(GetWindowRect());
    return true;
}

bool CLoginDlg::PlaceArt() {
    if (!m_layered.m_image.Load(kArtId)) return false;
    MoveWindow(0, 0, m_layered.m_image.GetWidth(), m_layered.m_image.GetHeight());
    CenterWindow();
    KeepControlsOnScreen();
    m_layered.UpdateLayered();
    return true;
}

// On a screen smaller than the art, the art is centred and runs past the work area's edges, but
// the page and the window buttons stay within it: the player can always sign in and close.
void CLoginDlg::KeepControlsOnScreen() {
    MONITORINFO monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const RECT art = GetWindowRect();
    const int x =
        PlaceAlong(work.left, work.right, art.Width(), kControls.left, kControls.right(), true);
    const int y =
        PlaceAlong(work.top, work.bottom, art.Height(), kControls.top, kControls.bottom(), false);
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CLoginDlg::OnPaint(CDC& dc) {
    if (!IsIconic()) return;  // the layered content is all the window shows
    const RECT client = GetClientRect();
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

unsigned CLoginDlg::OnNcHitTest(POINT point) {
    m_bDragFlag = true;
    const unsigned hit = CDialogEx::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

// The panel follows while the backdrop leads. A move of the backdrop that the panel did not
// ask for, while the panel led, is the desktop's own (Super and a drag, a keyboard move, a move
// to another monitor): the backdrop leads from then on.
void CLoginDlg::OnMove(int, int) {
    if (!IsWindow(m_hWnd) || !m_pLoginActiveDlg || !IsWindow(m_pLoginActiveDlg->m_hWnd)) return;
    const RECT mine = GetWindowRect();
    if (m_carriedMoves.IsEcho({mine.left, mine.top})) return;
    if (!m_bDragFlag) {
        if (!IsWindowVisible() || IsIconic()) return;
        m_bDragFlag = true;
    }
    const RECT panel = m_pLoginActiveDlg->GetWindowRect();
    if (panel.left == mine.left && panel.top == mine.top) return;
    m_pLoginActiveDlg->m_carriedMoves.Carried({mine.left, mine.top});
    m_pLoginActiveDlg->MoveWindow(mine.left, mine.top, panel.Width(), panel.Height(), true);
}

void CLoginDlg::OnShowWindow(bool bShow, unsigned nStatus) {
    CDialogEx::OnShowWindow(bShow, nStatus);
    if (m_pLoginActiveDlg) m_pLoginActiveDlg->ShowWindow(bShow ? SW_SHOWNORMAL : SW_HIDE);
}

void CLoginDlg::OnClose() {
    EndDialog(1);
}
