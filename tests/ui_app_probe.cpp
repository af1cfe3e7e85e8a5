// A stand-in for the GUI program, started by the application tests as a real program (its own
// wx start, event loop and exit code). The first argument chooses what CreateTopWindow does.
// Every modal dialog is answered at once: the answer is VELSUM_PROBE_ANSWER ("ok" or "cancel",
// OK when unset), and a message box is written to standard output as
// "box|<caption>|<message>|<style in hex>". The main window's first idle moment says "ready"
// (not in the modes that raise from the loop, which may end it first).
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "FWException.h"
#include "wxGUIApplication.h"

namespace {

// One line per report: line feeds in a text are written as "\n".
void Say(wxString line) {
    line.Replace("\n", "\\n");
    std::printf("%s\n", line.utf8_str().data());
    std::fflush(stdout);
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

class AnswerEveryDialog : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            Say(wxString::Format("box|%s|%s|%lx", box->GetCaption(), box->GetMessage(),
                                 box->GetMessageDialogStyle()));
        }
        return Environment("VELSUM_PROBE_ANSWER") == "cancel" ? wxID_CANCEL : wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// The main window: reports every close request, refuses the first that may be refused when
// VELSUM_PROBE_VETO is set, and raises from a timer in the "raise-in-loop-*" modes.
class ProbeFrame : public wxFrame {
public:
    explicit ProbeFrame(const std::string& raise) : wxFrame(nullptr, wxID_ANY, "probe"), raise_(raise) {
        Bind(wxEVT_CLOSE_WINDOW, &ProbeFrame::OnClose, this);
        Bind(wxEVT_TIMER, &ProbeFrame::OnTimer, this);
        if (!raise_.empty()) {
            timer_.SetOwner(this);
            timer_.StartOnce(10);
        }
    }

private:
    void OnClose(wxCloseEvent& event) {
        Say(wxString::Format("close|%d", event.CanVeto() ? 1 : 0));
        if (event.CanVeto() && !Environment("VELSUM_PROBE_VETO").empty() && !vetoed_) {
            vetoed_ = true;
            event.Veto();
            Say("vetoed");
            return;
        }
        Destroy();
    }
    void OnTimer(wxTimerEvent&) {
        if (afterRaise_) {
            // Reached only when the loop went on after the report.
            Say("continued");
            Destroy();
            return;
        }
        afterRaise_ = true;
        timer_.StartOnce(10);
        if (raise_ == "fw") {
            throw FWEOperationFailed("probe", 1, "probe", "handler failed");
        }
        throw std::runtime_error("handler failed");
    }

    std::string raise_;
    wxTimer timer_;
    bool vetoed_ = false;
    bool afterRaise_ = false;
};

class ProbeApplication : public wxGUIApplication {
public:
    bool OnInit() override {
        answers_.Register();
        return wxGUIApplication::OnInit();
    }

    wxFrame* CreateTopWindow() override {
        const std::string mode = argc > 1 ? std::string(argv[1].utf8_str()) : std::string();
        if (mode == "exit-code" && argc > 2) {
            m_exitCode = std::atoi(argv[2].utf8_str());
            return nullptr;
        }
        if (mode == "no-window") {
            return nullptr;
        }
        if (mode == "raise-fw") {
            throw FWEOperationFailed("probe", 1, "start", "no data folder");
        }
        if (mode == "raise-std") {
            throw std::invalid_argument("bad start");
        }
        if (mode == "raise-other") {
            throw 42;
        }
        if (mode == "instance") {
            // Holds the check (and the window) until the end of the session.
            Say(CheckSingleInstance(true) ? "first" : "another");
            if (argc < 3 || argv[2] != "hold") {
                return nullptr;
            }
        }
        std::string raise;
        if (mode == "raise-in-loop-fw") {
            raise = "fw";
        } else if (mode == "raise-in-loop-std") {
            raise = "std";
        }
        auto* frame = new ProbeFrame(raise);
        frame->Show();
        if (raise.empty()) {
            CallAfter([] { Say("ready"); });
        }
        return frame;
    }

private:
    AnswerEveryDialog answers_;
};

}  // namespace

wxIMPLEMENT_GUI_APPLICATION(ProbeApplication);
