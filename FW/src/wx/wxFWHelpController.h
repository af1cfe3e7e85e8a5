// The help viewer of the GUI programs: the toolkit's HTML help frame, laid out before it shows,
// over the middle of the program's window, and closed by Escape and Ctrl+W.
#pragma once

#include <wx/html/helpctrl.h>

class wxFWHelpController : public wxHtmlHelpController {
public:
    using wxHtmlHelpController::wxHtmlHelpController;

protected:
    // Lays out every page of the frame's navigation notebook before the frame is first shown,
    // places it over the program's window and binds the keys that close it.
    wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override;
};
