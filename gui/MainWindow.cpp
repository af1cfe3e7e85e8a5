#include "MainWindow.h"

#include <wx/menu.h>
#include <wx/toolbar.h>

#include "FWDynamicInfo.h"
#include "VelsumApplication.h"
#include "VelsumCommands.h"
#include "VelsumImages.h"
#include "VelsumShowYourself.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"

namespace {

// Wide enough for every tool of the main toolbar with its label.
const wxSize InitialSize(1024, 720);

// Copies of existing pictures under the names the windows ask for.
void AddImageAliases() {
    wxImageRegistry& registry = wxGetImageRegistry();
    registry.AddAlias("quenderly121x32", "CompanyLogo");
    registry.AddAlias("velsum96x96", "ProductLogo");
    registry.AddAlias("velsum32x32", "ProductSmallLogo");
    registry.AddAlias("starttray16x16", "stoptray16x16");
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MainWindow, wxFrame)
    EVT_MENU(VelsumCommandExit, MainWindow::OnExit)
    EVT_IDLE(MainWindow::OnIdle)
wxEND_EVENT_TABLE()
    // clang-format on

    MainWindow::MainWindow() {
    RegisterImages();
    AddImageAliases();
    Create(nullptr, wxID_ANY, wxStringFromStd(FWRuntimeInfo().GetValue("ProductName")), wxDefaultPosition,
           FromDIP(InitialSize), wxDEFAULT_FRAME_STYLE, "frame");
    wxGetApp().InitFonts(this);
    SetIcon(wxGetImageRegistry().GetIcon("velsum_idle", wxSize(16, 16)));

    auto* menuBar = new wxMenuBar;
    CreateMenuBar(menuBar);
    SetMenuBar(menuBar);

    wxToolBar* toolbar = CreateToolBar(wxTB_FLAT | wxTB_TEXT, wxID_ANY, "toolbar");
    toolbar->SetFont(*wxGetApp().m_smallFont);
    CreateMainToolBar(toolbar);

    CreateStatusBar();

    m_showYourself = std::make_unique<VelsumShowYourselfListener>([this] { ShowYourself(); });
    m_showYourself->Start();
    Show(true);
}

MainWindow::~MainWindow() = default;

void MainWindow::ShowYourself() {
    if (!IsShown()) {
        Show(true);
    }
    if (IsIconized()) {
        Iconize(false);
    }
    Raise();
    VelsumTestReport("raised");
}

void MainWindow::OnExit(wxCommandEvent&) {
    Close();
}

void MainWindow::OnIdle(wxIdleEvent& event) {
    if (!m_reportedReady) {
        m_reportedReady = true;
        VelsumTestReport("ready");
    }
    event.Skip();
}
