/*
 * Describes the archive data model to the shared class registry, so that code which handles data
 * by name can find each class, member, child list and enumeration. ArchiveRegisterClasses checks a
 * file-scope flag, then calls six helpers, each of which builds its classes through ClassBuilder.
 * ClassBuilder hands a typed class to the registry and appends members and child lists to it in
 * the order of the chained calls. After all classes are in, the registry is sorted, then AddEnum
 * adds the five enumerations and the registry is sorted again. Members name their types only by
 * string, so the enumeration type names used by members must match the names AddEnum registers.
 */
#include "ArchiveReflection.h"

#include <cstddef>
#include <initializer_list>
#include <memory>

#include "ArchiveEnums.h"
#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveFilter.h"
#include "ArchiveObjectList.h"
#include "ArchivePreferences.h"
#include "ArchivePreferencesV2.h"
#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWClassRegistry.h"
#include "FWEnum.h"
#include "FWException.h"
#include "FWTypedClass.h"
#include "GUIFileInfo.h"

namespace {

// The location of the second-registration error is part of its published text.
const char* const kRegistrationSource = "classes/ArchiveReflection";
const int kRegistrationLine = 51;

// The base name of every class registered here except ArchivePreferencesV2, which names
// ArchivePreferences as its base instead.
const char* const kRootClass = "FWObject";
// The cardinality string given to every child list; all lists here share it.
const char* const kCardinality = "n";

// Type names are resolved by the registry from these strings, so a misspelt name compiles and only
// fails when the registry looks it up.
const char* const kString = "FWString";
const char* const kInteger = "FWInteger";
const char* const kUnsigned = "FWUnsigned";
const char* const kBoolean = "FWBoolean";
const char* const kDateTime = "FWDateTime";
// Each of these names is used twice: as the type of enumeration members and as the name AddEnum
// registers, so both uses must stay identical.
const char* const kFileStatus = "FWArchiveFileStatus";
const char* const kRuleStatus = "FWArchiveRuleStatus";
const char* const kSMTPNotification = "FWArchiveSMTPNotification";
const char* const kScanMode = "FWArchiveScanMode";
const char* const kFileTimeType = "FWFWFileTimeType";

// Passed as the required flag of each member and list. TransientMember always passes kOptional.
const bool kRequired = true;
const bool kOptional = false;

// Set before the first class is made, so that a registration that ended half-way is not
// started again either.
bool registered = false;

// Appends the members and child lists of data class X to its description, in call order.
template <class X>
class ClassBuilder {
public:
    // Wraps X in FWTypedClass with X::ClassInfo, gives ownership to the registry through AddClass
    // and keeps only the pointer AddClass returns, so every later Member or List call edits the
    // class already held by the registry.
    ClassBuilder(FWClassRegistry& registry, const char* name, const char* baseName, const char* label,
                 const char* description)
        : class_(registry.AddClass(
              std::make_unique<FWTypedClass<X>>(name, baseName, label, description, &X::ClassInfo))) {}

    // T is deduced from both the getter and the setter, so a pair that disagrees on the value type
    // does not compile. Label and help default to empty, and storage defaults to persistent.
    // Returning *this allows the chains used below.
    template <class T>
    ClassBuilder& Member(const char* name, const char* typeName, bool required, T (X::*getter)() const,
                         void (X::*setter)(const T&), const char* label = "", const char* help = "",
                         FWMemberStorage storage = FWMemberStorage::Persistent) {
        // The member is created with a back-pointer to its class and then moved into the class's
        // member vector, so members appear in the order of the chained calls.
        auto member = std::make_unique<FWTypedClassMember<T, X>>(name, class_, typeName, storage, required,
                                                                 getter, setter);
        // Label and help are set after construction; an empty string is stored when the caller
        // gave none.
        member->SetLabel(label);
        member->SetDescription(help);
        class_->GetMembers().push_back(std::move(member));
        return *this;
    }

    // A member that never reaches a file.
    template <class T>
    ClassBuilder& TransientMember(const char* name, const char* typeName, T (X::*getter)() const,
                                  void (X::*setter)(const T&), const char* label) {
        // Transient members are always optional and never get a help text; only the label can be
        // given.
        return Member(name, typeName, kOptional, getter, setter, label, "", FWMemberStorage::Transient);
    }

    // The accessor returns the child list by reference. itemClassName names the item class by
    // string only, so it need not be registered yet when the list is added.
    template <class Y>
    ClassBuilder& List(const char* name, const char* itemClassName, bool required,
                       ArchiveObjectList<Y>& (X::*accessor)(), const char* label = "") {
        // Child lists are always persistent, always use kCardinality and get a label but no help
        // text.
        auto memberObject = std::make_unique<FWTypedClassMemberObject<ArchiveObjectList<Y>, X>>(
            name, class_, itemClassName, FWMemberStorage::Persistent, required, kCardinality, accessor);
        memberObject->SetLabel(label);
        class_->GetMemberObjects().push_back(std::move(memberObject));
        return *this;
    }

private:
    // Not owned: the registry holds the class, and this pointer is only used while the builder
    // chain runs.
    FWClass* class_;
};

// The value names in the order given, each under the value it names.
template <size_t N>
void AddEnum(FWClassRegistry& registry, const char* typeName, const char* const (&names)[N],
             std::initializer_list<int> order) {
    // The enumeration is filled completely before the registry takes ownership of it.
    auto enumeration = std::make_unique<FWEnum>(typeName);
    // Each value indexes the names table, so every value in order must be below N. For example,
    // order {1, 2, 3, 0} adds names[1] under 1, names[2] under 2, names[3] under 3, then names[0]
    // under 0.
    for (int value : order) {
        enumeration->AddValue(value, names[value]);
    }
    registry.AddEnum(std::move(enumeration));
}

}  // namespace

// The one reach of the reflection into a file's stored versions.
class ArchiveFileReflection {
public:
    // A constexpr pointer to the file's version-list accessor, passed to List as the accessor of
    // the FileVersions child list.
    static constexpr auto Versions = &ArchiveFile::ReflectedVersions;
};

namespace {

// Registers the file record, its versions and the filter pattern. ArchiveFile's list names
// ArchiveFileVersion, which is registered by the next chain.
void RegisterFileClasses(FWClassRegistry& registry) {
    using F = ArchiveFile;
    // ArchiveFile has neither a class label nor a description; only its Status member gets a
    // label.
    ClassBuilder<F>(registry, "ArchiveFile", kRootClass, "", "")
        .Member("Path", kString, kOptional, &F::GetPath, &F::SetPath)
        .Member("Status", kFileStatus, kOptional, &F::GetStatus, &F::SetStatus, "Status")
        .List("FileVersions", "ArchiveFileVersion", kOptional, ArchiveFileReflection::Versions);

    using V = ArchiveFileVersion;
    ClassBuilder<V>(registry, "ArchiveFileVersion", kRootClass, "", "")
        .Member("Size", kInteger, kOptional, &V::GetSize, &V::SetSize)
        .Member("TimeStamp", kDateTime, kOptional, &V::GetTimeStamp, &V::SetTimeStamp)
        .Member("ValidThru", kDateTime, kOptional, &V::GetValidThru, &V::SetValidThru)
        .Member("Zipped", kBoolean, kOptional, &V::GetZipped, &V::SetZipped);

    // The description carries <br> tags as line breaks. Value is the only member of this class and
    // is required.
    ClassBuilder<ArchiveFilter>(
        registry, "ArchiveFilter", kRootClass, "",
        "Enter file path patterns. You can use the wildcard characters '?' (any character) and '*' (any "
        "number of any character). Examples:<br>* (=any file),<br>*.* (=any file with a non-empty file name "
        "extension),<br>dir/???* (any file in subdirectory dir, name at least 3 characters long)")
        .Member("Value", kString, kRequired, &ArchiveFilter::GetValue, &ArchiveFilter::SetValue,
                "Filter Pattern");
}

// Registers the preferences record and its version-2 form, which the registry links by base name.
void RegisterPreferenceClasses(FWClassRegistry& registry) {
    using P = ArchivePreferences;
    // Window sizes and TipIndex reuse the class label "Preferences" as their own label and have no
    // help text. ConfirmSave and StartMinimized are the only required members here.
    ClassBuilder<P>(registry, "ArchivePreferences", kRootClass, "Preferences", "")
        .Member("BackupDirectory", kString, kOptional, &P::GetBackupDirectory, &P::SetBackupDirectory,
                "Archive Directory Prefix",
                "Set the path prefix used when creating a new backup archive. Use a file path pointing to a "
                "directory on your backup device.")
        .Member("ConfirmSave", kBoolean, kRequired, &P::GetConfirmSave, &P::SetConfirmSave, "Confirm Save",
                "Uncheck this option to automatically save changes.")
        .Member("LogFormHeight", kInteger, kOptional, &P::GetLogFormHeight, &P::SetLogFormHeight,
                "Preferences")
        .Member("LogFormWidth", kInteger, kOptional, &P::GetLogFormWidth, &P::SetLogFormWidth, "Preferences")
        .Member("MainFormHeight", kInteger, kOptional, &P::GetMainFormHeight, &P::SetMainFormHeight,
                "Preferences")
        .Member("MainFormWidth", kInteger, kOptional, &P::GetMainFormWidth, &P::SetMainFormWidth,
                "Preferences")
        .Member("RestoreDirectory", kString, kOptional, &P::GetRestoreDirectory, &P::SetRestoreDirectory,
                "Restore Directory")
        .Member(
            "StartMinimized", kBoolean, kRequired, &P::GetStartMinimized, &P::SetStartMinimized,
            "Start Minimized",
            "Velsum normally starts displaying its main window. If you want Velsum to start in the system "
            "tray, check this option.")
        .Member("TipIndex", kInteger, kOptional, &P::GetTipIndex, &P::SetTipIndex, "Preferences")
        .Member("TreeViewWidth", kInteger, kOptional, &P::GetTreeViewWidth, &P::SetTreeViewWidth,
                "Preferences");

    // The version-2 record registers only its own members, without labels or help texts.
    using V2 = ArchivePreferencesV2;
    // The member names match ArchiveProfile's, but every one is optional here, while several of
    // them, such as CheckForUpdates, Strict and Verify, are required in ArchiveProfile.
    // ProfileName exists only here, and SkipLocked and RuleGroups only in the profile.
    ClassBuilder<V2>(registry, "ArchivePreferencesV2", "ArchivePreferences", "", "")
        .Member("CheckForUpdates", kBoolean, kOptional, &V2::GetCheckForUpdates, &V2::SetCheckForUpdates)
        .Member("CheckForUpdatesProxy", kString, kOptional, &V2::GetCheckForUpdatesProxy,
                &V2::SetCheckForUpdatesProxy)
        .Member("CodePage", kUnsigned, kOptional, &V2::GetCodePage, &V2::SetCodePage)
        .Member("DetailedLogging", kBoolean, kOptional, &V2::GetDetailedLogging, &V2::SetDetailedLogging)
        .Member("MailRecipient", kString, kOptional, &V2::GetMailRecipient, &V2::SetMailRecipient)
        .Member("MailSender", kString, kOptional, &V2::GetMailSender, &V2::SetMailSender)
        .Member("MailServer", kString, kOptional, &V2::GetMailServer, &V2::SetMailServer)
        .Member("MaxLogFileDays", kInteger, kOptional, &V2::GetMaxLogFileDays, &V2::SetMaxLogFileDays)
        .Member("MaxLogFileSize", kInteger, kOptional, &V2::GetMaxLogFileSize, &V2::SetMaxLogFileSize)
        .Member("ProfileName", kString, kOptional, &V2::GetProfileName, &V2::SetProfileName)
        .Member("SMTPNotification", kSMTPNotification, kOptional, &V2::GetSMTPNotification,
                &V2::SetSMTPNotification)
        .Member("StatisticsTimeFrame", kInteger, kOptional, &V2::GetStatisticsTimeFrame,
                &V2::SetStatisticsTimeFrame)
        .Member("StatisticsTimeSkip", kInteger, kOptional, &V2::GetStatisticsTimeSkip,
                &V2::SetStatisticsTimeSkip)
        .Member("Strict", kBoolean, kOptional, &V2::GetStrict, &V2::SetStrict)
        .Member("Verify", kBoolean, kOptional, &V2::GetVerify, &V2::SetVerify);
}

// Registers the profile, the root of the list tree: the profile holds rule groups, each group
// holds rule proxies.
void RegisterProfileClass(FWClassRegistry& registry) {
    using P = ArchiveProfile;
    // Members without a field label of their own reuse the class label "Profile", as CodePage and
    // the two statistics members do.
    ClassBuilder<P>(registry, "ArchiveProfile", kRootClass, "Profile", "")
        .Member("CheckForUpdates", kBoolean, kRequired, &P::GetCheckForUpdates, &P::SetCheckForUpdates,
                "Check For Updates",
                "Enable this option to check for information about program updates over the Internet.")
        .Member("CheckForUpdatesProxy", kString, kOptional, &P::GetCheckForUpdatesProxy,
                &P::SetCheckForUpdatesProxy, "Use HTTP Proxy",
                "An HTTP proxy can be used to fetch update information. Leave this setting empty when not "
                "using a proxy.")
        .Member("CodePage", kUnsigned, kOptional, &P::GetCodePage, &P::SetCodePage, "Profile")
        .Member("DetailedLogging", kBoolean, kRequired, &P::GetDetailedLogging, &P::SetDetailedLogging,
                "Detailed Logging", "Check this option to increase the detail level of Velsum's log file.")
        .Member("MailRecipient", kString, kOptional, &P::GetMailRecipient, &P::SetMailRecipient,
                "Recipient Address")
        .Member("MailSender", kString, kOptional, &P::GetMailSender, &P::SetMailSender, "Sender Address")
        .Member("MailServer", kString, kOptional, &P::GetMailServer, &P::SetMailServer, "Mail Server")
        .Member("MaxLogFileDays", kInteger, kOptional, &P::GetMaxLogFileDays, &P::SetMaxLogFileDays,
                "Cycle Log File After [days]")
        .Member("MaxLogFileSize", kInteger, kOptional, &P::GetMaxLogFileSize, &P::SetMaxLogFileSize,
                "Max. Log File Size [kByte]")
        .Member("SMTPNotification", kSMTPNotification, kRequired, &P::GetSMTPNotification,
                &P::SetSMTPNotification, "Mail Notification",
                "Velsum can be configured to always send an email whenever a scheduled backup run has "
                "finished, or to send an email only when the backup run finished with errors. Choose the "
                "desired setting, and test your mail transport settings (sender, recipient, mail server) by "
                "clicking the test button.")
        .Member("SkipLocked", kBoolean, kRequired, &P::GetSkipLocked, &P::SetSkipLocked, "Skip Locked Files",
                "Check this option to skip, without an error, any file that another program has locked "
                "against reading (with an exclusive flock or fcntl lock) while the backup runs.")
        .Member("StatisticsTimeFrame", kInteger, kOptional, &P::GetStatisticsTimeFrame,
                &P::SetStatisticsTimeFrame, "Profile")
        .Member("StatisticsTimeSkip", kInteger, kOptional, &P::GetStatisticsTimeSkip,
                &P::SetStatisticsTimeSkip, "Profile")
        .Member(
            "Strict", kBoolean, kRequired, &P::GetStrict, &P::SetStrict, "Check Archive Timestamp",
            "If enabled, the archive time stamp is always checked if a newer version of a file is already "
            "archived. When enabling this option, make sure the clocks of this computer and of any computer "
            "that holds your source or archive directories (a file server or NAS) are set to the correct "
            "time, and that they are synchronized with an Internet time server.")
        .Member(
            "Verify", kBoolean, kRequired, &P::GetVerify, &P::SetVerify, "Verify Files",
            "To verify that every backup file is identical to its source file, check this option. This "
            "will increase system load during backup, and it may also generate an error message if a file "
            "is being modified while a backup is still running.")
        .List("RuleGroups", "ArchiveRuleGroup", kOptional, &P::GetRuleGroups, "Rule Groups");
}

// Registers the rule with its filter lists and its two file lists. IncludeFilters is the only
// required list among all the classes in this file; ExcludeFilters is optional.
void RegisterRuleClass(FWClassRegistry& registry) {
    using R = ArchiveRule;
    // SourceFiles and TargetFiles both hold ArchiveFile items under the same item class name, and
    // both use the class label "Rule".
    ClassBuilder<R>(registry, "ArchiveRule", kRootClass, "Rule", "")
        .Member("Enabled", kBoolean, kRequired, &R::GetEnabled, &R::SetEnabled, "Enabled",
                "Unchecking this field disables this directory from running at the scheduled times. Both "
                "'Run Once' and 'Run Task Once' always run a backup, ignoring this setting.")
        .Member("Name", kString, kRequired, &R::GetName, &R::SetName, "Name")
        .Member(
            "PurgeCount", kInteger, kOptional, &R::GetPurgeCount, &R::SetPurgeCount, "Versions To Keep",
            "This option makes sure that no more than the specified number of versions of a single file "
            "is kept at the same time in the archive. When the limit is exceeded, the oldest version of a "
            "file is purged.")
        .Member("PurgeDays", kInteger, kOptional, &R::GetPurgeDays, &R::SetPurgeDays, "Days To Keep",
                "This option purges any file from the archive that has been deleted or replaced by another "
                "version for longer than the number of days specified.")
        .Member("Recursive", kBoolean, kRequired, &R::GetRecursive, &R::SetRecursive,
                "Recurse Subdirectories", "Check to include files in subdirectories.")
        .Member("Smart", kBoolean, kRequired, &R::GetSmart, &R::SetSmart, "Smart Backup",
                "Check to thin out old versions at every run: of each file Velsum keeps one version per day "
                "for the first week, one per week for the first month, one per month for the first year and "
                "one per year after that. The current version is always kept.")
        .Member("SourceDirectory", kString, kRequired, &R::GetSourceDirectory, &R::SetSourceDirectory,
                "Source Directory", "Choose a source directory.")
        .Member("SourceTimeType", kFileTimeType, kRequired, &R::GetSourceTimeType, &R::SetSourceTimeType,
                "Source Time Stamp Type")
        .Member("Status", kRuleStatus, kRequired, &R::GetStatus, &R::SetStatus, "Status")
        .Member("TargetDirectory", kString, kRequired, &R::GetTargetDirectory, &R::SetTargetDirectory,
                "Archive Directory")
        .Member("TargetTimeType", kFileTimeType, kRequired, &R::GetTargetTimeType, &R::SetTargetTimeType,
                "Archive Time Stamp Type")
        .Member("TimeStamp", kDateTime, kOptional, &R::GetTimeStamp, &R::SetTimeStamp, "Rule")
        .Member("Zipped", kBoolean, kRequired, &R::GetZipped, &R::SetZipped, "Compress Files",
                "Check to enable compression.")
        .List("ExcludeFilters", "ArchiveFilter", kOptional, &R::GetExcludeFilters, "Exclude Filter Patterns")
        .List("IncludeFilters", "ArchiveFilter", kRequired, &R::GetIncludeFilters, "Include Filter Patterns")
        .List("SourceFiles", "ArchiveFile", kOptional, &R::GetSourceFiles, "Rule")
        .List("TargetFiles", "ArchiveFile", kOptional, &R::GetTargetFiles, "Rule");
}

// Registers the rule group and the rule proxy. Both carry a transient TempID that the registry
// describes but that is never written to a file.
void RegisterTaskClasses(FWClassRegistry& registry) {
    using G = ArchiveRuleGroup;
    // ScanMode, Enabled and ScanRetry are the group's only required members. The two scan members
    // without help text of their own use a short phrase as help.
    ClassBuilder<G>(registry, "ArchiveRuleGroup", kRootClass, "Rule Group", "")
        .Member("Enabled", kBoolean, kRequired, &G::GetEnabled, &G::SetEnabled, "Enabled",
                "Uncheck to disable this backup task.")
        .Member("IOLimit", kInteger, kOptional, &G::GetIOLimit, &G::SetIOLimit, "I/O Limit [MB/s]",
                "Enter a value here to limit network or disk I/O load during backup runs. While backups may "
                "take longer, more network bandwidth is available for other applications.")
        .Member("Name", kString, kOptional, &G::GetName, &G::SetName, "Name")
        .Member("ScanDays", kInteger, kOptional, &G::GetScanDays, &G::SetScanDays, "Scan Days")
        .Member("ScanInterval", kInteger, kOptional, &G::GetScanInterval, &G::SetScanInterval,
                "Scan Interval", "Scan interval (seconds)")
        .Member("ScanMode", kScanMode, kRequired, &G::GetScanMode, &G::SetScanMode, "Schedule",
                "Backup tasks run automatically whenever a certain time interval has elapsed, or at a "
                "configurable time-of-day. Choose 'on request' to disable automatic backups.")
        .Member("ScanRetry", kBoolean, kRequired, &G::GetScanRetry, &G::SetScanRetry, "Retry Missed Scans",
                "Enable this option for Velsum to run this task after power-up if your system was powered "
                "down at the scheduled time.")
        .Member("ScanTimeOfDay", kInteger, kOptional, &G::GetScanTimeOfDay, &G::SetScanTimeOfDay, "Scan Time",
                "Scan time-of-day")
        .TransientMember("TempID", kUnsigned, &G::GetTempID, &G::SetTempID, "Rule Group")
        .List("RuleProxies", "ArchiveRuleProxy", kOptional, &G::GetRuleProxies, "Rules");

    using E = ArchiveRuleProxy;
    // The proxy's members reuse the rule's member names and type names, all optional here. Because
    // TempID sits mid-chain, it is the fourth member, not the last.
    ClassBuilder<E>(registry, "ArchiveRuleProxy", kRootClass, "Rule Proxy", "")
        .Member("Name", kString, kOptional, &E::GetName, &E::SetName, "Name")
        .Member("Status", kRuleStatus, kOptional, &E::GetStatus, &E::SetStatus, "Status")
        .Member("TargetDirectory", kString, kOptional, &E::GetTargetDirectory, &E::SetTargetDirectory,
                "Archive Directory")
        .TransientMember("TempID", kUnsigned, &E::GetTempID, &E::SetTempID, "Rule Proxy")
        .Member("TimeStamp", kDateTime, kOptional, &E::GetTimeStamp, &E::SetTimeStamp, "Rule Proxy");
}

// Registers the file info record shown in the interface, with three optional members and no lists.
void RegisterFileInfoClass(FWClassRegistry& registry) {
    using I = GUIFileInfo;
    // The Size member's label gives its unit as KB, while its type is a plain integer.
    ClassBuilder<I>(registry, "GUIFileInfo", kRootClass, "File Info", "")
        .Member("Path", kString, kOptional, &I::GetPath, &I::SetPath, "Path")
        .Member("SumCount", kInteger, kOptional, &I::GetSumCount, &I::SetSumCount, "Count")
        .Member("SumSize", kInteger, kOptional, &I::GetSumSize, &I::SetSumSize, "Size (KB)");
}

}  // namespace

// Fills the registry in one pass: classes first, then enumerations, each followed by a sort.
void ArchiveRegisterClasses() {
    // The registry is fetched before the check, and the throw happens before anything is added, so
    // a second call leaves the registry as it was.
    FWClassRegistry& registry = FWClassRegistry::Instance();
    // The flag is read and set with no lock, so this call must finish before any other thread can
    // call it.
    if (registered) {
        // The same source name and line are given both as the error's own arguments and as its
        // FWLocation.
        throw FWEInternal(kRegistrationSource, kRegistrationLine,
                          FWLocation(kRegistrationSource, kRegistrationLine));
    }
    registered = true;

    // Registration order is name order, so the class list is sorted as it grows.
    RegisterFileClasses(registry);
    // The helpers are called in the name order of the classes they register, from ArchiveFile up
    // to GUIFileInfo.
    RegisterPreferenceClasses(registry);
    RegisterProfileClass(registry);
    RegisterRuleClass(registry);
    RegisterTaskClasses(registry);
    RegisterFileInfoClass(registry);
    // Sorting once all ten classes are in means the sort sees the complete class list.
    registry.Sort();

    // Enumerations are added after the classes. Members named them only by string, so none had to
    // exist yet.
    AddEnum(registry, kFileStatus, ArchiveFileStatusNames, {0, 1});
    AddEnum(registry, kRuleStatus, ArchiveRuleStatusNames, {0, 1, 2, 3, 4});
    AddEnum(registry, kSMTPNotification, ArchiveSMTPNotificationNames, {0, 1, 2});
    AddEnum(registry, kScanMode, ArchiveScanModeNames, {0, 1, 2});
    // Value 0 comes last, so its name is listed after those of 1, 2 and 3 while still being stored
    // under 0.
    AddEnum(registry, kFileTimeType, ArchiveFileTimeTypeNames, {1, 2, 3, 0});
    // Sorts again so that the five enumerations just added are included.
    registry.Sort();
}
