/*
 * Serves the controller's view requests through wxWidgets. SetStatusText, SetTrayMode, Yield and
 * PostCommand look up the application's top window on each call and do nothing when there is none;
 * message boxes and the file and wizard dialogs show without a parent window or over the top
 * window. BeginRun and EndRun manage a single progress dialog held in m_progress from the start of
 * a run to its end.
 */
#include "VelsumWindowView.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "ArchiveGlobals.h"
#include "MainWindow.h"
#include "VelsumProgressTextDialog.h"
#include "VelsumWizard.h"
#include "VelsumYield.h"
#include "wxFWString.h"
#include "wxMessageBoxes.h"

bool VelsumWindowView::HasWindow() const {
    return wxTheApp != nullptr && wxTheApp->GetTopWindow() != nullptr;
}

VelsumAnswer VelsumWindowView::ShowMessage(const std::string& text, VelsumBox box) {
    // Starts as the error style, so the Error case only needs to break.
    long style = wxOK | wxICON_ERROR;
    switch (box) {
        case VelsumBox::Error:
            break;
        case VelsumBox::Information:
            style = wxOK | wxICON_INFORMATION;
            break;
        case VelsumBox::OkCancel:
            style = wxOK | wxCANCEL | wxICON_QUESTION;
            break;
        case VelsumBox::OkCancelWarning:
            style = wxOK | wxCANCEL | wxICON_EXCLAMATION;
            break;
        case VelsumBox::YesNoCancel:
            style = wxYES_NO | wxCANCEL | wxICON_QUESTION;
            break;
    }
    // Cancel, and any answer other than OK, Yes or No, comes back as Cancel.
    switch (wxProductMessageBox(wxStringFromStd(text), style, nullptr)) {
        case wxOK:
            return VelsumAnswer::Ok;
        case wxYES:
            return VelsumAnswer::Yes;
        case wxNO:
            return VelsumAnswer::No;
        default:
            return VelsumAnswer::Cancel;
    }
}

void VelsumWindowView::SetStatusText(const std::string& text) {
    // wxDynamicCast gives null when the top window is not a wxFrame, and then no status text is
    // set.
    auto* frame = wxTheApp != nullptr ? wxDynamicCast(wxTheApp->GetTopWindow(), wxFrame) : nullptr;
    if (frame != nullptr && frame->GetStatusBar() != nullptr) {
        frame->SetStatusText(wxStringFromStd(text), 0);
    }
}

void VelsumWindowView::SetBusy(bool busy) {
    if (busy) {
        wxBeginBusyCursor();
    } else if (wxIsBusy()) {
        wxEndBusyCursor();
    }
}

void VelsumWindowView::SetTrayMode(bool on) {
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    // A MainWindow handles the tray itself; any other top window is only hidden or shown.
    if (auto* window = dynamic_cast<MainWindow*>(top)) {
        window->SetTrayMode(on);
    } else if (top != nullptr) {
        top->Show(!on);
    }
}

void VelsumWindowView::Yield() {
    if (wxTheApp != nullptr) {
        // Passing true yields only when no yield is already in progress.
        wxTheApp->Yield(true);
    }
}

FWSubscriber* VelsumWindowView::BeginRun() {
    // Sets the global yield callback, then removes any dialog left from an earlier run, so only
    // one progress dialog exists at a time.
    ArchiveYieldCallback = VelsumYieldToWindows;
    EndRun();
    m_progress = new VelsumProgressTextDialog(nullptr, wxID_ANY, wxEmptyString);
    m_progress->EnableOtherWindows(false);
    m_progress->Show();
    return m_progress;
}

void VelsumWindowView::EndRun() {
    if (m_progress != nullptr) {
        m_progress->Show(false);
        // Destroy lets wxWidgets delete the top-level window later; clearing the pointer makes
        // GetProgress report no run.
        m_progress->Destroy();
        m_progress = nullptr;
    }
}

bool VelsumWindowView::ChooseFile(const std::string& title, const std::string& directory,
                                  const std::string& fileName, const std::string& wildcard,
                                  std::string& path) {
    wxFileDialog dialog(nullptr, wxStringFromStd(title), wxStringFromStd(directory),
                        wxStringFromStd(fileName), wxStringFromStd(wildcard),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    path = wxStringToStd(dialog.GetPath());
    return true;
}

bool VelsumWindowView::ShowWizard(VelsumData& data, bool quickStart, bool& runFirstBackup) {
    runFirstBackup = false;
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    // Gone when this returns: its validators are subscribed to the controller's cursors.
    VelsumWizard wizard(top, quickStart ? VelsumWizardQuickStart : VelsumWizardPreferences, data);
    const bool finished = wizard.ShowModal() == wxID_OK;
    // A cancelled wizard never reports the box as ticked.
    runFirstBackup = finished && wizard.IsRunFirstBackupChecked();
    return finished;
}

void VelsumWindowView::PostCommand(int id) {
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    if (top != nullptr) {
        // QueueEvent takes ownership of the new event.
        top->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, id));
    }
}
