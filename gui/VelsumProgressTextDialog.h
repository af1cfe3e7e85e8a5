// The progress of one engine run: follows the running ArchiveRule's notifications with its
// title, text line and gauge, asks the replace question and the error question, and stops the
// run on Cancel.
#pragma once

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

protected:
    void OnCancel(wxCommandEvent& event);

private:
    bool m_ignoreAllErrors = false;

    wxDECLARE_DYNAMIC_CLASS(VelsumProgressTextDialog);
    wxDECLARE_EVENT_TABLE();
};
