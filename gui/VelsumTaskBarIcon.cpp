/*
 * Decides from the end of the program log whether a backup is running and shows that state as a
 * tray icon. A caller reads the tail with VelsumReadLogTail and feeds it to
 * VelsumTrayStatus::Tick, which reports only changes of state to pass on to ShowState. Tray menu
 * commands and left clicks are forwarded to the application's top window.
 */
#include "VelsumTaskBarIcon.h"

#include <wx/app.h>
#include <wx/menu.h>

#include "FWDynamicInfo.h"
#include "FWStream.h"
#include "VelsumApplication.h"
#include "VelsumCommands.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"

namespace {

const char* const RunLineText = "rule execution";
const char* const RunStartText = "rule execution started";
const char* const ProgramStartText = " starting";
const wxSize IconSize(16, 16);

}  // namespace

bool VelsumTrayIsRunning(const std::string& tail, const std::string& lastTail) {
    // The last run line decides. In a tail holding "rule execution started" and later "rule
    // execution finished", the finished line is found last and fails the comparison, so the result
    // is idle.
    const size_t lastRunLine = tail.rfind(RunLineText);
    if (lastRunLine != std::string::npos) {
        return tail.compare(lastRunLine, std::char_traits<char>::length(RunStartText), RunStartText) == 0;
    }
    if (tail.find(ProgramStartText) != std::string::npos) {
        return false;
    }
    // With no marker at all, a changed tail means the log is growing. On the first tick lastTail
    // is empty, so any non-empty tail counts as running.
    return tail != lastTail;
}

std::string VelsumReadLogTail(const std::string& path) {
    FWFile log(path, FWFileMode::Read, false);
    // A shorter file cannot go back that far and is read from its start.
    log.Seek(VelsumTrayTailSize, true);
    std::string tail;
    if (!log.Read(tail, FWFileReadToEnd, -1)) {
        return std::string();
    }
    return tail;
}

VelsumTrayStatus::Change VelsumTrayStatus::Tick(const std::string& tail) {
    const bool running = VelsumTrayIsRunning(tail, m_lastTail);
    Change change = Change::None;
    // Only changes of state are reported. Because the initial state is running, a first idle tail
    // yields Idle and a first running tail yields None.
    if (running && !m_runningShown) {
        change = Change::Running;
    } else if (!running && m_runningShown) {
        change = Change::Idle;
    }
    m_runningShown = running;
    m_lastTail = tail;
    return change;
}

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumTaskBarIcon, wxTaskBarIcon)
    EVT_MENU(VelsumCommandStopTray, VelsumTaskBarIcon::OnMenu)
    EVT_MENU(VelsumCommandExit, VelsumTaskBarIcon::OnMenu)
    EVT_MENU(VelsumCommandCheckForUpdates, VelsumTaskBarIcon::OnMenu)
    // GTK reports a left click as the button going down (and a double click), never as its
    // release.
    EVT_TASKBAR_LEFT_DOWN(VelsumTaskBarIcon::OnLeftButton)
wxEND_EVENT_TABLE()
    // clang-format on

    VelsumTaskBarIcon::VelsumTaskBarIcon() = default;

bool VelsumTaskBarIcon::TrayExists() {
    return wxTaskBarIcon::IsAvailable();
}

bool VelsumTaskBarIcon::ShowState(bool running) {
    const std::string product = FWRuntimeInfo().GetValue("ProductName");
    const wxIcon icon = wxGetImageRegistry().GetIcon(running ? "velsum_running" : "velsum_idle", IconSize);
    const bool shown = SetIcon(icon, wxStringFromStd(product + (running ? " (running)" : " (idle)")));
    VelsumTestReport(running ? "tray|running" : "tray|idle");
    return shown;
}

wxMenu* VelsumTaskBarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    CreateTaskBarPopupMenu(menu);
    return menu;
}

// Tray commands are handled by the top window; when there is none, they are dropped.
void VelsumTaskBarIcon::OnMenu(wxCommandEvent& event) {
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    if (top != nullptr) {
        top->GetEventHandler()->ProcessEvent(event);
    }
}

void VelsumTaskBarIcon::OnLeftButton(wxTaskBarIconEvent&) {
    // Leaving the tray may ask or report in a box: not inside the button-down.
    CallAfter([this] {
        wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
        // A second click of a double click finds the icon gone.
        if (top == nullptr || !IsIconInstalled()) {
            return;
        }
        // Sends the same command as the menu's stop entry, so a click and the menu leave the tray
        // the same way.
        wxCommandEvent stop(wxEVT_MENU, VelsumCommandStopTray);
        stop.SetEventObject(top);
        top->GetEventHandler()->ProcessEvent(stop);
    });
}
