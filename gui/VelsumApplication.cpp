#include "VelsumApplication.h"

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <cerrno>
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
#include "VelsumShowYourself.h"
#include "platform/FWPlatformShell.h"
#include "platform/FWPlatformSystem.h"
#include "wxFWString.h"
#include "wxMessageBoxes.h"

namespace {

const char* const AnotherInstanceText = "Another instance of [FileName] is already running";
const char* const UsageText =
    "Usage:\n[ARGV0]\n[ARGV0] /a|--admin\n[ARGV0] /o|--open <repository file path>\n"
    "[ARGV0] /u|--upgrade <Velsum version 2 *.ini file>\n"
    "[ARGV0] /r|--restore <restore-directory> <repository file path | rule directory>\n";
const char* const ProgramMark = "[ARGV0]";
const char* const NoElevationText =
    "[FileName] cannot restart as administrator: the program pkexec (PolicyKit) is not installed.";
const char* const ProfileFileVersion = "2.1";
const char* const OpenFolderPrefix = "Velsum-open-";

// Exit codes of the modes.
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Argument counts, program included.
constexpr size_t AdminCount = 2;
constexpr size_t OpenCount = 3;
constexpr size_t UpgradeCount = 3;
constexpr size_t RestoreCount = 4;

bool IsSwitch(const std::string& argument, const char* slash, const char* dash, const char* longForm) {
    return argument == slash || argument == dash || argument == longForm;
}

std::string Expand(const std::string& text) {
    return FWRuntimeInfo().Expand(text);
}

// The profile the engine reads in these runs: the user's, or the defaults when it is missing or
// cannot be read.
void ReadProfile(ArchiveProfile& profile) {
    try {
        FWFile file(ArchiveProfile::GetProfilePath(), FWFileMode::Read, false);
        const std::string text = file.ReadAll(false);
        FWIniParser parser(ProfileFileVersion);
        parser.ReadObject(&profile, text);
    } catch (const FWException&) {
    }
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
}

// Answers every box at once with its default and reports it (tests only).
class VelsumApplication::BoxReport : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            VelsumTestReport(wxString::Format("box|%s|%s|%lx", box->GetCaption(), box->GetMessage(),
                                              box->GetMessageDialogStyle()));
        } else if (auto* boxEx = dynamic_cast<wxMessageDialogEx*>(dialog)) {
            VelsumTestReport(wxString::Format("box|%s|%s|%lx", boxEx->GetTitle(), boxEx->GetMessageText(),
                                              boxEx->GetMessageStyle()));
        } else {
            VelsumTestReport("dialog|" + dialog->GetTitle());
        }
        return wxID_OK;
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

wxFrame* VelsumApplication::CreateTopWindow() {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(wxStringToStd(argv[i]));
    }
    static const bool classesRegistered = (ArchiveRegisterClasses(), true);
    (void)classesRegistered;
    // Fails on the very first run, before the folder exists; every path used is absolute.
    FWFileSetCurrentDirectory(ArchiveProfile::GetDataDirectory());

    if (arguments.size() <= 1) {
        if (CheckSingleInstance(true)) {
            return new MainWindow;
        }
        // The request goes out before the box, so the running window comes up while it shows.
        VelsumPostShowYourself();
        m_exitCode = ExitSuccess;
        wxProductMessageBox(wxStringFromStd(Expand(AnotherInstanceText)), wxOK | wxICON_INFORMATION, nullptr);
        return nullptr;
    }
    RunCommandLine(arguments);
    return nullptr;
}

void VelsumApplication::RunCommandLine(const std::vector<std::string>& arguments) {
    ArchiveProfile profile;
    ArchiveCurrentProfile = &profile;
    ArchiveCurrentPreferences = nullptr;
    ReadProfile(profile);
    const std::string& mode = arguments[1];
    try {
        if (arguments.size() == OpenCount && IsSwitch(mode, "/o", "-o", "--open")) {
            RunOpen(arguments[2]);
        } else if (arguments.size() == UpgradeCount && IsSwitch(mode, "/u", "-u", "--upgrade")) {
            RunUpgrade(arguments[2]);
        } else if (arguments.size() == RestoreCount && IsSwitch(mode, "/r", "-r", "--restore")) {
            RunRestore(arguments[2], arguments[3]);
        } else if (arguments.size() == AdminCount && IsSwitch(mode, "/a", "-a", "--admin")) {
            RunAdmin(arguments);
        } else {
            ShowUsage(arguments);
        }
    } catch (const FWException& exception) {
        // Reported as the start-up would report it, and the mode failed.
        ReportException(exception);
        m_exitCode = ExitFailure;
    }
    ArchiveCurrentProfile = nullptr;
}

void VelsumApplication::ShowUsage(const std::vector<std::string>& arguments) {
    std::string text = Expand(UsageText);
    FWReplaceAll(text, ProgramMark, arguments[0]);
    m_exitCode = ExitUsage;
    wxProductMessageBox(wxStringFromStd(text), wxOK | wxICON_INFORMATION | wxCENTRE, nullptr);
}

void VelsumApplication::RunAdmin(const std::vector<std::string>& arguments) {
    // pkexec needs the program's full path.
    std::string program = FWPlatformGetExecutablePath();
    if (program.empty()) {
        program = arguments[0];
    }
    m_exitCode = ExitSuccess;
    if (FWPlatformShellRunAs(program) == ENOENT) {
        m_exitCode = ExitFailure;
        wxProductMessageBox(wxStringFromStd(Expand(NoElevationText)), wxOK | wxICON_ERROR, nullptr);
    }
}

void VelsumApplication::RunOpen(const std::string& versionFile) {
    m_exitCode = ExitSuccess;
    if (versionFile.empty() || FWFileEndsWithSeparator(versionFile)) {
        return;
    }
    ArchiveRule rule;
    if (rule.FindArchiveRoot(versionFile)) {
        rule.LoadRuleFile();
    } else {
        rule.SetTargetDirectory(FWFileGetDirectoryPart(versionFile));
    }
    // A private folder of its own: never a fixed name in the shared temporary folder.
    std::string folder;
    if (FWPlatformMakeTempDirectory(FWFileGetTempDirectory(), OpenFolderPrefix, folder) != 0) {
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
        return;
    }
    // The folder stays: the opening program reads the file after this process ended.
    FWPlatformShellOpen(folder + std::string(rule.GetTargetFiles().front()->GetPath()));
}

void VelsumApplication::RunUpgrade(const std::string& preferencesFile) {
    // Keeps "~" copies of the files it replaces and raises when a file cannot be written.
    ArchivePreferencesV2::Upgrade(preferencesFile);
    m_exitCode = ExitSuccess;
}

void VelsumApplication::RunRestore(const std::string& restoreDirectory, const std::string& source) {
    ArchiveRule rule;
    const std::string destination = FWFileAddSeparator(restoreDirectory);
    bool restored = false;
    FWNotification status;
    if (FWFileDirectoryExists(status, source)) {
        rule.SetTargetDirectory(FWFileAddSeparator(source));
        restored = rule.RestoreArchive(destination, true, false, false);
    } else if (rule.FindArchiveRoot(source)) {
        const std::string target = rule.GetTargetDirectory();
        restored = rule.RestoreVersionFile(destination, source.substr(target.size()), true, false, false);
    }
    m_exitCode = restored ? ExitSuccess : ExitFailure;
}
