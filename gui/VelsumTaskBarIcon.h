// The tray icon that stands for the program while its window is hidden and the schedule runs,
// and the running or idle state it shows, read from the end of the program log.
#pragma once

#include <wx/taskbar.h>

#include <string>

class wxMenu;

// Bytes read from the end of the log at each tick of the tray timer.
constexpr int VelsumTrayTailSize = 1024;

// Whether a backup runs, by the log's tail now and at the previous tick: the last "rule execution"
// line tells when there is one; a start line of a schedule or service without a run means idle;
// otherwise a growing log means a run whose start has scrolled out of the tail.
bool VelsumTrayIsRunning(const std::string& tail, const std::string& lastTail);

// At most the last VelsumTrayTailSize bytes of the file; empty when it cannot be read.
std::string VelsumReadLogTail(const std::string& path);

// The state the tray timer keeps between ticks.
class VelsumTrayStatus {
public:
    enum class Change { None, Running, Idle };

    // Outside tray mode: the next entry installs the running picture, so both agree.
    void Reset() { m_runningShown = true; }
    // One tick in tray mode with the log's tail: the picture to set, if it changes.
    Change Tick(const std::string& tail);

    bool IsRunningShown() const { return m_runningShown; }

private:
    std::string m_lastTail;
    bool m_runningShown = true;
};

class VelsumTaskBarIcon : public wxTaskBarIcon {
public:
    VelsumTaskBarIcon();

    // Installs or changes the icon: "velsum_running" or "velsum_idle" with the product name and
    // " (running)" or " (idle)" as tooltip.
    bool ShowState(bool running);
    // Whether a tray exists to show the icon in (GTK needs a system tray manager).
    static bool TrayExists();

protected:
    wxMenu* CreatePopupMenu() override;

private:
    void OnMenu(wxCommandEvent& event);
    void OnLeftButton(wxTaskBarIconEvent& event);

    wxDECLARE_EVENT_TABLE();
};
