// What the GUI's controller needs of its windows: message boxes, the status line and the busy
// cursor. The main window supplies one; tests supply their own.
#pragma once

#include <string>

class FWSubscriber;
class VelsumData;

enum class VelsumBox {
    Error,            // OK, error icon
    Information,      // OK, information icon
    OkCancel,         // OK and Cancel, question icon
    YesNoCancel,      // Yes, No and Cancel, question icon
    OkCancelWarning,  // OK and Cancel, exclamation icon
};

enum class VelsumAnswer { Ok, Cancel, Yes, No };

class VelsumView {
public:
    virtual ~VelsumView() = default;
    // False while the program runs without a window (its command-line modes).
    virtual bool HasWindow() const = 0;
    virtual VelsumAnswer ShowMessage(const std::string& text, VelsumBox box) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetBusy(bool busy) = 0;
    // On: the window hides and the tray shows the running schedule; off: the reverse.
    virtual void SetTrayMode(bool on) = 0;
    // Processes pending window events.
    virtual void Yield() = 0;
    // Before a run on request: shows its progress and gives the subscriber that follows the run
    // (null for none); EndRun takes the progress down again.
    virtual FWSubscriber* BeginRun() = 0;
    virtual void EndRun() = 0;
    // An open-file dialog for an existing file: false when not chosen.
    virtual bool ChooseFile(const std::string& title, const std::string& directory,
                            const std::string& fileName, const std::string& wildcard, std::string& path) = 0;
    // Shows the setup wizard over the controller's cursors, Quick Start or Preferences, until it
    // ends: true when it finished with OK; runFirstBackup then tells whether "Run First Backup
    // Now" was ticked. A view without windows shows none and answers as Cancel.
    virtual bool ShowWizard(VelsumData& /*data*/, bool /*quickStart*/, bool& runFirstBackup) {
        runFirstBackup = false;
        return false;
    }
    // Posts the command to the main window as a pending menu command; nothing without a window.
    virtual void PostCommand(int /*id*/) {}
};
