// The text side of the HTML view: colours written into a page's body tag, and which links the
// view may hand to the desktop.
#pragma once

#include <wx/string.h>

// One colour of the body tag; an invalid one adds no attribute.
struct wxHtmlBodyColour {
    bool valid = false;
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
};

// "<body" with LINK, TEXT and BGCOLOR for the valid colours, in that order, then ">".
wxString wxMakeHtmlBodyTag(const wxHtmlBodyColour& link, const wxHtmlBodyColour& text,
                           const wxHtmlBodyColour& background);
// The page with its opening body tag replaced by bodyTag (a page without one is wrapped whole)
// and a closing "</body>" after its body; a page without "</body>" is wrapped up to its end. A
// page whose "</body>" stands before the end of its opening tag comes back unchanged.
wxString wxSpliceHtmlBody(const wxString& page, const wxString& bodyTag);

// Only web and mail addresses leave the program (http, https and mailto, in any case): shown
// pages may come from the network, and a link to a local file or program must not run it.
bool wxIsOpenableLink(const wxString& link);
