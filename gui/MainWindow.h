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

    // Settings pages
public:
    // Fill m_taskPanel and m_archivePanel through their sizers, which must exist.
    void CreateTaskPage();
    void CreateArchivePage();
    // The free space of the volume that holds the path, in the status bar's second field.
    void UpdateVolumeLabel(const std::string& path);

    std::string m_volumePath;
    class wxPanel* m_taskPanel = nullptr;
    class wxBoxSizer* m_taskSizer = nullptr;
    class wxPanel* m_archivePanel = nullptr;
    class wxBoxSizer* m_archiveSizer = nullptr;
};
