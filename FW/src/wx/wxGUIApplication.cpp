#include "wxGUIApplication.h"

#include <wx/font.h>
#include <wx/frame.h>
#include <wx/fs_arc.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <algorithm>
#include <exception>
#include <typeinfo>
#include <vector>

#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "platform/FWPlatformSystem.h"
#include "platform/FWPlatformTypeName.h"
#include "wxEndOfSession.h"
#include "wxFWString.h"
#include "wxHelpBook.h"
#include "wxMessageBoxes.h"

namespace {

// Source positions of the start-up and loop reports, as the program's logs have always had them.
const char* const kSourceName = "src\\wxGUIApplication";
constexpr int kInitStandardLine = 108;
constexpr int kInitOtherLine = 111;
constexpr int kRunStandardLine = 132;
constexpr int kRunOtherLine = 135;
const char* const kNoInformation = "no information available";

const char* const kUnexpectedError = "An unexpected error has occurred, and it may be unsafe to continue:\n";
const char* const kContinueOrExit = "\n\nPress 'OK' to ignore the error and continue, 'Cancel' to exit.";

// The design's fonts were 8 points (7 small, 12 title); here the system's GUI font stands for 8.
constexpr int kDesignNormalPoints = 8;
constexpr int kDesignSmallPoints = 7;
constexpr int kDesignTitlePoints = 12;
constexpr int kFallbackPoints = 10;

std::string ProductName() {
    return FWRuntimeInfo().GetValue("ProductName");
}

FWEUnhandledException StandardException(const std::exception& exception, int line) {
    return FWEUnhandledException(kSourceName, line,
                                 FWPlatformTypeName(typeid(exception)) + " " + exception.what());
}

FWEUnhandledException OtherException(int line) {
    return FWEUnhandledException(kSourceName, line, kNoInformation);
}

// Where the program's own files are looked for: beside it, then the data folder of the prefix it
// was installed into (also when installed with another prefix than configured), then the
// configured one.
std::vector<std::string> ProgramFolders() {
    const std::string programFolder = FWFileGetDirectoryPart(FWFileGetModulePath());
    return {programFolder, programFolder + "../share/velsum/", VELSUM_DATA_DIR};
}

int ScaledPoints(int normalPoints, int designPoints) {
    return (normalPoints * designPoints + kDesignNormalPoints / 2) / kDesignNormalPoints;
}

wxFont* ListedFont(int points, wxFontWeight weight, const wxString& face,
                   wxFontFamily family = wxFONTFAMILY_SWISS) {
    return wxTheFontList->FindOrCreateFont(points, family, wxFONTSTYLE_NORMAL, weight, false, face,
                                           wxFONTENCODING_DEFAULT);
}

}  // namespace

wxGUIApplication::wxGUIApplication() : m_endOfSession(std::make_unique<wxEndOfSession>(*this)) {}

wxGUIApplication::~wxGUIApplication() {
    StopWatchingEndOfSession();
    m_singleInstanceChecker.reset();
}

wxFrame* wxGUIApplication::CreateTopWindow() {
    return nullptr;
}

bool wxGUIApplication::OnInit() {
    try {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
            wxImage::AddHandler(new wxPNGHandler);
        }
        InitHelp();
        // From the first box on: one shown before the main window ends as its Cancel would.
        WatchEndOfSession();
        m_mainWindow = CreateTopWindow();
        if (m_mainWindow != nullptr) {
            SetTopWindow(m_mainWindow);
        }
        return true;
    } catch (const FWException& exception) {
        ReportException(exception);
    } catch (const std::exception& exception) {
        ReportException(StandardException(exception, kInitStandardLine));
    } catch (...) {
        ReportException(OtherException(kInitOtherLine));
    }
    return false;
}

int wxGUIApplication::OnRun() {
    if (m_mainWindow == nullptr) {
        return m_exitCode;
    }
    m_endedAfterError = false;
    try {
        const int loopCode = wxApp::OnRun();
        return m_endedAfterError ? 1 : loopCode;
    } catch (const FWException& exception) {
        ReportException(exception);
    } catch (const std::exception& exception) {
        ReportException(StandardException(exception, kRunStandardLine));
    } catch (...) {
        ReportException(OtherException(kRunOtherLine));
    }
    return 1;
}

bool wxGUIApplication::OnExceptionInMainLoop() {
    // Anything but an FWException leaves here and reaches OnRun after the loop.
    try {
        throw;
    } catch (const FWException& exception) {
        const wxString text = kUnexpectedError + wxStringFromStd(exception.GetText()) + kContinueOrExit;
        if (wxProductMessageBox(text, wxOK | wxCANCEL | wxICON_ERROR, nullptr) == wxOK) {
            return true;
        }
        // The program ends because of the error: not a success.
        m_endedAfterError = true;
        return false;
    }
}

void wxGUIApplication::InitFonts(wxWindow* window) {
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const int normalPoints =
        system.IsOk() && system.GetPointSize() > 1 ? system.GetPointSize() : kFallbackPoints;
    const wxString face = system.IsOk() ? system.GetFaceName() : wxString();
    // The small font stays smaller than the normal one even where rounding would meet it.
    const int smallPoints = std::min(ScaledPoints(normalPoints, kDesignSmallPoints), normalPoints - 1);

    m_boldFont = ListedFont(normalPoints, wxFONTWEIGHT_BOLD, face);
    // GTK's "fixed" system font is the proportional GUI font: the teletype family is the
    // system's monospace font.
    m_fixedFont = ListedFont(normalPoints, wxFONTWEIGHT_NORMAL, wxString(), wxFONTFAMILY_TELETYPE);
    m_normalFont = ListedFont(normalPoints, wxFONTWEIGHT_NORMAL, face);
    m_titleFont = ListedFont(ScaledPoints(normalPoints, kDesignTitlePoints), wxFONTWEIGHT_BOLD, face);
    m_smallFont = ListedFont(smallPoints, wxFONTWEIGHT_NORMAL, face);
    if (window != nullptr) {
        window->SetFont(*m_normalFont);
    }
}

std::string wxGUIApplication::GetTipFileName() const {
    return wxFindProgramFile(ProgramFolders(), ProductName() + ".tip");
}

std::string wxSingleInstanceFolder() {
    std::string folder = FWPlatformGetEnvironment("XDG_RUNTIME_DIR");
    if (!folder.empty()) {
        return FWFileAddSeparator(folder);
    }
    folder = FWFileGetSpecialFolder(FWSpecialFolderAppData);
    return folder.empty() ? folder : folder + ProductName() + FWFileSeparator;
}

bool wxGUIApplication::CheckSingleInstance(bool) {
    // Per user: the lock lives in the user's runtime folder, else in the data folder, which is
    // made (private) when it is missing; never loose in the home folder.
    const wxString name = wxStringFromStd("KWOLB__" + ProductName() + "__");
    const std::string folder = wxSingleInstanceFolder();
    if (!folder.empty()) {
        FWNotification ignored;  // the checker reports a folder it cannot use
        FWFileMakePrivateDirectory(ignored, folder);
    }
    m_singleInstanceChecker = std::make_unique<wxSingleInstanceChecker>();
    m_singleInstanceChecker->Create(name, wxStringFromStd(folder));
    return !m_singleInstanceChecker->IsAnotherRunning();
}

void wxGUIApplication::ReportException(const FWException& exception) {
    wxProductMessageBox(wxStringFromStd(exception.GetText()), wxOK | wxICON_ERROR, nullptr);
}

bool wxGUIApplication::WatchEndOfSession() {
    return m_endOfSession->Watch();
}

void wxGUIApplication::StopWatchingEndOfSession() {
    m_endOfSession->StopWatching();
}

bool wxGUIApplication::IsEndingSession() const {
    return m_endOfSession->IsEnding();
}

void wxGUIApplication::InitHelp() {
    // The book is a zip (.htb): its pages are read through the archive handler.
    if (!wxFileSystem::HasHandlerForPath("book.htb#zip:book.hhp")) {
        wxFileSystem::AddHandler(new wxArchiveFSHandler);
    }
    const std::vector<std::string> folders = ProgramFolders();
    // A missing book shows only when help is asked for.
    const wxLogNull quiet;
    m_helpController.Initialize(wxStringFromStd(wxFindHelpBook(folders, ProductName())));
}

wxGUIApplication& wxGetApp() {
    return *static_cast<wxGUIApplication*>(wxApp::GetInstance());
}
