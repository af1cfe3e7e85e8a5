// Text measuring and fitting in a window's font, and the text of a member in and out of any
// standard control.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class FWStringConverter;
class wxWindow;

// The text's size as a client device context of the window measures it.
wxSize wxGetTextExtent(wxWindow* window, const wxString& text);
// The path shortened with "..." to fit the width in the window's font (see wxEllipsizeExtents).
wxString wxEllipsizePath(const wxString& text, wxWindow* window, int maxWidth);
// The text with line feeds so that each line fits the width (see wxWrapExtents).
wxString wxWrapText(const wxString& text, wxWindow* window, unsigned maxWidth, bool breakWords);

// By the control's class: check box, combo box or other item list, directory and file dialog,
// radio box, radio button, text field, date picker; any other window is left alone.
void wxSetControlValue(wxWindow* control, const wxString& text, const FWStringConverter& converter);
// The inverse; an empty text for any other window.
wxString wxGetControlValue(wxWindow* control, const FWStringConverter& converter);
