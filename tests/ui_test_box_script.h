// Boxes answered from a script in the test's process, for tests whose fault is not in the
// box's own event loop.
#pragma once

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <deque>
#include <string>
#include <vector>

#include "wxFWString.h"
#include "wxMessageBoxes.h"

// Answers each box with the next scripted id (Cancel when the script ran out) and records it as
// "<message>" in the order shown.
class wxTestBoxScript : public wxModalDialogHook {
public:
    wxTestBoxScript() { Register(); }
    ~wxTestBoxScript() override { Unregister(); }

    std::deque<int> answers;
    std::vector<std::string> shown;

protected:
    int Enter(wxDialog* dialog) override {
        wxString text = dialog->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            text = box->GetMessage();
        } else if (auto* boxEx = dynamic_cast<wxMessageDialogEx*>(dialog)) {
            text = boxEx->GetMessageText();
        }
        shown.push_back(wxStringToStd(text));
        if (answers.empty()) {
            return wxID_CANCEL;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Exit(wxDialog*) override {}
};
