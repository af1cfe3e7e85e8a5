// The GUI program's application: the main window, or one command-line mode without a window.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "VelsumCommandLine.h"
#include "wxGUIApplication.h"

class VelsumApplication : public wxGUIApplication {
public:
    VelsumApplication();
    ~VelsumApplication() override;

    // The command line as main() read it from the caller's bytes; without one, the toolkit's
    // arguments are taken. It must outlive the application.
    static void SetCommandLine(const VelsumCommandLine* commandLine);

    // Registers the data classes, makes the data folder current, then either builds the main
    // window (first instance, no arguments) or runs the mode of the arguments and returns null.
    wxFrame* CreateTopWindow() override;

private:
    class BoxReport;

    void RunCommandLine(const VelsumCommandLine& commandLine);
    void ShowUsage(const VelsumCommandLine& commandLine);
    void RunAdmin(const std::vector<std::string>& arguments);
    // Restores the version into a private temporary folder and hands it to the desktop; ends
    // with 1 after a box when the path is no version in an archive.
    void RunOpen(const std::string& versionFile);
    void ShowOpenFailure(const std::string& text);

    BoxReport* m_boxReport = nullptr;
};

// With VELSUM_TEST_REPORT set (tests only), boxes are answered at once (OK, Cancel with
// VELSUM_TEST_ANSWER=cancel, or left to the user with VELSUM_TEST_ANSWER=none) and written to
// standard error as "box|<caption>|<message>|<style in hex>", the main window reports "ready" and
// "raised", and the Restore wizard each page it shows ("page|<index>") and "loading" as it makes
// the dates of a scanned archive; the program stops itself (SIGSTOP) right after the report that
// VELSUM_TEST_STOP names. Otherwise nothing happens.
bool VelsumTestReporting();
void VelsumTestReport(const wxString& line);
