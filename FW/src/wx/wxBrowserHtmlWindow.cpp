/*
 * An HTML window that uses the application's fonts, opens clicked links with the desktop, and can
 * size itself to its content. The constructor picks the fonts, falling back to system fonts.
 * FitToContent and LayOutAt lay the page out at trial sizes. wxSetColouredHtmlPage inserts a body
 * tag carrying the valid colours into a page before showing it.
 */
#include "wxBrowserHtmlWindow.h"

#include <wx/font.h>
#include <wx/settings.h>

#include "platform/FWPlatformShell.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"
#include "wxHtmlPage.h"

namespace {

// Used as the width or height that does not limit the layout.
constexpr int kUnboundedSize = 5000;

// The application's font, or the system's while the application has made none.
wxFont FontOr(const wxFont* font) {
    // A font that is not IsOk counts as missing.
    return font != nullptr && font->IsOk() ? *font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

wxHtmlBodyColour BodyColour(const wxColour& colour) {
    wxHtmlBodyColour result;
    if (colour.IsOk()) {
        result.valid = true;
        result.red = colour.Red();
        result.green = colour.Green();
        result.blue = colour.Blue();
    }
    return result;
}

}  // namespace

wxBrowserHtmlWindow::wxBrowserHtmlWindow(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                         const wxSize& size, long style, const wxString& name)
    : wxHtmlWindow(parent, id, position, size, style, name) {
    // The cast gives null when the application is not a wxGUIApplication; then only system fonts
    // are used.
    const wxGUIApplication* app = dynamic_cast<wxGUIApplication*>(wxTheApp);
    const wxFont normal = FontOr(app != nullptr ? app->m_normalFont : nullptr);
    const wxFont fixed = app != nullptr && app->m_fixedFont != nullptr && app->m_fixedFont->IsOk()
                             ? *app->m_fixedFont
                             : wxSystemSettings::GetFont(wxSYS_ANSI_FIXED_FONT);
    const wxFont small = FontOr(app != nullptr ? app->m_smallFont : nullptr);
    const wxFont title = FontOr(app != nullptr ? app->m_titleFont : nullptr);
    // Sizes for HTML font sizes 1 to 7. Sizes 2, 3 and 4 follow the small, normal and title fonts,
    // and the others are fixed point sizes.
    const int sizes[7] = {6, small.GetPointSize(), normal.GetPointSize(), title.GetPointSize(), 12, 18, 30};
    SetFonts(normal.GetFaceName(), fixed.GetFaceName(), sizes);
}

void wxBrowserHtmlWindow::OnLinkClicked(const wxHtmlLinkInfo& link) {
    const wxString target = link.GetHref();
    // Only links that wxIsOpenableLink accepts are handed to the desktop. The window itself never
    // follows a link.
    if (wxIsOpenableLink(target)) {
        // A desktop that cannot open it has nothing to tell the user here.
        FWPlatformShellOpen(wxStringToStd(target));
    }
}

// Resizes the window, lays the page out at that size and returns the content's height in pixels,
// or 0 when there is no content.
int wxBrowserHtmlWindow::LayOutAt(int width, int height) {
    SetSize(width, height);
    CreateLayout();
    const wxHtmlContainerCell* content = GetInternalRepresentation();
    return content != nullptr ? content->GetHeight() : 0;
}

void wxBrowserHtmlWindow::FitToContent(int width) {
    // With a given width, the height becomes whatever the content needs at that width.
    if (width != -1) {
        SetSize(width, LayOutAt(width, kUnboundedSize));
        return;
    }
    // A layout at unbounded size gives the height of the unwrapped text and the content's natural
    // width, which is the upper end of the search.
    const int height = LayOutAt(kUnboundedSize, kUnboundedSize);
    const wxHtmlContainerCell* content = GetInternalRepresentation();
    int low = 0;
    int high = content != nullptr ? content->GetWidth() : kUnboundedSize;
    // Binary search for the smallest width whose height does not exceed the unwrapped height; a
    // trial height of 2 * height lets wrapping show as extra height. From 0 to 100, 50 is tried
    // first: if taller, low becomes 50, else high becomes 50. When high is low + 1, middle is
    // bumped to high so that the loop ends.
    while (low < high) {
        int middle = (low + high) / 2;
        if (middle == low) {
            ++middle;
            ++low;
        }
        if (LayOutAt(middle, 2 * height) > height) {
            low = middle;
        } else {
            high = middle;
        }
    }
    // The final layout leaves the window at the width found and the unwrapped height.
    LayOutAt(high, height);
}

bool wxSetColouredHtmlPage(wxHtmlWindow* window, const wxString& page, const wxColour& linkColour,
                           const wxColour& textColour, const wxColour& backgroundColour) {
    // Only colours that are IsOk are marked valid for the body tag.
    const wxString tag =
        wxMakeHtmlBodyTag(BodyColour(linkColour), BodyColour(textColour), BodyColour(backgroundColour));
    // Returns the result of SetPage on the spliced page.
    return window->SetPage(wxSpliceHtmlBody(page, tag));
}
