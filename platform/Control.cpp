#include "platform/Control.h"

#include <gtk/gtk.h>

#include "platform/Application.h"
#include "platform/BrowserHost.h"

namespace platform {
namespace {

COccManager g_defaultManager;
COccManager* g_manager = &g_defaultManager;

// Far beyond any window's edge, yet within X's 16-bit coordinates once GDK multiplies it by the
// largest scale the program takes: beyond them GDK clamps what it sends, and a clamped shape's
// rectangles come out of order (BadMatch, which ends the program).
constexpr int kParkingOffset = -7000;
static_assert(kParkingOffset * kMaxDisplayScale >= -32768);

// A browser with its container and site. Hidden, it is parked beyond its parent's edge rather
// than unmapped: nothing of it shows or takes input there, yet WebKit keeps laying out and
// painting the page, so showing it costs no further frame.
class HostedBrowser final : public ControlHosting {
public:
    explicit HostedBrowser(CWnd* parent) : m_container(parent) {}

    // False when the manager makes no site.
    bool Create(DWebBrowserEvents2* events) {
        m_site.reset(AfxGetOccManager()->CreateSite(&m_container));
        if (!m_site) return false;
        m_browser = std::make_unique<BrowserHost>(m_site.get(), events);
        return true;
    }

    GtkWidget* Widget() const override { return m_browser->Widget(); }
    IUnknown* ControlUnknown() override { return m_browser->ControlUnknown(); }

    bool Hide() override {
        if (m_parkedFrom) return true;
        GtkFixed* parent = FixedParent();
        if (!parent) return false;
        GtkWidget* widget = Widget();
        POINT at;
        gtk_container_child_get(GTK_CONTAINER(parent), widget, "x", &at.x, "y", &at.y, nullptr);
        m_parkedFrom = at;
        gtk_fixed_move(parent, widget, kParkingOffset, kParkingOffset);
        gtk_widget_show(widget);
        return true;
    }

    void Show() override {
        GtkFixed* parent = FixedParent();
        if (!m_parkedFrom || !parent) return;
        const POINT at = *m_parkedFrom;
        m_parkedFrom.reset();
        gtk_fixed_move(parent, Widget(), at.x, at.y);
        // The page that shows takes the keyboard, so the player types into it without a click
        // first. (And WebKit, drawing without compositing, throws its drawing of a page away
        // some ten seconds after the last paint while the page's window is not active: at
        // least not at the start.)
        m_browser->TakeKeyboard();
    }

    bool PlaceWhileHidden(POINT at) override {
        if (!m_parkedFrom) return false;
        m_parkedFrom = at;
        return true;
    }

    std::optional<POINT> PlaceOfHidden() const override { return m_parkedFrom; }

private:
    // The fixed container the browser sits in; null before it is placed in one.
    GtkFixed* FixedParent() const {
        GtkWidget* parent = gtk_widget_get_parent(Widget());
        return parent && GTK_IS_FIXED(parent) ? GTK_FIXED(parent) : nullptr;
    }

    // In the order they are made, so the browser goes first, then its site and container.
    COleControlContainer m_container;
    std::unique_ptr<COleControlSite> m_site;
    std::unique_ptr<BrowserHost> m_browser;
    std::optional<POINT> m_parkedFrom;  // where the parked browser belongs
};

}  // namespace

HRESULT COleControlSite::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : GetInterface(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void* COleControlSite::GetInterface(REFIID) {
    return nullptr;
}

COleControlSite* COccManager::CreateSite(COleControlContainer* pCtrlCont) {
    return new COleControlSite(pCtrlCont);
}

void AfxEnableControlContainer(COccManager* pManager) {
    g_manager = pManager ? pManager : &g_defaultManager;
}

COccManager* AfxGetOccManager() {
    return g_manager;
}

std::unique_ptr<ControlHosting> HostControl(const CLSID& clsid, CWnd* parent) {
    if (!(clsid == CLSID_WebBrowser) || !parent) return nullptr;
    auto browser = std::make_unique<HostedBrowser>(parent);
    if (!browser->Create(dynamic_cast<DWebBrowserEvents2*>(parent))) return nullptr;
    return browser;
}

std::optional<CLSID> ControlClassNamed(std::string_view windowClass) {
    if (windowClass == "{8856F961-340A-11D0-A96B-00C04FD705A2}") return CLSID_WebBrowser;
    return std::nullopt;
}

}  // namespace platform
