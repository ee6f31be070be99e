/*
 * Loads images from the program's "PNG" resources and shows them through layered windows.
 * CGdiPlusPngResource keeps the resource bytes next to the decoded image. CLayeredPng adds
 * WS_EX_LAYERED to its window, then passes an image or a colour key through the function pointers
 * UpdateLayeredTool fills once. When the display offers no layered windows, those pointers stay
 * null and both calls change only the style.
 */
#include "ui/GdiPlusPng.h"

using namespace platform;

namespace {

constexpr char kPngType[] = "PNG";

}  // namespace

CGdiPlusPng::~CGdiPlusPng() {
    delete m_pImage;
    m_pImage = nullptr;
}

CGdiPlusPngResource::~CGdiPlusPngResource() {
    Free();
}

void CGdiPlusPngResource::Free() {
    delete m_pImage;  // the image goes before the bytes it came from
    m_pImage = nullptr;
    m_hBuffer.reset();
}

// The bytes move into m_hBuffer only after the image decodes.
bool CGdiPlusPngResource::Load(unsigned id) {
    Free();
    std::unique_ptr<ResourceData> data = FindResource(kPngType, id);
    if (!data || data->Bytes().empty()) return false;
    std::unique_ptr<Image> image = Image::FromResource(*data);
    if (!image || !image->Ok()) return false;
    m_hBuffer = std::move(data);
    m_pImage = image.release();
    return true;
}

void PreparePngResource(unsigned id) {
    Image::Prepare(kPngType, id);
}

// Unlike Load, this does not check Ok() on the decoded image.
Image* LoadPngFromResource(unsigned id) {
    const std::unique_ptr<ResourceData> data = FindResource(kPngType, id);
    if (!data) return nullptr;
    return Image::FromBytes(data->Bytes(), data->Scale()).release();
}

UpdateLayeredTool::UpdateLayeredTool() {
    if (!DisplaySupportsLayeredWindows()) return;
    m_pfnUpdateLayeredWindow = &platform::UpdateLayeredWindow;
    m_pfnSetLayeredWindowAttributes = &platform::SetLayeredWindowAttributes;
}

UpdateLayeredTool& UpdateLayeredTool::Instance() {
    static UpdateLayeredTool* instance = new UpdateLayeredTool;  // lives until the process ends
    return *instance;
}

void CLayeredPng::AddLayeredStyle() {
    const uint32_t exStyle = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    if (!(exStyle & WS_EX_LAYERED)) SetWindowLongW(m_hWnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
}

// The window's current screen position is read first, so the layered content stays where the
// window already is.
void CLayeredPng::UpdateLayered() {
    if (!m_image.m_pImage || !IsWindow(m_hWnd)) return;
    const RECT rect = CWnd::FromHandle(m_hWnd)->GetWindowRect();
    AddLayeredStyle();
    UpdateLayeredTool& tool = UpdateLayeredTool::Instance();
    if (tool.m_pfnUpdateLayeredWindow) {
        tool.m_pfnUpdateLayeredWindow(m_hWnd, *m_image.m_pImage, POINT{rect.left, rect.top});
    }
}

void CLayeredPng::SetColorKey(COLORREF key) {
    if (!IsWindow(m_hWnd)) return;
    AddLayeredStyle();
    UpdateLayeredTool& tool = UpdateLayeredTool::Instance();
    if (tool.m_pfnSetLayeredWindowAttributes) {
        // With LWA_ALPHA at 255, every pixel but the key stays fully opaque.
        tool.m_pfnSetLayeredWindowAttributes(m_hWnd, key, 255, LWA_COLORKEY | LWA_ALPHA);
    }
}
