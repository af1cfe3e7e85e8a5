// The progress of one engine run: follows the running ArchiveRule's notifications with its
// title, text line and gauge, asks the replace question and the error question, and stops the
// run on Cancel.
#pragma once

#include <chrono>

#include "FWNotification.h"
#include "wxProgressTextDialog.h"

class VelsumProgressTextDialog : public wxProgressTextDialog, public FWSubscriber {
public:
    VelsumProgressTextDialog();
    VelsumProgressTextDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                             long style = wxDEFAULT_DIALOG_STYLE);
    ~VelsumProgressTextDialog() override;

    void Notify(const FWNotification& notification, FWPublisher* publisher) override;

    // Set by "Yes to All" in the error question: no further error is shown.
    bool GetIgnoreAllErrors() const { return m_ignoreAllErrors; }

    // Time between two refreshes of the text line and the gauge while a pass reports files: the
    // first file of a pass is shown at once, later ones when this has passed since the last
    // refresh (the gauge then counts every file reported).
    static constexpr std::chrono::milliseconds RefreshInterval{200};

protected:
    void OnCancel(wxCommandEvent& event);

private:
    bool m_ignoreAllErrors = false;
    // Files reported in the current pass, and when the line last showed one.
    int m_progressCount = 0;
    std::chrono::steady_clock::time_point m_lastRefresh;

    wxDECLARE_DYNAMIC_CLASS(VelsumProgressTextDialog);
    wxDECLARE_EVENT_TABLE();
};
