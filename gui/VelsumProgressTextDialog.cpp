#include "VelsumProgressTextDialog.h"

#include <wx/gauge.h>
#include <wx/stattext.h>

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWDynamicInfo.h"
#include "FWStringUtils.h"
#include "wxFWString.h"
#include "wxMessageBoxes.h"
#include "wxTextTools.h"

wxIMPLEMENT_DYNAMIC_CLASS(VelsumProgressTextDialog, wxProgressTextDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumProgressTextDialog, wxProgressTextDialog)
    EVT_BUTTON(wxID_CANCEL, VelsumProgressTextDialog::OnCancel)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
    constexpr int kDefaultWidth = 400;
    constexpr size_t kPrefixLimit = 20;
    constexpr size_t kPrefixKept = 17;
    constexpr unsigned kErrorWrapWidth = 480;
    const char* const kCancellingText = "Cancelling...";

    // "(name) " of the publishing rule, shortened to its first characters and "..." when long.
    wxString TitlePrefix(FWPublisher * publisher) {
        auto* rule = dynamic_cast<ArchiveRule*>(publisher);
        if (rule == nullptr) {
            return wxString();
        }
        wxString prefix = wxStringFromStd(FWFormatLine("(%s) ", std::string(rule->GetName())));
        if (prefix.length() > kPrefixLimit) {
            prefix = prefix.Left(kPrefixKept) + "...";
        }
        return prefix;
    }

    // The dialog may parent a question for the scope. A transient window is never taken as the
    // parent of a modal box, which then goes to another window and, under a window manager, stays
    // behind this one.
    class QuestionParent {
    public:
        explicit QuestionParent(wxWindow* window) : window_(window), style_(window->GetExtraStyle()) {
            window_->SetExtraStyle(style_ & ~wxWS_EX_TRANSIENT);
        }
        QuestionParent(const QuestionParent&) = delete;
        QuestionParent& operator=(const QuestionParent&) = delete;
        ~QuestionParent() { window_->SetExtraStyle(style_); }

    private:
        wxWindow* window_;
        long style_;
    };

}  // namespace

VelsumProgressTextDialog::VelsumProgressTextDialog() = default;

VelsumProgressTextDialog::VelsumProgressTextDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                                   const wxPoint& position, const wxSize& size, long style) {
    wxSize wanted = size;
    if (wanted == wxDefaultSize) {
        wanted = wxSize(kDefaultWidth, wxDefaultCoord);
    }
    Create(parent, id, title, position, wanted, style);
}

VelsumProgressTextDialog::~VelsumProgressTextDialog() = default;

void VelsumProgressTextDialog::OnCancel(wxCommandEvent& event) {
    ArchiveCancelFlag = true;
    // The box stays up, saying so, until the run has ended: removing what it wrote ahead may
    // take a while, and the windows it holds off are not to be used before.
    GetTextLine()->SetLabel(kCancellingText);
    GetTextLine()->UnsetToolTip();
    wxProgressTextDialog::OnCancel(event);
    event.Skip(false);
}

void VelsumProgressTextDialog::ShowProgress(const wxString& text) {
    if (WasCancelled()) {
        Update(kCancellingText, m_progressCount, false);
    } else {
        Update(text, m_progressCount, true);
    }
    // After the update, which lets the windows' events run: the interval is the work's own time.
    m_lastUpdate = std::chrono::steady_clock::now();
}

void VelsumProgressTextDialog::Notify(const FWNotification& notification, FWPublisher* publisher) {
    // Every entry of a pass comes here: its text is converted only when the line shows it.
    if (notification.GetCode() == static_cast<int>(ArchiveProgressCode::Progress)) {
        ++m_progressCount;
        if (std::chrono::steady_clock::now() - m_lastUpdate >= m_updateInterval) {
            ShowProgress(wxStringFromStd(notification.GetText()));
        }
        return;
    }
    const wxString prefix = TitlePrefix(publisher);
    auto* rule = dynamic_cast<ArchiveRule*>(publisher);
    const wxString text = wxStringFromStd(notification.GetText());
    // Starts a pass: title, gauge range and the text line from the start.
    auto startPass = [&](const char* title, size_t count) {
        SetTitle(prefix + title);
        SetRange(static_cast<int>(count), true);
        m_progressCount = 0;
        ShowProgress(text);
    };
    switch (notification.GetCode()) {
        case static_cast<int>(ArchiveProgressCode::SourceScanStarted):
        case static_cast<int>(ArchiveProgressCode::ArchiveScanStarted):
            SetTitle(prefix + "Scanning...");
            SetRange(100, false);
            m_progressCount = 0;
            return;
        case static_cast<int>(ArchiveProgressCode::BackupStarted):
            startPass("Archiving Files...", rule != nullptr ? rule->GetSourceFiles().size() : 0);
            return;
        case static_cast<int>(ArchiveProgressCode::PurgeStarted):
            startPass("Purging Files...", rule != nullptr ? rule->GetTargetFiles().size() : 0);
            return;
        case static_cast<int>(ArchiveProgressCode::RestoreStarted):
            startPass("Restoring...", rule != nullptr ? rule->GetTargetFiles().size() : 0);
            return;
        case static_cast<int>(ArchiveNotificationCode::RestoredOwnerOnly):
        case static_cast<int>(ArchiveNotificationCode::RestoreLeftOut):
            // A note, no error: the report and the log tell it.
            return;
        case static_cast<int>(ArchiveNotificationCode::FileExists): {
            const QuestionParent parent(this);
            switch (wxProductMessageBox(text, wxYES_NO | wxCANCEL | wxICON_QUESTION, this)) {
                case wxYES:
                    if (rule != nullptr) {
                        rule->SetReplaceConfirmed(true);
                    }
                    break;
                case wxNO:
                    break;
                default:
                    Close();
                    break;
            }
            return;
        }
        default:
            break;
    }
    if (m_ignoreAllErrors) {
        return;
    }
    const wxString question =
        wxWrapText("Error: " + text + "\nIgnore error and continue?", this, kErrorWrapWidth, false);
    const QuestionParent parent(this);
    const int answer = wxMessageBoxEx(question, wxStringFromStd(FWRuntimeInfo().GetValue("ProductName")),
                                      wxYES | wxYES_TO_ALL | wxNO | wxICON_QUESTION, this);
    if (answer == wxYES_TO_ALL) {
        m_ignoreAllErrors = true;
    } else if (answer != wxYES) {
        Close();
    }
}
