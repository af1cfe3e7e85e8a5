// The HTML view of the about box, the update page and the wizards: the application's fonts,
// links handed to the desktop, and a size that fits the content.
#pragma once

#include <wx/colour.h>
#include <wx/html/htmlwin.h>

class wxBrowserHtmlWindow : public wxHtmlWindow {
public:
    wxBrowserHtmlWindow(wxWindow* parent, wxWindowID id = wxID_ANY,
                        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxHW_DEFAULT_STYLE, const wxString& name = "htmlWindow");

    // Web and mail addresses open in the desktop's program for them; every other link (files,
    // programs, anchors) is ignored. The window itself never navigates.
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;

    // With a width: that width and the content's height. With -1: the narrowest width at which
    // the content keeps its unwrapped height.
    void FitToContent(int width);

private:
    // Sizes the window and lays the content out for that size; the content's height.
    int LayOutAt(int width, int height);
};

// The page with the valid colours written into its body tag (see wxSpliceHtmlBody), shown in the
// window; the result of SetPage.
bool wxSetColouredHtmlPage(wxHtmlWindow* window, const wxString& page, const wxColour& linkColour,
                           const wxColour& textColour, const wxColour& backgroundColour);
