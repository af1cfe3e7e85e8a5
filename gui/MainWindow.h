// The program's main window: for now the frame with its menu bar and toolbar, which comes to
// the front when a second start asks it to.
#pragma once

#include <wx/frame.h>

#include <memory>

class VelsumShowYourselfListener;

class MainWindow : public wxFrame {
public:
    MainWindow();
    ~MainWindow() override;

    // Leaves the tray (shows the window) and brings it to the front.
    void ShowYourself();

private:
    void OnExit(wxCommandEvent& event);
    void OnIdle(wxIdleEvent& event);

    std::unique_ptr<VelsumShowYourselfListener> m_showYourself;
    bool m_reportedReady = false;

    wxDECLARE_EVENT_TABLE();
};
