/*
 * Turns the program's arguments into a mode and, for restore and upgrade, runs the engine without
 * a window. The constructor picks the mode from the argument count and switch, then resolves the
 * path arguments before anything can change the working directory. RunWithoutDisplay registers the
 * archive classes once and points the engine's global profile at a local one read from the user's
 * file. It then runs restore or upgrade and turns an exception into a message and exit code 1.
 * During a restore, an ErrorPrinter subscribed to the rule prints the engine's messages and
 * collects the files that failed, for the report.
 */
#include "VelsumCommandLine.h"

#include <cstdio>
#include <exception>

#include "ArchiveGlobals.h"
#include "ArchivePreferencesV2.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "FWNotification.h"
#include "FWStream.h"
#include "FWStringUtils.h"
#include "VelsumRestoreWizard.h"

namespace {

const char* const UsageText =
    "Usage:\n[ARGV0]\n[ARGV0] /a|--admin\n[ARGV0] /o|--open <version file>\n"
    "[ARGV0] /u|--upgrade <Velsum version 2 *.ini file>\n"
    "[ARGV0] /r|--restore <restore-directory> <version file | archive directory>\n";
const char* const ProgramMark = "[ARGV0]";
const char* const ProfileFileVersion = "2.1";
const char* const CurrentDirectoryName = ".";

// Argument counts, program included.
constexpr size_t AdminCount = 2;
constexpr size_t OpenCount = 3;
constexpr size_t UpgradeCount = 3;
constexpr size_t RestoreCount = 4;

bool IsSwitch(const std::string& argument, const char* slash, const char* dash, const char* longForm) {
    // Each switch has a slash, a single-dash and a long form, each compared exactly.
    return argument == slash || argument == dash || argument == longForm;
}

// The modes are tested in the order open, upgrade, restore, admin, each with its own count.
VelsumMode ModeOf(const std::vector<std::string>& arguments) {
    // With no argument beyond the program, the normal window opens.
    if (arguments.size() <= 1) {
        return VelsumMode::Window;
    }
    const std::string& mode = arguments[1];
    if (arguments.size() == OpenCount && IsSwitch(mode, "/o", "-o", "--open")) {
        return VelsumMode::Open;
    }
    if (arguments.size() == UpgradeCount && IsSwitch(mode, "/u", "-u", "--upgrade")) {
        return VelsumMode::Upgrade;
    }
    if (arguments.size() == RestoreCount && IsSwitch(mode, "/r", "-r", "--restore")) {
        return VelsumMode::Restore;
    }
    // For example, "prog /a extra" has three arguments, so Admin's count of 2 fails and the result
    // is Usage.
    if (arguments.size() == AdminCount && IsSwitch(mode, "/a", "-a", "--admin")) {
        return VelsumMode::Admin;
    }
    return VelsumMode::Usage;
}

// A relative path from the caller's working directory; the kernel resolves "." and ".." in it
// as the caller's shell would. An empty argument stays empty.
std::string ResolvedPath(const std::string& path) {
    if (path.empty() || FWFileIsAbsolutePath(path)) {
        return path;
    }
    const std::string current = FWFileGetCurrentDirectory();
    if (current.empty()) {
        return path;
    }
    // A lone "." becomes the directory itself; any other relative path is appended to the current
    // directory string as it stands.
    return path == CurrentDirectoryName ? current : current + path;
}

// Writes the engine's messages of a restore to standard error; its progress stays quiet.
class ErrorPrinter : public FWSubscriber {
public:
    void Notify(const FWNotification& notification, FWPublisher*) override {
        const int code = notification.GetCode();
        // Codes from SourceScanStarted through Progress are skipped; every other notification is
        // printed and counted.
        if (code >= static_cast<int>(ArchiveProgressCode::SourceScanStarted) &&
            code <= static_cast<int>(ArchiveProgressCode::Progress)) {
            return;
        }
        VelsumPrintError(notification.GetText());
        ++printed;
        // Only CantRestore texts go into failures; other messages are printed but not listed.
        if (notification.GetCode() == static_cast<int>(ArchiveNotificationCode::CantRestore)) {
            failures.push_back(notification.GetText());
        }
    }

    int printed = 0;
    // The texts of the files that could not be restored, for the report.
    std::vector<std::string> failures;
};

}  // namespace

void VelsumPrintError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    // Flushed so each line appears at once, ahead of any later output.
    std::fflush(stderr);
}

void VelsumReadProfile(ArchiveProfile& profile) {
    try {
        // Any FWException while opening, reading or parsing is dropped, and the profile keeps what
        // it holds.
        FWFile file(ArchiveProfile::GetProfilePath(), FWFileMode::Read, false);
        const std::string text = file.ReadAll(false);
        FWIniParser parser(ProfileFileVersion);
        parser.ReadObject(&profile, text);
    } catch (const FWException&) {
    }
}

VelsumCommandLine::VelsumCommandLine(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), mode_(ModeOf(arguments_)) {
    // Before anything changes the current directory.
    if (mode_ == VelsumMode::Open || mode_ == VelsumMode::Upgrade || mode_ == VelsumMode::Restore) {
        // Index 2 onward are the mode's paths; element 0 and the switch stay as given.
        for (size_t i = 2; i < arguments_.size(); ++i) {
            arguments_[i] = ResolvedPath(arguments_[i]);
        }
    }
}

VelsumCommandLine::VelsumCommandLine(int argc, char** argv)
    : VelsumCommandLine(std::vector<std::string>(argv, argv + argc)) {}

std::string VelsumCommandLine::GetUsageText() const {
    std::string text = FWRuntimeInfo().Expand(UsageText);
    // The placeholder becomes argument 0 as started, or nothing when the list is empty.
    FWReplaceAll(text, ProgramMark, arguments_.empty() ? std::string() : arguments_[0]);
    return text;
}

int VelsumCommandLine::RunWithoutDisplay() const {
    // The function-local static makes class registration happen once per process, however often
    // this runs.
    static const bool classesRegistered = (ArchiveRegisterClasses(), true);
    (void)classesRegistered;
    ArchiveProfile profile;
    // The engine reads the global profile. It points at the local one only while this call runs
    // and is cleared before the return, since the local object ends with the function.
    ArchiveCurrentProfile = &profile;
    ArchiveCurrentPreferences = nullptr;
    VelsumReadProfile(profile);
    // Stays at failure when an exception leaves the mode.
    int exitCode = VelsumExitFailure;
    try {
        exitCode = mode_ == VelsumMode::Restore ? RunRestore() : RunUpgrade();
    } catch (const FWException& exception) {
        VelsumPrintError(exception.GetText());
    } catch (const std::exception& exception) {
        VelsumPrintError(exception.what());
    }
    ArchiveCurrentProfile = nullptr;
    return exitCode;
}

int VelsumCommandLine::RunRestore() const {
    const std::string& restoreDirectory = arguments_[2];
    const std::string& source = arguments_[3];
    ErrorPrinter printer;
    ArchiveRule rule;
    rule.Subscribe(&printer);
    const std::string destination = FWFileAddSeparator(restoreDirectory);
    bool restored = false;
    FWNotification status;
    // A directory is taken as a whole archive and restored completely; otherwise FindArchiveRoot
    // looks for an archive that holds the file.
    if (FWFileDirectoryExists(status, source)) {
        rule.SetTargetDirectory(FWFileAddSeparator(source));
        restored = rule.RestoreArchive(destination, true, false, false);
    } else if (rule.FindArchiveRoot(source)) {
        const std::string target = rule.GetTargetDirectory();
        // Drops the archive directory from the front of the source: with target "/b/a/" (5
        // characters) and source "/b/a/v/f", substr(5) gives "v/f".
        restored = rule.RestoreVersionFile(destination, source.substr(target.size()), true, false, false);
        // The generic message appears only when the engine printed nothing, so an engine message
        // is not doubled.
        if (!restored && printer.printed == 0) {
            VelsumPrintError(source + " is no version file of the archive in " + target);
        }
    } else {
        VelsumPrintError(source + " is neither an archive directory nor a version file in an archive");
    }
    // Fewer files restored than the archive or the version file gave: the report says which
    // were not, and why.
    const ArchiveRestoreCounts& counts = rule.GetRestoreCounts();
    const int chosen = static_cast<int>(rule.GetTargetFiles().size());
    // Chosen is the number of target files the rule holds after the attempt; the report goes to
    // standard output only when fewer of them were restored.
    if (chosen > counts.restored) {
        std::printf("%s\n", VelsumRestoreReportText(destination, counts, chosen, printer.failures).c_str());
        std::fflush(stdout);
    }
    if (!restored) {
        VelsumPrintError("The restore of " + source + " into " + destination + " failed.");
        return VelsumExitFailure;
    }
    return VelsumExitSuccess;
}

int VelsumCommandLine::RunUpgrade() const {
    // Writes both files or neither, keeping "~" copies of the ones it replaces; raises on failure.
    ArchivePreferencesV2::Upgrade(arguments_[2]);
    return VelsumExitSuccess;
}
