/*
 * Builds the body tag from optional colours, splices it into a page in place of the page's own,
 * and checks links by scheme, comparing without case through an ASCII-only lowering.
 */
#include "wxHtmlPage.h"

namespace {

const char* const kOpenableSchemes[] = {"http:", "https:", "mailto:"};

// The attribute: a blank, the name and "#RRGGBB" in double quotes.
wxString Attribute(const char* name, const wxHtmlBodyColour& colour, const char* greenFormat) {
    if (!colour.valid) {
        return wxString();
    }
    return wxString::Format(" %s\"#%02X", name, colour.red) + wxString::Format(greenFormat, colour.green) +
           wxString::Format("%02X\"", colour.blue);
}

// Only ASCII letters are lowered, so every index stays that of the page itself.
wxString LowerAscii(const wxString& text) {
    wxString lower(text);
    for (auto it = lower.begin(); it != lower.end(); ++it) {
        const wxUniChar c = *it;
        if (c >= 'A' && c <= 'Z') {
            *it = wxUniChar(c.GetValue() + ('a' - 'A'));
        }
    }
    return lower;
}

}  // namespace

wxString wxMakeHtmlBodyTag(const wxHtmlBodyColour& link, const wxHtmlBodyColour& text,
                           const wxHtmlBodyColour& background) {
    return "<body" + Attribute("LINK=", link, "%02x") + Attribute("TEXT=", text, "%02X") +
           Attribute("BGCOLOR=", background, "%02X") + ">";
}

wxString wxSpliceHtmlBody(const wxString& page, const wxString& bodyTag) {
    static const wxString openTag = "<body";
    static const wxString closeTag = "</body>";
    const wxString lower = LowerAscii(page);
    const size_t length = page.length();
    size_t open = 0;
    size_t openEnd = 0;
    // Without an opening tag, open and openEnd stay 0, so the whole page becomes the body.
    const size_t found = lower.find(openTag);
    if (found != wxString::npos) {
        open = found;
        const size_t greater = lower.find('>', found);
        // An opening tag that has no '>' runs to the page's end.
        openEnd = greater == wxString::npos ? length : greater + 1;
    }
    const size_t closeFound = lower.find(closeTag);
    const size_t close = closeFound == wxString::npos ? length : closeFound;
    if (close < openEnd) {
        return page;
    }
    // Without a closing tag nothing follows the body.
    const wxString rest = closeFound == wxString::npos ? wxString() : page.Mid(close + closeTag.length());
    // Example: for "<BODY X>Hi</BODY>!", open is 0, openEnd is 8 and close is 10, which gives
    // bodyTag + "Hi" + "</body>" + "!".
    return page.Left(open) + bodyTag + page.Mid(openEnd, close - openEnd) + closeTag + rest;
}

bool wxIsOpenableLink(const wxString& link) {
    // Testing the lowered text lets "HTTPS:" match too; a link without a scheme, such as a
    // relative path, never matches.
    const wxString lower = LowerAscii(link);
    for (const char* scheme : kOpenableSchemes) {
        if (lower.StartsWith(scheme)) {
            return true;
        }
    }
    return false;
}
