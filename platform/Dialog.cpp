/*
 * Loads dialog templates from JSON resources and builds dialogs from them. CreateFromTemplate
 * makes the window hidden, lets DoDataExchange bind members through DDX_Control, creates every
 * remaining control itself, then calls OnInitDialog. DoModal disables the owner chain with
 * ModalInputBlock, runs the main loop until EndDialog sets m_bEnded or a quit request arrives, and
 * destroys the window; Create builds the same window without a run. Tab handling for modal runs
 * walks the controls in template order.
 */
#include "platform/Dialog.h"

#include <gtk/gtk.h>
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <string>

#include "platform/Accessibility.h"
#include "platform/Button.h"
#include "platform/Diagnostics.h"
#include "platform/MainLoop.h"
#include "platform/Resource.h"
#include "platform/Static.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

// Text is read with base 0, so "0x50010000" and "123" both work; anything neither text nor a
// number gives 0.
uint32_t Number(const Json::Value& value) {
    if (value.isString()) return static_cast<uint32_t>(std::strtoul(value.asCString(), nullptr, 0));
    return value.isNumeric() ? value.asUInt() : 0;
}

// Dialog units to pixels, for the template's own sizes (the program replaces them anyway).
int Pixels(int units, bool horizontal) {
    // Example: 100 units become 150 pixels across and 162 down (1300 / 8, rounded down by integer
    // division).
    return horizontal ? units * 3 / 2 : units * 13 / 8;
}

// The window the player last worked in among `main` and the windows it owns: where a box run
// without a parent is asked from (the panel over the backdrop).
CWnd* LastActivePopup(CWnd* main, const CWnd* except) {
    // Starts at main, so with no qualifying window the main window is returned; the first owned,
    // visible, enabled window replaces it, and a later one only if it is the active window.
    CWnd* found = main;
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        CWnd* window = CWnd::FromHandle(reinterpret_cast<HWND>(w->data));
        if (!window || window == except || window->GetOwner() != main) continue;
        if (!window->IsWindowVisible() || !window->IsWindowEnabled()) continue;
        if (found == main || gtk_window_is_active(GTK_WINDOW(w->data))) found = window;
    }
    return found;
}

// Takes the input from a modal run's owner, the windows above it up to its top-level window
// and the owners of those, and gives it back when the run ends: those it disabled are enabled
// again (unless they went meanwhile), and the owner's top-level window gets back the focus it
// had within it.
class ModalInputBlock {
public:
    explicit ModalInputBlock(CWnd* owner) {
        // Climbs through parents and, at a window without a parent, to its owner, until neither is
        // left.
        for (CWnd* window = owner; window;
             window = window->GetParent() ? window->GetParent() : window->GetOwner()) {
            // Windows already disabled are skipped, so the destructor never enables one the run
            // did not disable.
            if (!window->m_hWnd || !window->IsWindowEnabled()) continue;
            auto* widget = reinterpret_cast<GtkWidget*>(window->m_hWnd);
            // Only the first GtkWindow reached has its focus remembered.
            if (GTK_IS_WINDOW(widget) && !m_focus.widget) {
                m_focus.Watch(gtk_window_get_focus(GTK_WINDOW(widget)));
                m_focusWindow.Watch(widget);
            }
            window->EnableWindow(false);
            // Each disabled widget is watched weakly, so one destroyed during the run is skipped
            // at the end instead of touched.
            m_disabled.emplace_back().Watch(widget);
        }
    }
    ~ModalInputBlock() {
        for (WeakWidget& disabled : m_disabled) {
            if (disabled.widget) gtk_widget_set_sensitive(disabled.widget, TRUE);
        }
        // The focus goes back only if both widgets still live and the focused one still sits in
        // that window.
        if (m_focus.widget && m_focusWindow.widget &&
            gtk_widget_get_toplevel(m_focus.widget) == m_focusWindow.widget) {
            gtk_window_set_focus(GTK_WINDOW(m_focusWindow.widget), m_focus.widget);
        }
    }
    ModalInputBlock(const ModalInputBlock&) = delete;
    ModalInputBlock& operator=(const ModalInputBlock&) = delete;

private:
    // A widget that forgets itself when it is finalised.
    struct WeakWidget {
        GtkWidget* widget = nullptr;
        WeakWidget() = default;
        WeakWidget(const WeakWidget&) = delete;
        WeakWidget& operator=(const WeakWidget&) = delete;
        // GObject stores null into the registered address of `widget` at finalisation, so that
        // address must never change; copying is deleted and the list below keeps elements in
        // place.
        void Watch(GtkWidget* w) {
            widget = w;
            if (widget)
                g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
        }
        // Unregistering keeps GObject from writing into this object after it is gone.
        ~WeakWidget() {
            if (widget)
                g_object_remove_weak_pointer(G_OBJECT(widget),
                                             reinterpret_cast<gpointer*>(&widget));
        }
    };
    // A std::list, because its elements never move once added, which the weak pointers need.
    std::list<WeakWidget> m_disabled;
    WeakWidget m_focus, m_focusWindow;
};

void ReportBadTemplate(unsigned id, std::string_view why) {
    ReportDiagnostic(DiagnosticLevel::Warning, "bad dialog template DIALOG " + std::to_string(id),
                     why);
}

// What a template must have and `root` has not, as "size, controls"; empty when nothing lacks.
std::string LackingMembers(const Json::Value& root) {
    // Example: a root with a three-element size and no controls array gives "size, controls".
    std::string lacking;
    const auto lack = [&lacking](const char* what) {
        lacking += (lacking.empty() ? "" : ", ") + std::string(what);
    };
    const Json::Value& size = root["size"];
    if (!size.isArray() || size.size() != 2) lack("size");
    if (!root["controls"].isArray()) lack("controls");
    return lacking;
}

}  // namespace

std::optional<DialogTemplate> DialogTemplate::Load(unsigned id) {
    const std::unique_ptr<ResourceData> data = FindResource("DIALOG", id);
    if (!data) {
        ReportBadTemplate(id, "there is none");
        return std::nullopt;
    }
    const auto bytes = data->Bytes();
    Json::Value root;
    // jsoncpp accessors such as asUInt throw on a value of the wrong kind (a negative id, say);
    // the catch turns that into a report and no template.
    try {
        const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        Json::Reader reader;
        if (!reader.parse(text, root, false)) {
            ReportBadTemplate(id, reader.getFormattedErrorMessages());
            return std::nullopt;
        }
        if (!root.isObject()) {
            ReportBadTemplate(id, "not a JSON object");
            return std::nullopt;
        }
        // A lack is only reported; loading goes on with whatever members are usable.
        if (const std::string lacking = LackingMembers(root); !lacking.empty())
            ReportBadTemplate(id, "lacks " + lacking);
        DialogTemplate result;
        result.style = Number(root["style"]);
        result.exStyle = Number(root["exStyle"]);
        const Json::Value& size = root["size"];
        // A size that is not a pair leaves the result's size as DialogTemplate declares it.
        if (size.isArray() && size.size() == 2) {
            result.size = {Pixels(size[0].asInt(), true), Pixels(size[1].asInt(), false)};
        }
        const Json::Value& font = root["font"];
        if (font.isArray() && font.size() == 2) {
            result.fontName = Utf8ToWide(font[0].asString());
            result.fontPoints = font[1].asInt();
        }
        for (const Json::Value& control : root["controls"]) {
            DialogItem item;
            item.id = control["id"].asUInt();
            item.windowClass = control["class"].asString();
            item.text = Utf8ToWide(control["text"].asString());
            item.style = Number(control["style"]);
            item.exStyle = Number(control["exStyle"]);
            const Json::Value& rect = control["rect"];
            if (rect.isArray() && rect.size() == 4) {
                item.rect = {Pixels(rect[0].asInt(), true), Pixels(rect[1].asInt(), false),
                             Pixels(rect[2].asInt(), true), Pixels(rect[3].asInt(), false)};
            }
            result.items.push_back(item);
        }
        return result;
    } catch (const std::exception& e) {
        ReportBadTemplate(id, e.what());
        return std::nullopt;
    }
}

// Does nothing when the control already has a window, so exchanging twice creates once; an id
// absent from the template leaves the control uncreated.
void DDX_Control(CDataExchange* pDX, unsigned nIDC, CWnd& rControl) {
    if (!pDX || !pDX->m_pDlgWnd || rControl.m_hWnd) return;
    const DialogTemplate* dialogTemplate = pDX->m_pDlgWnd->Template();
    if (!dialogTemplate) return;
    for (const DialogItem& item : dialogTemplate->items) {
        if (item.id == nIDC) {
            rControl.CreateFromTemplateItem(item, pDX->m_pDlgWnd);
            return;
        }
    }
}

CDialog::CDialog(unsigned nIDTemplate, CWnd* pParent)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParent) {}

CDialog::~CDialog() {
    // The unbound controls are released before the dialog's own window is destroyed.
    m_unboundControls.clear();
    DestroyWindow();
}

bool CDialog::CreateFromTemplate(unsigned nIDTemplate, CWnd* owner) {
    m_template = DialogTemplate::Load(nIDTemplate);
    if (!m_template) return false;
    const RECT rect{0, 0, m_template->size.cx, m_template->size.cy};
    // WS_VISIBLE is stripped so nothing shows before the controls exist and OnInitDialog has run;
    // the template's wish is honoured at the end.
    if (!CreateEx(m_template->exStyle, u"", m_template->style & ~WS_VISIBLE, rect, owner))
        return false;
    // A box run over a window of the program; the main window, run the same way, stays a
    // window of its own.
    if (m_bModal && owner) accessibility::MarkModalDialog(GTK_WINDOW(m_hWnd));
    m_dwStyle = m_template->style & ~WS_VISIBLE;
    CDataExchange exchange(this);
    DoDataExchange(&exchange);
    // Controls no member took are created all the same.
    for (const DialogItem& item : m_template->items) {
        // Ids already made by DoDataExchange are skipped by searching the children, so an id
        // repeated in the template gets only one control.
        if (HasChild(item.id)) continue;
        std::unique_ptr<CWnd> control;
        if (item.windowClass == "button") {
            control = std::make_unique<CButton>();
        } else if (item.windowClass == "static") {
            control = std::make_unique<CStatic>();
        } else {
            control = std::make_unique<CWnd>();
        }
        // A control whose creation fails is dropped at once.
        if (control->CreateFromTemplateItem(item, this))
            m_unboundControls.push_back(std::move(control));
    }
    const bool focusFirst = OnInitDialog();
    // OnInitDialog may destroy the window, as a modeless EndDialog does; creation then counts as
    // failed.
    if (!m_hWnd) return false;
    if (m_bModal) {
        // Tab and Shift+Tab go round the tab stops in template order; the first has the focus.
        g_signal_connect(m_hWnd, "key-press-event", G_CALLBACK(TabKey), nullptr);
        const std::vector<GtkWidget*> stops = TabStops();
        // When OnInitDialog returns false the focus is left as it set it.
        if (focusFirst && !stops.empty()) gtk_widget_grab_focus(stops.front());
    }
    if (m_template->style & WS_VISIBLE) ShowWindow(SW_SHOW);
    return true;
}

bool CDialog::HasChild(unsigned id) const {
    bool found = false;
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(ChildContainer()));
    for (GList* c = children; c; c = c->next) {
        CWnd* child = CWnd::FromHandle(reinterpret_cast<HWND>(c->data));
        if (child && child->GetDlgCtrlID() == id) found = true;
    }
    return found;
}

bool CDialog::Create(unsigned nIDTemplate, CWnd* pParentWnd) {
    AssertGuiThread("CDialog::Create");
    m_nIDTemplate = nIDTemplate;
    m_bModal = false;
    return CreateFromTemplate(nIDTemplate, pParentWnd);
}

int CDialog::DoModal() {
    AssertGuiThread("CDialog::DoModal");
    // A pending quit fails the run at once with -1, before anything is created.
    if (IsQuitPending()) return -1;
    m_bModal = true;
    m_bEnded = false;
    m_nModalResult = -1;
    // Without a parent, a modal dialog belongs to the window the player works in: the main
    // window or the one of its windows last active (unless it is the main window itself).
    CWnd* owner = m_pParentWnd;
    if (!owner && AfxGetMainWnd() != this && AfxGetMainWnd() && AfxGetMainWnd()->m_hWnd)
        owner = LastActivePopup(AfxGetMainWnd(), this);
    bool ended = false;
    {
        // Created and run while the owner takes no input: no second box, no click beneath it.
        ModalInputBlock block(owner);
        // Creation and run stay inside the block's scope, so the owners are enabled and their
        // focus restored before the window is destroyed below, whether the run ended, a quit came
        // or creation failed.
        if (CreateFromTemplate(m_nIDTemplate, owner)) {
            gtk_window_present(GTK_WINDOW(m_hWnd));
            ended = RunLoopUntil([this] { return m_bEnded; });
        }
    }
    m_unboundControls.clear();
    DestroyWindow();
    m_bModal = false;
    // m_bModal is cleared so a later EndDialog on this object destroys a window instead of only
    // marking the end.
    return ended ? m_nModalResult : -1;
}

bool CDialog::IsTabStop(GtkWidget* widget) {
    CWnd* child = CWnd::FromHandle(reinterpret_cast<HWND>(widget));
    return child && (child->GetStyle() & WS_TABSTOP) && gtk_widget_get_can_focus(widget) &&
           gtk_widget_is_visible(widget) && gtk_widget_is_sensitive(widget);
}

// Walks the template items and, for each, all children with that id, so the order is the
// template's and not the container's.
std::vector<GtkWidget*> CDialog::TabStops() const {
    std::vector<GtkWidget*> stops;
    if (!m_template || !ChildContainer()) return stops;
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(ChildContainer()));
    for (const DialogItem& item : m_template->items) {
        for (GList* c = children; c; c = c->next) {
            CWnd* child = CWnd::FromHandle(reinterpret_cast<HWND>(c->data));
            if (child && child->GetDlgCtrlID() == item.id && IsTabStop(GTK_WIDGET(c->data)))
                stops.push_back(GTK_WIDGET(c->data));
        }
    }
    return stops;
}

bool CDialog::MoveFocus(bool forward) {
    const std::vector<GtkWidget*> stops = TabStops();
    if (stops.empty()) return false;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_hWnd));
    const auto at = std::find(stops.begin(), stops.end(), focus);
    size_t next = 0;
    // Focus outside the stops (none, or a control that is no tab stop) starts at the first going
    // forward, the last going back.
    if (at == stops.end()) {
        next = forward ? 0 : stops.size() - 1;
    } else {
        const size_t index = at - stops.begin();
        // Example: 3 stops, focus on index 0; forward gives 1, backward (0 + 3 - 1) % 3 = 2, the
        // last. Adding the size first keeps the unsigned index from going below zero.
        next = forward ? (index + 1) % stops.size() : (index + stops.size() - 1) % stops.size();
    }
    gtk_widget_grab_focus(stops[next]);
    return true;
}

gboolean CDialog::TabKey(GtkWidget* widget, GdkEventKey* event, gpointer) {
    if (event->keyval != GDK_KEY_Tab && event->keyval != GDK_KEY_ISO_Left_Tab &&
        event->keyval != GDK_KEY_KP_Tab) {
        return FALSE;
    }
    auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandle(reinterpret_cast<HWND>(widget)));
    if (!dialog || !dialog->m_bModal) return FALSE;
    // Shift+Tab may arrive as ISO_Left_Tab or as Tab with Shift held; both count as backward.
    // MoveFocus returning false, with no stops, leaves the key to GTK.
    const bool backward = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
    return dialog->MoveFocus(!backward);
}

// For a modal run this only records the result and sets the flag RunLoopUntil polls; a modeless
// dialog is destroyed at once.
void CDialog::EndDialog(int nResult) {
    AssertGuiThread("CDialog::EndDialog");
    m_nModalResult = nResult;
    m_bEnded = true;
    if (!m_bModal) DestroyWindow();
}

bool CDialog::OnInitDialog() {
    return true;
}
void CDialog::DoDataExchange(CDataExchange*) {}
void CDialog::OnOK() {
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
void CDialog::OnClose() {
    OnCancel();
}

// False for any id but IDOK and IDCANCEL.
bool CDialog::OnCommand(unsigned id) {
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

}  // namespace platform
