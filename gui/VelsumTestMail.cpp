#include "VelsumTestMail.h"

#include "ArchiveProfile.h"
#include "FWException.h"
#include "FWSMTPClient.h"
#include "FWThread.h"
#include "wxFWString.h"
#include "wxMessageBoxes.h"
#include "wxProgressTextDialog.h"
#include "wxThreadProgress.h"

namespace {

const char* const TestMailSubject = "Velsum mail settings test";
// A mail server answers a test within seconds; one that keeps silent longer is reported by name.
constexpr uint32_t TestMailTimeoutSeconds = 10;
const char* const TestMailSentText =
    "Mail sent without errors.\nCheck the recipient account for incoming mail.";
const char* const ProgressTitle = "Test Mail Settings";
const char* const SendingText = "Sending the test mail...";
// Design pixels: the title and the text read whole.
constexpr int ProgressWidth = 360;

// The dialogue with the mail server; a stop request ends it within FWSMTPStopGrace.
class TestMailThread : public FWThread {
public:
    TestMailThread(const ArchiveProfile& profile, const std::string& body)
        : m_server(profile.GetMailServer()),
          m_recipient(profile.GetMailRecipient()),
          m_sender(profile.GetMailSender()),
          m_body(body) {}
    ~TestMailThread() override { EndThread(); }

    int Execute() override {
        FWSendMail(m_server, m_recipient, m_sender, TestMailSubject, m_body, FWMailPriorityNormal, false,
                   TestMailTimeoutSeconds, &m_stopRequested);
        return 0;
    }

private:
    const std::string m_server;
    const std::string m_recipient;
    const std::string m_sender;
    const std::string m_body;
};

}  // namespace

void VelsumSendTestMail(const ArchiveProfile& profile, const std::string& body) {
    TestMailThread thread(profile, body);
    try {
        thread.Run();
    } catch (const FWException& e) {
        wxProductMessageBox(wxStringFromStd(e.GetText()), wxOK | wxICON_ERROR, nullptr);
        return;
    }
    auto* progress = new wxProgressTextDialog(nullptr, wxID_ANY, ProgressTitle, wxDefaultPosition,
                                              wxWindow::FromDIP(wxSize(ProgressWidth, -1), nullptr));
    progress->EnableOtherWindows(false);
    progress->Show(true);
    progress->Update(SendingText, 0, false);
    // After Cancel the dialogue ends within its grace; the thread's destructor waits for the rest.
    const bool sent = wxWaitForThread(thread, *progress, FWThread::KillGraceMilliseconds);
    progress->Show(false);
    progress->Destroy();
    if (!sent) {
        return;
    }
    if (thread.Wait() == 0) {
        wxProductMessageBox(TestMailSentText, wxOK | wxICON_INFORMATION, nullptr);
    } else {
        wxProductMessageBox(wxStringFromStd(thread.GetErrorNotification().GetText()), wxOK | wxICON_ERROR,
                            nullptr);
    }
}
