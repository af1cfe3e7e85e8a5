#include "wxFWHelpController.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/html/helpfrm.h>
#include <wx/notebook.h>

#include <algorithm>

namespace {

wxNotebook* FindNotebook(wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
        if (auto* notebook = dynamic_cast<wxNotebook*>(child)) {
            return notebook;
        }
        if (wxNotebook* notebook = FindNotebook(child)) {
            return notebook;
        }
    }
    return nullptr;
}

// Over the middle of the program's window, as its dialogs open, within that window's screen. The
// frame has no parent: the window manager would put it in the screen's corner.
void CentreOnProgramWindow(wxFrame* frame) {
    auto* main = dynamic_cast<wxTopLevelWindow*>(wxTheApp->GetTopWindow());
    if (main == nullptr || main == frame || !main->IsShown() || main->IsIconized()) {
        return;
    }
    const wxRect place = frame->GetRect().CentreIn(main->GetRect());
    const int display = wxDisplay::GetFromWindow(main);
    const wxRect screen =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    frame->Move(std::max(screen.x, std::min(place.x, screen.GetRight() + 1 - place.width)),
                std::max(screen.y, std::min(place.y, screen.GetBottom() + 1 - place.height)));
}

}  // namespace

wxHtmlHelpFrame* wxFWHelpController::CreateHelpFrame(wxHtmlHelpData* data) {
    wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
    // GTK allocates the hidden pages too. Never laid out, the index page's list keeps its best
    // size, which is below what its scrollbars need, and GTK reports a critical error at the first
    // show. Laid out here, the controls fit their still empty pages; each page is laid out again
    // at its real size when it is shown.
    if (wxNotebook* notebook = FindNotebook(frame)) {
        for (size_t page = 0; page < notebook->GetPageCount(); ++page) {
            notebook->GetPage(page)->Layout();
        }
    }
    CentreOnProgramWindow(frame);
    // Escape and Ctrl+W close it, as they close the desktop's other windows.
    frame->Bind(wxEVT_CHAR_HOOK, [frame](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if ((key == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) ||
            (key == 'W' && event.GetModifiers() == wxMOD_CONTROL)) {
            frame->Close();
            return;
        }
        event.Skip();
    });
    return frame;
}
