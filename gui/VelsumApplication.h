// The GUI program's application: the main window, or one command-line mode without a window.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "wxGUIApplication.h"

class VelsumApplication : public wxGUIApplication {
public:
    VelsumApplication();
    ~VelsumApplication() override;

    // Registers the data classes, makes the data folder current, then either builds the main
    // window (first instance, no arguments) or runs the mode of the arguments and returns null.
    wxFrame* CreateTopWindow() override;

private:
    class BoxReport;

    void RunCommandLine(const std::vector<std::string>& arguments);
    void ShowUsage(const std::vector<std::string>& arguments);
    void RunAdmin(const std::vector<std::string>& arguments);
    void RunOpen(const std::string& versionFile);
    void RunUpgrade(const std::string& preferencesFile);
    void RunRestore(const std::string& restoreDirectory, const std::string& source);

    BoxReport* m_boxReport = nullptr;
};

// With VELSUM_TEST_REPORT set (tests only), boxes are answered at once and written to standard
// error as "box|<caption>|<message>|<style in hex>", and the main window reports "ready" and
// "raised"; otherwise nothing happens.
bool VelsumTestReporting();
void VelsumTestReport(const wxString& line);
