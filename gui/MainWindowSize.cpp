// The main window's size: its minimum from what the settings pages, the tab rows and the tree
// need, its first size also from the whole toolbar, measured again once GTK has styled the
// controls.
#include <wx/aui/auibook.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>

#include "MainWindow.h"
#include "wxImageRegistry.h"

namespace {

// Design pixels of the frame the notebook draws around its pages.
constexpr int NotebookFrame = 4;
const wxSize TabImageSize(16, 16);

// Best sizes measured anew. An entry laid out taller than an unstyled one was laid out at its
// styled height, which it keeps: measured once laid out, GTK gives that height plus margins.
void MeasureBestSizes(wxWindow* window, int unstyledEntryHeight) {
    for (wxWindow* child : window->GetChildren()) {
        MeasureBestSizes(child, unstyledEntryHeight);
    }
    window->InvalidateBestSize();
    const int laidOut = window->GetSize().GetHeight();
    if (dynamic_cast<wxTextCtrl*>(window) != nullptr && !window->HasFlag(wxTE_MULTILINE) &&
        laidOut > unstyledEntryHeight) {
        window->CacheBestSize(wxSize(window->GetBestSize().GetWidth(), laidOut));
    }
}

}  // namespace

int MainWindow::MeasureEntryHeight() {
    // A new entry, shown in the frame and never placed: the height GTK gives entries now.
    auto* probe = new wxTextCtrl(this, wxID_ANY);
    const int height = probe->GetBestSize().GetHeight();
    delete probe;
    return height;
}

void MainWindow::MeasureStyledPages() {
    // Styled: a settings page was drawn, or a new entry already measures taller.
    if (m_styledMeasured || !IsShown() || (!m_pageDrawn && MeasureEntryHeight() <= m_unstyledEntryHeight)) {
        return;
    }
    // Once only: measured again after a layout, GTK gives the size the layout set plus its
    // margins, and the controls would grow at each measure. A page that the notebook does not
    // show is shown for the measure; no event is processed meanwhile, so nothing draws it.
    m_styledMeasured = true;
    for (wxWindow* panel : {static_cast<wxWindow*>(m_taskPanel), static_cast<wxWindow*>(m_archivePanel)}) {
        const bool hidden = !panel->IsShown();
        if (hidden) {
            panel->Show();
        }
        MeasureBestSizes(panel, m_unstyledEntryHeight);
        panel->GetBestSize();
        if (hidden) {
            panel->Hide();
        }
        panel->Layout();
    }
    ApplyMinimumSize();
}

wxSize MainWindow::ApplyMinimumSize() {
    // wxGTK gives an iconized frame no client area, so a converted client size would take the
    // whole frame on top: the minimum waits until the frame is back (FollowFrame).
    if (IsIconized()) {
        return GetMinSize();
    }
    m_minimumFrame = GetSize() - GetClientSize();
    const wxSize minimum = ClientToWindowSize(GetMinimumClientSize());
    SetMinSize(minimum);
    const wxSize size = GetSize();
    if (size.GetWidth() < minimum.GetWidth() || size.GetHeight() < minimum.GetHeight()) {
        SetSize(wxSize(std::max(size.GetWidth(), minimum.GetWidth()),
                       std::max(size.GetHeight(), minimum.GetHeight())));
    }
    return minimum;
}

void MainWindow::FollowFrame() {
    if (!IsShown() || IsIconized()) {
        return;
    }
    // Back from iconized, or framed again after it hid (wxGTK learns the decorations anew then,
    // without a size event).
    if (GetSize() - GetClientSize() != m_minimumFrame) {
        ApplyMinimumSize();
    }
    // wxGTK keeps the last decorations it read as those of the next window that shows, also
    // when they came from a window that just hid (zero: the window manager frames it no more).
    // A dialog shown then waits for its own, and openbox's answer to that request makes GTK drop
    // the dialog's position: it opens in the screen's corner. The shown frame's are the right ones.
    if (m_decorSize.top != 0) {
        GTKUpdateDecorSize(m_decorSize);
        // A move the toolkit learnt while it held such zeros put the frame where its client area
        // is, and every dialog then centred that much lower. The menu bar's corner is the client
        // area's as the window manager placed it: the toolkit takes the frame's place from there
        // again, with the decorations now right.
        wxMenuBar* menuBar = GetMenuBar();
        if (m_moved && menuBar != nullptr && !IsMaximized()) {
            m_moved = false;
            const wxPoint client = menuBar->GetScreenPosition();
            GTKConfigureEvent(client.x, client.y);
        }
    }
}

int MainWindow::GetTabRowWidth() {
    // As the tab row measures its tabs to decide whether they all fit.
    wxAuiTabArt* art = m_notebook->GetArtProvider();
    wxClientDC dc(m_notebook);
    int widest = 0;
    for (const std::vector<NotebookPage>& pages : {GetTaskPages(), GetArchivePages()}) {
        int width = art->GetIndentSize();
        for (const NotebookPage& page : pages) {
            int extent = 0;
            const wxSize tab = art->GetTabSize(dc, m_notebook, page.caption,
                                               wxGetImageRegistry().GetBitmap(page.image, TabImageSize), true,
                                               wxAUI_BUTTON_STATE_HIDDEN, &extent);
            width += &page == &pages.back() ? tab.GetWidth() : extent;
        }
        widest = std::max(widest, width);
    }
    return widest;
}

wxSize MainWindow::GetFirstClientSize() {
    wxSize client = GetMinimumClientSize();
    if (const wxToolBar* toolbar = GetToolBar()) {
        client.IncTo(wxSize(toolbar->GetBestSize().GetWidth(), 0));
    }
    return client;
}

wxSize MainWindow::GetMinimumClientSize() {
    wxSize pages = m_taskPanel->GetBestSize();
    pages.IncTo(m_archivePanel->GetBestSize());
    // The notebook draws a border of a pixel or two around its pages.
    const int pageFrame = FromDIP(NotebookFrame);
    // Until the notebook is laid out its tab row has no height yet: the tab art tells it.
    wxAuiNotebookPageArray tabs;
    wxAuiNotebookPage tab;
    tab.window = m_archivePage;
    tab.caption = "Archive";
    tab.bitmap = wxGetImageRegistry().GetBitmap("tab_rule", TabImageSize);
    tabs.Add(tab);
    const int tabHeight =
        std::max(m_notebook->GetTabCtrlHeight(),
                 m_notebook->GetArtProvider()->GetBestTabCtrlSize(m_notebook, tabs, TabImageSize));
    const wxSize notebook(std::max(pages.GetWidth(), GetTabRowWidth()) + pageFrame,
                          pages.GetHeight() + tabHeight + pageFrame);
    m_notebookMinimumWidth = std::max(FromDIP(NotebookMinimumWidth), notebook.GetWidth());
    return wxSize(m_splitter->GetMinimumPaneSize() + m_splitter->GetSashSize() + m_notebookMinimumWidth,
                  notebook.GetHeight());
}
