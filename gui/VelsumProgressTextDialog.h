// The progress of one engine run: follows the running ArchiveRule's notifications with its
// title, text line and gauge, asks the replace question and the error question, and stops the
// run on Cancel, its text line saying so from then on. Progress of an entry is counted at once but shown at a
// bounded rate: a pass over many small files would otherwise spend its time drawing the text line.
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

    // The text line and gauge follow the progress at most this often, in milliseconds.
    static constexpr int DefaultUpdateIntervalMs = 100;
    void SetUpdateInterval(int milliseconds) { m_updateInterval = std::chrono::milliseconds(milliseconds); }
    // The entries counted since the pass began; the gauge shows this as of its last update.
    int GetProgressCount() const { return m_progressCount; }

protected:
    void OnCancel(wxCommandEvent& event);

private:
    // Shows the text and count, and notes when.
    void ShowProgress(const wxString& text);

    bool m_ignoreAllErrors = false;
    int m_progressCount = 0;
    std::chrono::milliseconds m_updateInterval{DefaultUpdateIntervalMs};
    std::chrono::steady_clock::time_point m_lastUpdate;

    wxDECLARE_DYNAMIC_CLASS(VelsumProgressTextDialog);
    wxDECLARE_EVENT_TABLE();
};
