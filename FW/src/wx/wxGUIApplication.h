// The GUI program's application object: start-up (images, help, the program's top window),
// the fonts and colour every window shares, the single-instance check, and the reports of
// exceptions that reach the event loop.
#pragma once

#include <wx/app.h>
#include <wx/colour.h>

#include <memory>
#include <string>

#include "wxFWHelpController.h"

class FWException;
class wxEndOfSession;
class wxFont;
class wxFrame;
class wxSingleInstanceChecker;

class wxGUIApplication : public wxApp {
public:
    wxGUIApplication();
    ~wxGUIApplication() override;

    // Installs the PNG handler and the help book, watches the end of the session, then calls
    // CreateTopWindow. False (after an error box) when start-up raised; the event loop then never
    // runs.
    bool OnInit() override;
    // The exit code at once without a main window; else the event loop, and 1 after an
    // exception that left it or ended it (Cancel in OnExceptionInMainLoop).
    int OnRun() override;
    // An FWException from a handler asks whether to go on (OK) or end the loop (Cancel); any
    // other exception leaves the loop and reaches OnRun.
    bool OnExceptionInMainLoop() override;

    // The program's start-up hook: builds the main window, or runs a command-line mode, sets
    // m_exitCode and returns null. The program's application class (derived) provides it.
    virtual wxFrame* CreateTopWindow();

    // The five fonts from the system's GUI font (the design's relative sizes kept); the window
    // gets the normal font.
    void InitFonts(wxWindow* window);
    // "Velsum.tip" beside the program, else in <prefix>/share/velsum/; an empty text when
    // neither holds it (then there is no tip to show).
    std::string GetTipFileName() const;
    // True when no other instance of the program runs for this user (its lock file lives in
    // wxSingleInstanceFolder). The check lives as long as
    // the application; there is no machine-wide name on Linux (the flag changes nothing).
    bool CheckSingleInstance(bool machineWide);
    // The exception's text in an error box without parent.
    void ReportException(const FWException& exception);

    // SIGTERM, SIGHUP and SIGINT end the session (wxEndOfSession): open menus, dialogs and
    // progress windows are cancelled and the top window closes without asking. Started by OnInit
    // before the top window is made.
    bool WatchEndOfSession();
    void StopWatchingEndOfSession();
    // From the first such signal on: a close then may not ask or be refused.
    bool IsEndingSession() const;

    wxFont* m_boldFont = nullptr;
    wxFont* m_fixedFont = nullptr;
    wxFont* m_normalFont = nullptr;
    wxFont* m_titleFont = nullptr;
    wxFont* m_smallFont = nullptr;
    wxFWHelpController m_helpController;
    int m_exitCode = 0;
    wxColour m_titleColour;
    // Not owned: the toolkit destroys top-level windows.
    wxFrame* m_mainWindow = nullptr;

private:
    void InitHelp();

    std::unique_ptr<wxSingleInstanceChecker> m_singleInstanceChecker;
    std::unique_ptr<wxEndOfSession> m_endOfSession;
    bool m_endedAfterError = false;
};

// The one application object, typed.
wxGUIApplication& wxGetApp();

// The program's entry and application factory for a class derived from wxGUIApplication
// (wxIMPLEMENT_APP without the typed wxGetApp, which the toolkit layer defines).
#define wxIMPLEMENT_GUI_APPLICATION_NO_MAIN(appname)                            \
    wxAppConsole* wxCreateApp() {                                               \
        wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "program"); \
        return new appname;                                                     \
    }                                                                           \
    wxAppInitializer wxTheAppInitializer((wxAppInitializerFunction)wxCreateApp)
#define wxIMPLEMENT_GUI_APPLICATION(appname) \
    wxIMPLEMENT_WXWIN_MAIN wxIMPLEMENT_GUI_APPLICATION_NO_MAIN(appname)

// Where the single-instance lock lives: $XDG_RUNTIME_DIR/, else the program's data folder
// (${XDG_CONFIG_HOME:-$HOME/.config}/<product>/); empty when neither is known.
std::string wxSingleInstanceFolder();
