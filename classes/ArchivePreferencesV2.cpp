#include "ArchivePreferencesV2.h"

#include <cerrno>
#include <set>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "FWMember.h"
#include "FWParsedContext.h"
#include "FWStream.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformFile.h"

FWClass* ArchivePreferencesV2::ClassInfo = nullptr;
ArchiveUpgradeStepFunction ArchiveUpgradeCommitHook = nullptr;

namespace {

const char* const kClassName = "ArchivePreferencesV2";
const char* const kVersion2FileVersion = "2.0";
const char* const kCurrentFileVersion = "2.1";
const char* const kBackupCopySuffix = "~";
const char* const kMissingFile = "the file is missing";
const char* const kProductNameVariable = "ProductName";
const char* const kJournalExtension = ".upgrade";
// A journal line: the file, this separator and its temporary file; no temporary file means that
// an upgrade before had replaced the file already.
const char kJournalSeparator = '\t';
const char* const kJournalLineEnd = "\n";
// The tag and suffix that an atomic write adds to the name of the file it saves: ".<8 hex digits>.tmp".
constexpr size_t kTemporaryTailLength = 13;

// What the journal of an interrupted upgrade says.
struct InterruptedUpgrade {
    // The files it had replaced already: their "~" copies hold the files from before it.
    std::set<std::string> replaced;
    // Its temporary files that are still there.
    std::vector<std::string> leftovers;
};

InterruptedUpgrade ReadJournal(const std::string& journalPath) {
    InterruptedUpgrade found;
    std::vector<std::string> lines;
    FWSplit(FWFile(journalPath, FWFileMode::Read, false).ReadAll(false), lines, kJournalLineEnd);
    for (const std::string& line : lines) {
        const size_t separator = line.find(kJournalSeparator);
        if (separator == std::string::npos) {
            continue;
        }
        const std::string file = line.substr(0, separator);
        const std::string temporary = line.substr(separator + 1);
        const std::string name = FWFileGetNamePart(temporary);
        FWPlatformFileStatus status;
        if (temporary.empty() || FWPlatformStat(temporary, false, status) == ENOENT) {
            found.replaced.insert(file);
        } else if (name.size() > kTemporaryTailLength &&
                   FWFileIsAtomicWriteTemporary(name, name.substr(0, name.size() - kTemporaryTailLength))) {
            // Only a name of the atomic write's form is ever removed, whatever the journal holds.
            found.leftovers.push_back(temporary);
        }
    }
    return found;
}

// The version-2 file heads its section with the class name of the current preferences: renamed
// in section headers only, so that no value that happens to hold the name changes.
std::string RenameSectionClass(const std::string& text, const std::string& from, const std::string& to) {
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 1, "[") == 0) {
            FWReplaceAll(line, "[" + from + "]", "[" + to + "]");
        }
        result += line;
        start = end;
    }
    return result;
}

// Runs work; its failure raises naming the file.
template <class Work>
void NamingFile(const std::string& path, Work work) {
    try {
        work();
    } catch (const FWException& error) {
        FWRaiseNamingFile(path, error);
    }
}

// The writes that replace the file with the object as its only one, preceded by the write of
// the previous file's "~" copy when there is one and keepCopy is set. A file that cannot be read
// raises: its copy would be lost.
void StageObject(const FWObject& object, const std::string& path, bool keepCopy,
                 std::vector<FWFileStagedWrite>& copies, std::vector<FWFileStagedWrite>& files) {
    // Each failure names which of the four files is in the way.
    FWNotification status;
    if (keepCopy && FWFileExists(status, path)) {
        std::string previous;
        NamingFile(path, [&] { previous = FWFile(path, FWFileMode::Read, false).ReadAll(true); });
        const std::string copyPath = path + kBackupCopySuffix;
        NamingFile(copyPath, [&] { copies.emplace_back(copyPath, previous); });
    }
    NamingFile(path,
               [&] { files.emplace_back(path, FWIniParser(kCurrentFileVersion).WriteObject(&object)); });
}

// Reads a version-2 file into the object; every failure names the file, and a missing one says so.
template <class Adapt>
void ReadVersion2File(const std::string& path, FWObject* object, Adapt adapt) {
    FWPlatformFileStatus found;
    if (FWPlatformStat(path, true, found) == ENOENT) {
        FW_RAISE(FWNotification(FWTextNamingFile(path, kMissingFile), FWCodeCantOpen,
                                FWNotificationSeverity::Info));
    }
    NamingFile(path, [&] {
        const std::string text = FWFile(path, FWFileMode::Read, false).ReadAll(true);
        FWIniParser(kVersion2FileVersion).ReadObject(object, adapt(text));
    });
}

const ArchivePreferencesV2& PreferencesOf(const FWObject* object) {
    const ArchivePreferencesV2* preferences = dynamic_cast<const ArchivePreferencesV2*>(object);
    if (preferences == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *preferences;
}

}  // namespace

std::unique_ptr<FWObject> ArchivePreferencesV2::New() const {
    return std::make_unique<ArchivePreferencesV2>();
}

std::unique_ptr<FWObject> ArchivePreferencesV2::Clone() const {
    return std::make_unique<ArchivePreferencesV2>(*this);
}

void ArchivePreferencesV2::Assign(const FWObject* source) {
    const ArchivePreferencesV2& other = PreferencesOf(source);
    if (&other == this) {
        return;
    }
    CopyPreferences(other);
    checkForUpdates_ = other.checkForUpdates_;
    checkForUpdatesProxy_ = other.checkForUpdatesProxy_;
    codePage_ = other.codePage_;
    detailedLogging_ = other.detailedLogging_;
    mailRecipient_ = other.mailRecipient_;
    mailSender_ = other.mailSender_;
    mailServer_ = other.mailServer_;
    maxLogFileDays_ = other.maxLogFileDays_;
    maxLogFileSize_ = other.maxLogFileSize_;
    profileName_ = other.profileName_;
    smtpNotification_ = other.smtpNotification_;
    statisticsTimeFrame_ = other.statisticsTimeFrame_;
    statisticsTimeSkip_ = other.statisticsTimeSkip_;
    strict_ = other.strict_;
    verify_ = other.verify_;
}

bool ArchivePreferencesV2::IsEqual(const FWObject* other) const {
    const ArchivePreferencesV2& same = PreferencesOf(other);
    return PreferencesEqual(same) && checkForUpdates_ == same.checkForUpdates_ &&
           checkForUpdatesProxy_ == same.checkForUpdatesProxy_ && codePage_ == same.codePage_ &&
           detailedLogging_ == same.detailedLogging_ && mailRecipient_ == same.mailRecipient_ &&
           mailSender_ == same.mailSender_ && mailServer_ == same.mailServer_ &&
           maxLogFileDays_ == same.maxLogFileDays_ && maxLogFileSize_ == same.maxLogFileSize_ &&
           profileName_ == same.profileName_ && smtpNotification_ == same.smtpNotification_ &&
           statisticsTimeFrame_ == same.statisticsTimeFrame_ &&
           statisticsTimeSkip_ == same.statisticsTimeSkip_ && strict_ == same.strict_ &&
           verify_ == same.verify_;
}

FWObject* ArchivePreferencesV2::Cast(FWObject* object) const {
    return dynamic_cast<ArchivePreferencesV2*>(object);
}

const FWObject* ArchivePreferencesV2::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchivePreferencesV2*>(object);
}

FWClass* ArchivePreferencesV2::GetClass() const {
    return ClassInfo;
}

void ArchivePreferencesV2::CopyMembersTo(FWObject* target) const {
    if (target == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    const FWClass* ownClass = GetClass();
    const FWClass* targetClass = target->GetClass();
    FW_CHECK(ownClass != nullptr && targetClass != nullptr);
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    for (const auto& member : ownClass->GetMembers()) {
        const FWMember* counterpart = targetClass->FindMember(member->GetName());
        if (counterpart != nullptr) {
            counterpart->SetText(target, member->GetText(this, neutral), neutral);
        }
    }
}

void ArchivePreferencesV2::ReadVersion2Settings(const std::string& preferencesFile, ArchiveProfile& profile,
                                                ArchivePreferences& preferences) {
    FW_CHECK(ArchivePreferences::ClassInfo != nullptr && ClassInfo != nullptr);
    ArchivePreferencesV2 old;
    ReadVersion2File(preferencesFile, &old, [](const std::string& text) {
        return RenameSectionClass(text, ArchivePreferences::ClassInfo->GetName(), ClassInfo->GetName());
    });
    if (std::string(old.GetProfileName()).empty()) {
        FW_RAISE(ArchiveNotifyNoSettings(preferencesFile));
    }
    ArchiveProfile upgraded;
    ReadVersion2File(old.GetProfileName(), &upgraded, [](const std::string& text) { return text; });
    old.CopyMembersTo(&upgraded);

    profile.Assign(&upgraded);
    preferences.Assign(&old);
}

void ArchivePreferencesV2::Upgrade(const std::string& preferencesFile) {
    ArchiveProfile profile;
    ArchivePreferences preferences;
    ReadVersion2Settings(preferencesFile, profile, preferences);
    FWNotification status;
    const std::string dataDirectory = ArchiveProfile::GetDataDirectory();
    if (!ArchiveProfile::MakeDataDirectory(status)) {
        FW_RAISE(FWNotification(FWTextNamingFile(dataDirectory, status.GetText()), status.GetCode(),
                                status.GetSeverity()));
    }
    // A journal left behind names what an upgrade cut short between its renames had replaced: the
    // "~" copies of those files keep what stood there before it.
    const std::string journalPath = GetUpgradeJournalPath();
    const InterruptedUpgrade interrupted = ReadJournal(journalPath);
    const auto keepCopy = [&interrupted](const std::string& path) {
        return interrupted.replaced.count(path) == 0;
    };

    // Every copy and file is written beside its place before the first one replaces anything, so
    // that a failure leaves the profile and the preferences as they were; the copies go in
    // first, so that no file is replaced without its copy.
    std::vector<FWFileStagedWrite> copies;
    std::vector<FWFileStagedWrite> files;
    const std::string profilePath = ArchiveProfile::GetProfilePath();
    const std::string preferencesPath = ArchiveProfile::GetPreferencesPath();
    StageObject(profile, profilePath, keepCopy(profilePath), copies, files);
    StageObject(preferences, preferencesPath, keepCopy(preferencesPath), copies, files);

    // The journal of this upgrade carries on what the interrupted one had replaced.
    std::string journal;
    for (const std::string& path : interrupted.replaced) {
        journal += path + kJournalSeparator + kJournalLineEnd;
    }
    for (const std::vector<FWFileStagedWrite>* writes : {&copies, &files}) {
        for (const FWFileStagedWrite& write : *writes) {
            journal += write.GetPath() + kJournalSeparator + write.GetTemporaryPath() + kJournalLineEnd;
        }
    }
    NamingFile(journalPath, [&] { FWFileWriteAtomically(journalPath, journal); });
    for (const std::string& leftover : interrupted.leftovers) {
        FWNotification ignored;
        FWFileDelete(ignored, leftover, true);
    }

    for (std::vector<FWFileStagedWrite>* writes : {&copies, &files}) {
        for (FWFileStagedWrite& write : *writes) {
            if (ArchiveUpgradeCommitHook != nullptr) {
                ArchiveUpgradeCommitHook(write.GetPath());
            }
            NamingFile(write.GetPath(), [&] { write.Commit(); });
        }
    }
    // Left in place when this fails: the next upgrade then keeps the "~" copies it has.
    FWNotification ignored;
    FWFileDelete(ignored, journalPath, true);
}

std::string ArchivePreferencesV2::GetUpgradeJournalPath() {
    return ArchiveProfile::GetDataDirectory() + FWRuntimeInfo().GetValue(kProductNameVariable) +
           kJournalExtension;
}
