// Where the main window's views, settings pages and dialogs are made.
#include "MainWindowViews.h"

#include <wx/aui/auibook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "MainWindow.h"
#include "VelsumChartPanel.h"
#include "VelsumData.h"
#include "VelsumFilesPanel.h"
#include "VelsumLogDialog.h"
#include "VelsumReportPanel.h"
#include "VelsumRestoreWizard.h"
#include "VelsumStatisticsPanel.h"

namespace {

// Style shared by every settings page: tab traversal between controls and no border.
constexpr long PageStyle = wxTAB_TRAVERSAL | wxBORDER_NONE;

// A settings page: a panel with a vertical sizer, filled by the page's maker, then hidden.
void CreateSettingsPanel(wxWindow* parent, wxPanel*& panel, wxBoxSizer*& sizer) {
    // The panel is a child of the given parent but is not added to it as a page here, so it stays
    // out of any notebook until a caller adds it.
    panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, PageStyle);
    sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
}

}  // namespace

// Each page's panel and sizer exist before its maker runs, and each panel is hidden only once its
// maker has filled it.
void MainWindow::CreateSettingsPages() {
    CreateSettingsPanel(m_notebook, m_taskPanel, m_taskSizer);
    CreateTaskPage();
    m_taskPanel->Hide();
    CreateSettingsPanel(m_notebook, m_archivePanel, m_archiveSizer);
    CreateArchivePage();
    m_archivePanel->Hide();
    // The page pointers and the panel pointers name the same two windows, so either can be used to
    // show or hide a page.
    m_taskPage = m_taskPanel;
    m_archivePage = m_archivePanel;
}

// Each view maker creates its view hidden in the parent and leaves it to the caller to show it.
wxWindow* VelsumCreateStatisticsView(wxWindow* parent, int kind) {
    auto* view = new VelsumStatisticsPanel(parent, wxID_ANY, kind);
    view->Hide();
    return view;
}

wxWindow* VelsumCreateChartView(wxWindow* parent) {
    auto* view = new VelsumChartPanel(parent, wxID_ANY);
    view->Hide();
    return view;
}

wxWindow* VelsumCreateFilesView(wxWindow* parent) {
    auto* view = new VelsumFilesPanel(parent, wxID_ANY);
    view->Hide();
    return view;
}

wxWindow* VelsumCreateReportView(wxWindow* parent, int kind) {
    auto* view = new VelsumReportPanel(parent, wxID_ANY, kind);
    view->Hide();
    return view;
}

// The dialog lives on the stack until the function returns, so its size is read after ShowModal
// ends but before the dialog is destroyed; ShowModal's result is not used, and this path returns
// true.
bool VelsumShowLogDialog(wxWindow* parent, const wxString& title, const wxSize& size, long style,
                         wxSize& outerSize) {
    VelsumLogDialog dialog(parent, wxID_ANY, title, wxDefaultPosition, size, style);
    dialog.ShowModal();
    outerSize = dialog.GetSize();
    return true;
}

void VelsumRunRestoreWizard(wxWindow* parent) {
    VelsumRestoreWizard::RunModal(parent);
}

// Passes the choice on to the data object's RunWizard, which decides which wizard runs.
void VelsumRunWizard(bool quickStart) {
    VelsumData::Instance().RunWizard(quickStart);
}
