// The controller's view of the running program: message boxes captioned with the product name,
// the top window's status line and the busy cursor.
#pragma once

#include "VelsumView.h"

class VelsumProgressTextDialog;

class VelsumWindowView : public VelsumView {
public:
    bool HasWindow() const override;
    VelsumAnswer ShowMessage(const std::string& text, VelsumBox box) override;
    void SetStatusText(const std::string& text) override;
    void SetBusy(bool busy) override;
    // Hides or shows the top window; the tray icon is the main window's.
    void SetTrayMode(bool on) override;
    void Yield() override;
    // A shown progress dialog that disables the other windows and follows the run; the toolkit's
    // yield keeps the windows alive during the run. EndRun destroys it.
    FWSubscriber* BeginRun() override;
    void EndRun() override;
    bool ChooseFile(const std::string& title, const std::string& directory, const std::string& fileName,
                    const std::string& wildcard, std::string& path) override;
    // The wizard is modal over the top window and destroyed when it ends.
    bool ShowWizard(VelsumData& data, bool quickStart, bool& runFirstBackup) override;
    // Queued to the top window's handler, so it runs after the current event has finished.
    void PostCommand(int id) override;

    // The dialog of the run in progress, null between runs.
    VelsumProgressTextDialog* GetProgress() const { return m_progress; }

private:
    VelsumProgressTextDialog* m_progress = nullptr;
};
