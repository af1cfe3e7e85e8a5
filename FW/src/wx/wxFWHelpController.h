// The help viewer of the GUI programs: the toolkit's HTML help frame, laid out before it shows.
#pragma once

#include <wx/html/helpctrl.h>

class wxFWHelpController : public wxHtmlHelpController {
public:
    using wxHtmlHelpController::wxHtmlHelpController;

protected:
    // Lays out every page of the frame's navigation notebook before the frame is first shown.
    wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override;
};
