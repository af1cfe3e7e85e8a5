#include "VelsumApplication.h"

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ArchiveGlobals.h"
#include "ArchivePreferencesV2.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "FWStream.h"
#include "FWStringUtils.h"
#include "MainWindow.h"
#include "VelsumData.h"
#include "VelsumShowYourself.h"
#include "platform/FWPlatformShell.h"
#include "platform/FWPlatformSystem.h"
#include "wxFWString.h"
#include "wxMessageBoxes.h"

namespace {

const char* const AnotherInstanceText = "Another instance of [FileName] is already running";
const char* const NoElevationText =
    "[FileName] cannot restart as administrator: the program pkexec (PolicyKit) is not installed.";
const char* const NotAVersionText = "Nothing to open: [PATH] is not a version file in an archive.";
const char* const NoTemporaryFolderText = "Nothing to open: no folder can be made in [PATH].";
const char* const PathMark = "[PATH]";
const char* const OpenFolderPrefix = "Velsum-open-";

std::string Expand(const std::string& text) {
    return FWRuntimeInfo().Expand(text);
}

std::string WithPath(const char* text, const std::string& path) {
    std::string result = Expand(text);
    FWReplaceAll(result, PathMark, path);
    return result;
}

// The command line main() read before the toolkit started; the program's own argv otherwise.
const VelsumCommandLine*& ProgramCommandLine() {
    static const VelsumCommandLine* commandLine = nullptr;
    return commandLine;
}

}  // namespace

bool VelsumTestReporting() {
    static const bool reporting = !FWPlatformGetEnvironment("VELSUM_TEST_REPORT").empty();
    return reporting;
}

void VelsumTestReport(const wxString& line) {
    if (!VelsumTestReporting()) {
        return;
    }
    wxString text = line;
    text.Replace("\n", "\\n");
    std::fprintf(stderr, "%s\n", text.utf8_str().data());
    std::fflush(stderr);
    // The test acts at this very point (a signal in the middle of some work), then lets it go on.
    static const std::string stopAt = FWPlatformGetEnvironment("VELSUM_TEST_STOP");
    if (!stopAt.empty() && line == wxString::FromUTF8(stopAt)) {
        std::raise(SIGSTOP);
    }
}

// Answers every box at once and reports it (tests only): OK, Cancel with VELSUM_TEST_ANSWER set
// to "cancel", or nothing with "none" (the box shows and waits for the user).
class VelsumApplication::BoxReport : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        static const std::string answer = FWPlatformGetEnvironment("VELSUM_TEST_ANSWER");
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            VelsumTestReport(wxString::Format("box|%s|%s|%lx", box->GetCaption(), box->GetMessage(),
                                              box->GetMessageDialogStyle()));
        } else if (auto* boxEx = dynamic_cast<wxMessageDialogEx*>(dialog)) {
            VelsumTestReport(wxString::Format("box|%s|%s|%lx", boxEx->GetTitle(), boxEx->GetMessageText(),
                                              boxEx->GetMessageStyle()));
        } else {
            VelsumTestReport("dialog|" + dialog->GetTitle());
        }
        if (answer == "none") {
            return wxID_NONE;
        }
        return answer == "cancel" ? wxID_CANCEL : wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

VelsumApplication::VelsumApplication() {
    if (VelsumTestReporting()) {
        m_boxReport = new BoxReport;
        m_boxReport->Register();
    }
}

VelsumApplication::~VelsumApplication() {
    if (m_boxReport != nullptr) {
        m_boxReport->Unregister();
        delete m_boxReport;
    }
}

void VelsumApplication::SetCommandLine(const VelsumCommandLine* commandLine) {
    ProgramCommandLine() = commandLine;
}

wxFrame* VelsumApplication::CreateTopWindow() {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(wxStringToStd(argv[i]));
    }
    const VelsumCommandLine commandLine =
        ProgramCommandLine() != nullptr ? *ProgramCommandLine() : VelsumCommandLine(arguments);
    static const bool classesRegistered = (ArchiveRegisterClasses(), true);
    (void)classesRegistered;
    // Fails on the very first run, before the folder exists; every path used is absolute (the
    // command line's were resolved before).
    FWFileSetCurrentDirectory(ArchiveProfile::GetDataDirectory());

    if (commandLine.GetMode() == VelsumMode::Window) {
        if (CheckSingleInstance(true)) {
            try {
                // The settings files are read, and a damaged one is asked about once, before any
                // window exists whose events could run during the question.
                VelsumData::Instance();
                return new MainWindow;
            } catch (const FWEOperationAborted&) {
                // The user chose to end rather than go on over a damaged settings file.
                m_exitCode = VelsumExitFailure;
                return nullptr;
            }
        }
        // The request goes out before the box, so the running window comes up while it shows.
        VelsumPostShowYourself();
        m_exitCode = VelsumExitSuccess;
        wxProductMessageBox(wxStringFromStd(Expand(AnotherInstanceText)), wxOK | wxICON_INFORMATION, nullptr);
        return nullptr;
    }
    RunCommandLine(commandLine);
    return nullptr;
}

void VelsumApplication::RunCommandLine(const VelsumCommandLine& commandLine) {
    if (commandLine.NeedsNoDisplay()) {
        m_exitCode = commandLine.RunWithoutDisplay();
        return;
    }
    const std::vector<std::string>& arguments = commandLine.GetArguments();
    ArchiveProfile profile;
    ArchiveCurrentProfile = &profile;
    ArchiveCurrentPreferences = nullptr;
    VelsumReadProfile(profile);
    try {
        switch (commandLine.GetMode()) {
            case VelsumMode::Open:
                RunOpen(arguments[2]);
                break;
            case VelsumMode::Admin:
                RunAdmin(arguments);
                break;
            default:
                ShowUsage(commandLine);
                break;
        }
    } catch (const FWException& exception) {
        // Reported as the start-up would report it, and the mode failed.
        ReportException(exception);
        m_exitCode = VelsumExitFailure;
    }
    ArchiveCurrentProfile = nullptr;
}

void VelsumApplication::ShowUsage(const VelsumCommandLine& commandLine) {
    m_exitCode = VelsumExitUsage;
    wxProductMessageBox(wxStringFromStd(commandLine.GetUsageText()), wxOK | wxICON_INFORMATION | wxCENTRE,
                        nullptr);
}

void VelsumApplication::RunAdmin(const std::vector<std::string>& arguments) {
    // pkexec needs the program's full path.
    std::string program = FWPlatformGetExecutablePath();
    if (program.empty()) {
        program = arguments[0];
    }
    m_exitCode = VelsumExitSuccess;
    if (FWPlatformShellRunAs(program) == ENOENT) {
        m_exitCode = VelsumExitFailure;
        wxProductMessageBox(wxStringFromStd(Expand(NoElevationText)), wxOK | wxICON_ERROR, nullptr);
    }
}

void VelsumApplication::RunOpen(const std::string& versionFile) {
    m_exitCode = VelsumExitFailure;
    if (versionFile.empty() || FWFileEndsWithSeparator(versionFile)) {
        ShowOpenFailure(WithPath(NotAVersionText, versionFile));
        return;
    }
    ArchiveRule rule;
    if (rule.FindArchiveRoot(versionFile)) {
        // The settings and the version are read in the folder opened here once.
        try {
            rule.HoldArchiveFolder();
        } catch (const FWException& refusal) {
            ShowOpenFailure(refusal.GetText());
            return;
        }
        rule.LoadRuleFile();
    } else {
        rule.SetTargetDirectory(FWFileGetDirectoryPart(versionFile));
    }
    // A private folder of its own: never a fixed name in the shared temporary folder.
    std::string folder;
    if (FWPlatformMakeTempDirectory(FWFileGetTempDirectory(), OpenFolderPrefix, folder) != 0) {
        ShowOpenFailure(WithPath(NoTemporaryFolderText, FWFileGetTempDirectory()));
        return;
    }
    folder = FWFileAddSeparator(folder);
    rule.SetSourceDirectory(folder);
    rule.SetName(std::string("Dummy"));
    const std::string target = rule.GetTargetDirectory();
    const std::string relativePath = versionFile.substr(std::min(target.size(), versionFile.size()));
    if (!rule.RestoreVersionFile(folder, relativePath, true, false, true) || rule.GetTargetFiles().empty()) {
        // Nothing to open: the folder goes again.
        FWNotification ignored;
        FWFileRemoveDirectory(ignored, folder, true, true);
        ShowOpenFailure(WithPath(NotAVersionText, versionFile));
        return;
    }
    // The folder stays: the opening program reads the file after this process ended.
    m_exitCode = VelsumExitSuccess;
    FWPlatformShellOpen(folder + std::string(rule.GetTargetFiles().front()->GetPath()));
}

void VelsumApplication::ShowOpenFailure(const std::string& text) {
    wxProductMessageBox(wxStringFromStd(text), wxOK | wxICON_ERROR, nullptr);
}
