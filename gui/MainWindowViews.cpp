// Where the main window's views, settings pages and dialogs are made. A view that the program
// does not have yet is an empty panel, and a dialog it does not have yet shows nothing.
#include "MainWindowViews.h"

#include <wx/aui/auibook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "MainWindow.h"
#include "VelsumChartPanel.h"
#include "VelsumData.h"
#include "VelsumReportPanel.h"
#include "VelsumStatisticsPanel.h"

namespace {

constexpr long PageStyle = wxTAB_TRAVERSAL | wxBORDER_NONE;

wxWindow* EmptyView(wxWindow* parent) {
    auto* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, PageStyle);
    panel->Hide();
    return panel;
}

// A settings page: a panel with a vertical sizer, filled by the page's maker.
wxPanel* SettingsPanel(wxWindow* parent) {
    auto* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, PageStyle);
    panel->SetSizer(new wxBoxSizer(wxVERTICAL));
    return panel;
}

}  // namespace

void MainWindow::CreateSettingsPages() {
    wxPanel* taskPanel = SettingsPanel(m_notebook);
    wxPanel* archivePanel = SettingsPanel(m_notebook);
    taskPanel->Hide();
    archivePanel->Hide();
    m_taskPage = taskPanel;
    m_archivePage = archivePanel;
}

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
    return EmptyView(parent);
}

wxWindow* VelsumCreateReportView(wxWindow* parent, int kind) {
    auto* view = new VelsumReportPanel(parent, wxID_ANY, kind);
    view->Hide();
    return view;
}

bool VelsumShowLogDialog(wxWindow*, const wxString&, const wxSize&, long, wxSize&) {
    return false;
}

void VelsumRunRestoreWizard(wxWindow*) {}

void VelsumRunWizard(bool quickStart) {
    VelsumData::Instance().RunWizard(quickStart);
}
