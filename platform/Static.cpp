/*
 * Draws Windows-style rectangles, images, icons and text onto a cairo context through CDC, sizing
 * Pango layouts from point fonts at 96 dpi. CDC's setters only record text colour, background mode
 * and font for later DrawText calls. A static label is a GTK drawing area whose draw handler finds
 * the CStatic and lets the parent's OnCtlColor choose the colours. It then lays out the window
 * text in the control's font, else the dialog template's, else 9-point Sans.
 */
#include "platform/Static.h"

#include <gtk/gtk.h>

#include "platform/Accessibility.h"
#include "platform/Diagnostics.h"
#include "platform/Dialog.h"
#include "platform/GLibHandles.h"
#include "platform/Image.h"
#include "platform/TextCodec.h"
#include "platform/WindowShape.h"

namespace platform {
namespace {

// Points become pixels at 96 per inch: 9 points give 9 × 96 / 72 = 12 pixels.
constexpr double kScreenDpi = 96.0;
constexpr char16_t kDefaultFace[] = u"Sans";
constexpr double kDefaultPoints = 9;
constexpr int kIconSize = 32;

// A layout of `text` in the face and size, `width` wide, aligned and wrapped per `format`.
GObjectPtr<PangoLayout> CreateLayout(cairo_t* cr, const std::u16string& text,
                                     const std::u16string& face, double points, int width,
                                     unsigned format) {
    auto layout = GObjectPtr<PangoLayout>::Adopt(pango_cairo_create_layout(cr));
    g_autoptr(PangoFontDescription) font = pango_font_description_new();
    pango_font_description_set_family(font, WideToUtf8(face).c_str());
    pango_font_description_set_absolute_size(font, points * kScreenDpi / 72.0 * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_layout_set_text(layout.get(), WideToUtf8(text).c_str(), -1);
    pango_layout_set_width(layout.get(), width * PANGO_SCALE);
    // With word breaks, lines wrap at words, and a word wider than `width` breaks between
    // characters; otherwise text stays on one line and is cut with an ellipsis at `width`.
    if (format & DT_WORDBREAK) {
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    pango_layout_set_alignment(layout.get(),
                               (format & DT_CENTER) ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    return layout;
}

}  // namespace

bool CFont::CreatePointFont(int tenthsOfPoint, const std::u16string& face) {
    // A zero or negative size is refused and leaves the face and size unchanged; 90 tenths become
    // 9.0 points.
    if (tenthsOfPoint <= 0) return false;
    m_points = tenthsOfPoint / 10.0;
    m_face = face;
    return true;
}

HBRUSH GetHollowBrush() {
    // One object for the whole program, so every call returns the same handle.
    static CBrush hollow;  // never created: it paints nothing
    return &hollow;
}

// --- CDC ---

void CDC::FillSolidRect(const RECT& rect, COLORREF color) {
    // Saving and restoring keeps the fill colour and path from leaking into later drawing on the
    // same context.
    cairo_save(m_cr);
    SetSourceColor(m_cr, color);
    cairo_rectangle(m_cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void CDC::DrawImage(const Image& image, int x, int y, const RECT& source) {
    if (!image.Ok()) return;
    cairo_save(m_cr);
    // Clips to the destination and then offsets the surface so that the source's top-left lands at
    // (x, y); a source starting at (10, 20) drawn at (0, 0) shifts the surface by (-10, -20).
    cairo_rectangle(m_cr, x, y, source.Width(), source.Height());
    cairo_clip(m_cr);
    cairo_set_source_surface(m_cr, image.Surface(), x - source.left, y - source.top);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

void CDC::DrawIcon(int x, int y, HICON icon) {
    if (!icon || !icon->Ok()) return;
    cairo_save(m_cr);
    cairo_translate(m_cr, x, y);
    // Scales any icon to kIconSize; a 64×64 icon is drawn at half scale as 32×32.
    cairo_scale(m_cr, double(kIconSize) / icon->GetWidth(), double(kIconSize) / icon->GetHeight());
    cairo_set_source_surface(m_cr, icon->Surface(), 0, 0);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

COLORREF CDC::SetTextColor(COLORREF color) {
    const COLORREF previous = m_textColor;
    m_textColor = color;
    return previous;
}

int CDC::SetBkMode(int mode) {
    const int previous = m_bkMode;
    m_bkMode = mode;
    return previous;
}

int GetSystemMetrics(int index) {
    // Only the icon sizes are answered; every other index gives 0.
    return index == SM_CXICON || index == SM_CYICON ? kIconSize : 0;
}

const CFont* CDC::SelectObject(const CFont* font) {
    const CFont* previous = m_font;
    m_font = font;
    return previous;
}

int CDC::DrawText(const std::u16string& text, const RECT& rect, unsigned format) {
    // An empty or inverted rectangle draws nothing and reports a height of 0.
    if (rect.Width() <= 0 || rect.Height() <= 0) return 0;
    cairo_t* cr = m_cr;
    const bool hasFont = m_font && m_font->IsCreated();
    const GObjectPtr<PangoLayout> layout =
        CreateLayout(cr, text, hasFont ? m_font->m_face : kDefaultFace,
                     hasFont ? m_font->m_points : kDefaultPoints, rect.Width(), format);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    double top = rect.top;
    // Vertical centring needs both flags: a 12-pixel line in a 20-pixel rectangle starts 4 pixels
    // down. Text taller than the rectangle starts above it and is clipped.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) {
        top += (rect.Height() - height) / 2.0;
    }
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr);
    SetSourceColor(cr, m_textColor);
    cairo_move_to(cr, rect.left, top);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
    // Returns the pixel height of the whole layout, including any part the clip cut off.
    return height;
}

struct StaticSignals {
    static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer) {
        // The widget pointer serves as the HWND; for a widget with no CStatic, FALSE lets other
        // handlers draw it.
        auto* control = dynamic_cast<CStatic*>(CWnd::FromHandle(reinterpret_cast<HWND>(widget)));
        if (!control) return FALSE;
        RunFromCallback("CStatic::OnPaint", [&] { Paint(widget, cr, *control); });
        return TRUE;
    }
    static void Paint(GtkWidget* widget, cairo_t* cr, CStatic& control) {
        CDC dc(cr);
        // Black text and opaque mode are set before the parent's OnCtlColor, which may change them
        // through `dc`.
        dc.m_textColor = 0;
        dc.m_bkMode = OPAQUE;
        CWnd* parent = control.GetParent();
        HBRUSH brush = parent ? parent->OnCtlColor(&dc, &control, CTLCOLOR_STATIC) : nullptr;
        const int w = gtk_widget_get_allocated_width(widget),
                  h = gtk_widget_get_allocated_height(widget);
        // The background is filled only for a created brush, so a null or hollow brush leaves the
        // area unpainted.
        if (brush && brush->IsCreated()) dc.FillSolidRect(RECT{0, 0, w, h}, brush->m_color);

        // The control's font, or the dialog's.
        std::u16string face = kDefaultFace;
        double points = kDefaultPoints;
        if (control.m_font && control.m_font->IsCreated()) {
            face = control.m_font->m_face;
            points = control.m_font->m_points;
        } else if (auto* dialog = dynamic_cast<CDialog*>(parent); dialog && dialog->Template()) {
            face = dialog->Template()->fontName;
            points = dialog->Template()->fontPoints;
        }
        const unsigned format =
            DT_WORDBREAK | ((control.GetStyle() & SS_CENTER) ? DT_CENTER : DT_LEFT);
        const GObjectPtr<PangoLayout> layout =
            CreateLayout(cr, control.GetWindowText(), face, points, w, format);
        SetSourceColor(cr, dc.m_textColor);
        // Unlike DrawText, the text starts at the widget's top-left corner, with no vertical
        // centring and no clip of its own.
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout.get());
    }
};

bool CStatic::CreateFromTemplateItem(const DialogItem& item, CWnd* parent) {
    AssertGuiThread("CStatic::Create");
    // Refuses a second creation and a missing parent.
    if (m_hWnd || !parent) return false;
    GtkWidget* area = accessibility::NewArea(ATK_ROLE_LABEL);
    g_signal_connect(area, "draw", G_CALLBACK(StaticSignals::Draw), nullptr);
    m_text = item.text;
    // The accessible name comes from the template text given at creation.
    accessibility::SetName(area, m_text);
    AttachChild(area, parent, item.rect, item.id, item.style, item.exStyle);
    return true;
}

void CStatic::SetFont(const CFont* font, bool redraw) {
    m_font = font;
    // Repaints only on request; otherwise the new font appears at the next paint.
    if (redraw) Invalidate();
}

}  // namespace platform
