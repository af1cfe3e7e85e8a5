/*
 * Keeps the program's data behind the window. A rule cursor covers one archive's rule file, with
 * detail cursors for its exclude and include filters. A preferences cursor and a profile cursor
 * cover the settings files, and detail cursors walk from the profile to its rule groups and on to
 * each group's rule proxies. The controller subscribes to every cursor and to its scheduler
 * thread; Notify turns cursor events into flags for the view, hands the current profile and
 * preferences to the engine's global pointers and makes "~" copies before saves. OpenArchive loads
 * the current proxy's rule into the rule cursor, and SaveChanges writes it back to the folder it
 * was read from and copies it into the proxy; commands first settle pending edits through
 * AskSaveChanges.
 */
#include "VelsumData.h"

#include "ArchiveGlobals.h"
#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWDynamicInfo.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "FWLogStream.h"
#include "FWParsedContext.h"
#include "FWServiceController.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "VelsumArchiveProposal.h"
#include "VelsumCommands.h"
#include "VelsumWindowView.h"

namespace {

// Format versions handed to the INI parser: the rule files are read with the first, the
// preferences and profile files with the second.
const char* const RuleFileVersion = "2.0";
const char* const ConfigFileVersion = "2.1";
// Appended to a file's path to name its backup copy; Notify makes that copy just before a save
// overwrites the file.
const char* const BackupSuffix = "~";
// Appended to a settings file's path to name where a damaged file is moved when the user starts
// over; FreeDamagedPath adds "-2", "-3" and so on when that name is taken.
const char* const DamagedSuffix = ".damaged";
// Names tried for a damaged file before the last one is given up on (its rename then fails).
constexpr int DamagedNames = 99;
const char* const ServiceDisplayName = "Velsum Service";
const char* const RunCancelledText = "The run was cancelled. Show Log tells what it archived.";
// The scheduler loop looks at the schedule once a pass and sleeps in slices between looks: 1000 /
// 100 gives ten sleeps a pass, so a cancel is noticed after at most one slice.
constexpr int64_t SchedulerPassMilliseconds = 1000;
constexpr int64_t SchedulerSliceMilliseconds = 100;

// Counts every FWCursorEvent whose value lies between CancelInsert and Open, both included, as a
// change of a cursor's data; Notify tests Navigate on its own before this check.
bool IsCursorChange(int code) {
    return code >= static_cast<int>(FWCursorEvent::CancelInsert) &&
           code <= static_cast<int>(FWCursorEvent::Open);
}

// Every list cursor here gets an FWParsedContext from OpenFileCursor, and the callers use this
// result without a null test, so they pass only cursors opened that way.
FWParsedContext* ParsedContext(const FWObjectCursor& cursor) {
    return dynamic_cast<FWParsedContext*>(cursor.GetContext());
}

// Points the rule cursor at the rule file in the archive folder the rule holds; one that could
// not be opened (a new archive's, not made yet) is reached by its path.
void SetRuleFile(const FWObjectCursor& cursor, const ArchiveRule& rule) {
    const ArchiveFolder folder = rule.GetArchiveFolder();
    // A negative descriptor means the folder is not held open, and the file is then named by its
    // path alone.
    if (folder.GetFd() >= 0) {
        ParsedContext(cursor)->SetFile(folder.GetFd(), rule.GetRuleFilePath(), false);
    } else {
        ParsedContext(cursor)->SetFile(rule.GetRuleFilePath(), false);
    }
}

// Marks the controller as working for the scope.
class WorkScope {
public:
    // Raises the counter on construction and lowers it in the destructor, so the count is restored
    // even when the work in between throws; RunOnce and ScanRule hold one over m_working for the
    // whole run or scan.
    explicit WorkScope(int& depth) : depth_(depth) { ++depth_; }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
    ~WorkScope() { --depth_; }

private:
    int& depth_;
};

// Where a damaged settings file is kept: "<path>.damaged", else the first free of
// "<path>.damaged-2" onwards.
std::string FreeDamagedPath(const std::string& path) {
    const std::string base = path + DamagedSuffix;
    std::string candidate = base;
    FWNotification ignored;
    for (int number = 2; number <= DamagedNames &&
                         (FWFileExists(ignored, candidate) || FWFileDirectoryExists(ignored, candidate));
         ++number) {
        candidate = base + "-" + std::to_string(number);
    }
    return candidate;
}

// The data folder in which the controller keeps its files; made with its ancestors.
void MakeDataDirectory() {
    FWNotification status;
    if (!ArchiveProfile::MakeDataDirectory(status)) {
        FW_RAISE(status);
    }
}

}  // namespace

VelsumData::VelsumData(VelsumView* view) : view_(view) {
    // Start time of the controller; RunScheduler runs no scheduled group until the start delay has
    // passed since it.
    m_createdAt = ArchiveClock();
    // The same name is used for the installed service and for the service program looked for
    // beside the running module.
    m_serviceName = FWRuntimeInfo().GetValue("ProductName") + "Service";
    m_schedulerThread.Subscribe(this);

    m_ruleCursor = std::make_unique<FWListCursor>();
    m_ruleCursor->SetClass(ArchiveRule::ClassInfo);
    // Both filter cursors follow the rule cursor's current rule through its ExcludeFilters and
    // IncludeFilters members.
    m_excludeFiltersCursor = std::make_unique<FWDetailCursor>(
        m_ruleCursor.get(), ArchiveRule::ClassInfo->FindMemberObject("ExcludeFilters"));
    m_includeFiltersCursor = std::make_unique<FWDetailCursor>(
        m_ruleCursor.get(), ArchiveRule::ClassInfo->FindMemberObject("IncludeFilters"));
    m_excludeFiltersCursor->AcceptInvalid = true;
    m_includeFiltersCursor->AcceptInvalid = true;
    m_ruleCursor->Subscribe(this);
    m_excludeFiltersCursor->Subscribe(this);
    m_includeFiltersCursor->Subscribe(this);

    m_preferencesCursor = std::make_unique<FWListCursor>();
    m_preferencesCursor->SetClass(ArchivePreferences::ClassInfo);
    m_preferencesCursor->Subscribe(this);
    m_profileCursor = std::make_unique<FWListCursor>();
    m_profileCursor->SetClass(ArchiveProfile::ClassInfo);
    // The groups cursor lists the current profile's RuleGroups and the proxies cursor the current
    // group's RuleProxies, so moving in one level changes what the level below shows.
    m_ruleGroupsCursor = std::make_unique<FWDetailCursor>(
        m_profileCursor.get(), ArchiveProfile::ClassInfo->FindMemberObject("RuleGroups"));
    m_ruleProxiesCursor = std::make_unique<FWDetailCursor>(
        m_ruleGroupsCursor.get(), ArchiveRuleGroup::ClassInfo->FindMemberObject("RuleProxies"));
    m_profileCursor->Subscribe(this);
    m_ruleGroupsCursor->Subscribe(this);
    m_ruleProxiesCursor->Subscribe(this);

    MakeDataDirectory();

    // Opened over no file, so the rule cursor starts with no rule; OpenArchive later points it at
    // the current archive's rule file.
    OpenFileCursor(*m_ruleCursor, RuleFileVersion, std::string());
    m_ruleCursor->InsertOnEdit = false;

    // May throw FWEOperationAborted when the user declines to start over; the constructor then
    // fails and Instance keeps no instance.
    OpenConfigFile(*m_preferencesCursor, ArchiveProfile::GetPreferencesPath(), "preferences",
                   m_preferencesBackupPending);
    // A missing file, or one started over, leaves no object: a default one is inserted and posted
    // so the cursor has a current object from here on.
    if (!m_preferencesCursor->HasCurrentObject()) {
        m_preferencesCursor->Insert(std::make_unique<ArchivePreferences>());
        m_preferencesCursor->Post();
    }
    OpenConfigFile(*m_profileCursor, ArchiveProfile::GetProfilePath(), "profile", m_profileBackupPending);
    if (!m_profileCursor->HasCurrentObject()) {
        m_profileCursor->Insert(std::make_unique<ArchiveProfile>());
        m_profileCursor->Post();
    }
    const bool hasTasks = !m_profileCursor->GetCurrentObject<ArchiveProfile>()->GetRuleGroups().empty();
    m_firstRun = !hasTasks;
    m_statusChanged = hasTasks;
}

namespace {

// A function-local static, so Instance and ResetInstance share one pointer; it is made on first
// use and destroyed at program exit if still set.
std::unique_ptr<VelsumData>& InstanceSlot() {
    static std::unique_ptr<VelsumData> instance;
    return instance;
}

}  // namespace

// Builds the controller on the first call, or on the first call after ResetInstance. When Instance
// is the first caller, the view is made before the slot, so at exit the controller, which points
// to the view, is destroyed before it.
VelsumData& VelsumData::Instance() {
    static VelsumWindowView view;
    std::unique_ptr<VelsumData>& instance = InstanceSlot();
    if (!instance) {
        instance = std::make_unique<VelsumData>(&view);
    }
    return *instance;
}

// Destroys the controller; the next Instance call builds a new one and reads its files again.
void VelsumData::ResetInstance() {
    InstanceSlot().reset();
}

VelsumData::~VelsumData() {
    // The thread reads the profile: it ends before the cursors go.
    ArchiveCancelFlag = true;
    StopSchedulerThread();
    UnsubscribeAll();
    // The engine's pointers must not outlive the objects the cursors hold.
    if (m_profileCursor->HasCurrentObject() && ArchiveCurrentProfile == m_profileCursor->GetCurrentObject()) {
        ArchiveCurrentProfile = nullptr;
    }
    if (m_preferencesCursor->HasCurrentObject() &&
        ArchiveCurrentPreferences == m_preferencesCursor->GetCurrentObject()) {
        ArchiveCurrentPreferences = nullptr;
    }
    // Detail cursors go before the cursors they follow: proxies, then groups, then the profile,
    // and the filters before the rule cursor.
    m_ruleProxiesCursor.reset();
    m_ruleGroupsCursor.reset();
    m_profileCursor.reset();
    m_preferencesCursor.reset();
    m_includeFiltersCursor.reset();
    m_excludeFiltersCursor.reset();
    m_ruleCursor.reset();
}

// Gives the cursor a new parsed context with an INI parser of the given version and the given
// file, then opens it; an empty path opens the cursor with nothing to read. The context is set
// before Open, so after a failed Open the cursor still has it, and OpenConfigFile uses it to
// reopen the cursor.
void VelsumData::OpenFileCursor(FWListCursor& cursor, const std::string& version, const std::string& path) {
    auto context = std::make_unique<FWParsedContext>(std::make_unique<FWIniParser>(version));
    context->SetFile(path, false);
    cursor.SetContext(std::move(context));
    cursor.Open();
}

// Opens a settings file and, when it cannot be used, asks whether to start over with defaults. A
// read that throws, or an existing file that yields no object, gives the problem text; a missing
// file is no problem, and the caller inserts defaults. Starting over moves the damaged file aside
// with a no-replace rename and clears backupPending; Cancel throws FWEOperationAborted with Info
// severity.
void VelsumData::OpenConfigFile(FWListCursor& cursor, const std::string& path, const std::string& what,
                                bool& backupPending) {
    std::string problem;
    try {
        OpenFileCursor(cursor, ConfigFileVersion, path);
        FWNotification ignored;
        if (!cursor.HasCurrentObject() && FWFileExists(ignored, path)) {
            problem = ArchiveNotifyNoSettings(path).GetText();
        }
    } catch (const FWException& error) {
        problem = FWTextNamingFile(path, ArchiveSettingsProblemText(error.GetText()));
    }
    if (problem.empty()) {
        return;
    }
    // Nothing is written before the user decided, and the "~" copy never gets the damaged file.
    // The damaged file is kept under a name that no save takes (the next session's first save
    // replaces the "~" copy), and the question says where.
    FWNotification ignored;
    const bool present = FWFileExists(ignored, path) || FWFileDirectoryExists(ignored, path);
    const std::string kept = present ? FreeDamagedPath(path) : std::string();
    const std::string copy = path + BackupSuffix;
    // Example: for an existing file P with a copy P~ the text in brackets reads "P is kept as
    // P.damaged, its copy P~ as it is"; for a missing file it reads "P is made anew".
    std::string keeping = present ? path + " is kept as " + kept : path + " is made anew";
    if (FWFileExists(ignored, copy)) {
        keeping += ", its copy " + copy + " as it is";
    }
    const std::string question = "The " + what + " cannot be used:\n" + problem +
                                 "\n\nPress 'OK' to start over with the default " + what + " (" + keeping +
                                 "), or 'Cancel' to exit and change no file.";
    // With no view nobody can agree, so that case aborts the same way as Cancel.
    if (view_ == nullptr || view_->ShowMessage(question, VelsumBox::OkCancelWarning) != VelsumAnswer::Ok) {
        throw FWEOperationAborted(
            __FILE__, __LINE__,
            FWNotification(problem, FWCodeOperationAborted, FWNotificationSeverity::Info));
    }
    FWNotification status;
    // A missing file has nothing to move aside.
    if (present && !FWFileRenameNoReplace(status, path, kept)) {
        // Nothing was replaced: the start ends with the reason.
        FW_RAISE(FWNotification("The " + what + " was not started over: " + path + " could not be kept as " +
                                    kept + " (" + status.GetText() + ").",
                                status.GetCode(), status.GetSeverity()));
    }
    backupPending = false;
    if (cursor.GetState() == FWCursorState::Closed) {
        // Opened over no file, so that nothing is read; the saves go to the file again.
        FWParsedContext* context = ParsedContext(cursor);
        context->SetFile(std::string(), false);
        cursor.Open();
        context->SetFile(path, false);
    }
}

// Handles the scheduler thread's Execute event by running the schedule loop, and cursor events by
// setting view flags, sharing settings with the engine and making backup copies. Example: Navigate
// on the groups cursor sets no flag, Navigate on the proxies cursor sets only
// m_archiveEntryChanged, and a data change on the proxies cursor sets both m_treeChanged and
// m_archiveEntryChanged.
void VelsumData::Notify(const FWNotification& notification, FWPublisher* publisher) {
    if (publisher == &m_schedulerThread) {
        if (notification.GetCode() == static_cast<int>(FWThreadEvent::Execute)) {
            // Loops until ArchiveCancelFlag is set or an exception ends it, so this call returns
            // only then.
            RunScheduler();
        }
        return;
    }
    // Without a window no cursor event is handled: the flags, the engine's pointers and the backup
    // copies below are all skipped.
    if (view_ == nullptr || !view_->HasWindow()) {
        return;
    }
    const int code = notification.GetCode();
    const bool treeCursor = publisher == m_profileCursor.get() || publisher == m_ruleGroupsCursor.get() ||
                            publisher == m_ruleProxiesCursor.get();
    const bool entriesCursor = publisher == m_ruleProxiesCursor.get();
    if (code == static_cast<int>(FWCursorEvent::Navigate)) {
        if (entriesCursor) {
            m_archiveEntryChanged = true;
        }
    } else if (IsCursorChange(code)) {
        if (treeCursor) {
            m_treeChanged = true;
        }
        if (entriesCursor) {
            m_archiveEntryChanged = true;
        }
    }
    // The engine's pointers are taken again after each data change of these two cursors, so they
    // follow the object the cursor now holds.
    if (IsCursorChange(code) &&
        (publisher == m_preferencesCursor.get() || publisher == m_profileCursor.get())) {
        ShareSettingsWithEngine();
    }
    if (code == static_cast<int>(FWCursorEvent::BeforePostInsert) ||
        code == static_cast<int>(FWCursorEvent::BeforePostUpdate)) {
        // A settings file is copied only while its pending flag is set, and the flag is cleared
        // here, so later saves in the session make no copy; the rule file is copied before every
        // save.
        if (publisher == m_profileCursor.get() && m_profileBackupPending) {
            m_profileBackupPending = false;
            CopyToBackup(GetProfileFileName());
        } else if (publisher == m_preferencesCursor.get() && m_preferencesBackupPending) {
            m_preferencesBackupPending = false;
            CopyToBackup(ParsedContext(*m_preferencesCursor)->GetFileName());
        } else if (publisher == m_ruleCursor.get() && m_ruleCursor->HasCurrentObject()) {
            // In the archive folder the rule is saved in, never by its path.
            const ArchiveFolder folder = m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetArchiveFolder();
            const std::string path = ParsedContext(*m_ruleCursor)->GetFileName();
            FWNotification ignored;
            // No copy when the folder is not held open or the rule cursor names no file yet.
            if (folder.GetFd() >= 0 && !path.empty()) {
                FWFileCopyAt(ignored, folder.GetFd(), path, path + BackupSuffix);
            }
        }
    }
}

// Points the engine's global preferences and profile at the cursors' current objects, or at null
// when a cursor has none; the destructor clears them again before those objects go.
void VelsumData::ShareSettingsWithEngine() {
    ArchiveCurrentPreferences = m_preferencesCursor->HasCurrentObject()
                                    ? m_preferencesCursor->GetCurrentObject<ArchivePreferences>()
                                    : nullptr;
    ArchiveCurrentProfile =
        m_profileCursor->HasCurrentObject() ? m_profileCursor->GetCurrentObject<ArchiveProfile>() : nullptr;
}

// Copies an existing file to its "~" name; an empty path or a missing file is skipped, and a
// failed copy is ignored.
void VelsumData::CopyToBackup(const std::string& path) {
    FWNotification ignored;
    if (!path.empty() && FWFileExists(ignored, path)) {
        FWFileCopy(ignored, path, path + BackupSuffix);
    }
}

// The archive proposed for a restore: the current proxy, else the first proxy of the current
// group, else null when there is no group or the group has no proxies.
const ArchiveRuleProxy* VelsumData::GetProposedRestoreArchive() const {
    if (m_ruleProxiesCursor->HasCurrentObject()) {
        return m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
    }
    if (!m_ruleGroupsCursor->HasCurrentObject()) {
        return nullptr;
    }
    const ArchiveRuleGroup::RuleProxyList& entries =
        m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->GetRuleProxies();
    return entries.empty() ? nullptr : entries.front().get();
}

std::string VelsumData::GetProfileFileName() const {
    return ParsedContext(*m_profileCursor)->GetFileName();
}

void VelsumData::ShowError(const std::string& text) {
    if (view_ != nullptr) {
        view_->ShowMessage(text, VelsumBox::Error);
    }
}

// False without a view, so a question nobody can answer counts as a refusal.
bool VelsumData::Ask(const std::string& text) {
    return view_ != nullptr && view_->ShowMessage(text, VelsumBox::OkCancel) == VelsumAnswer::Ok;
}

// Asks only when the preferences' ConfirmSave is on (a null value counts as off), the call is not
// forced, the rule has unsaved changes and there is a view; in every other case it saves at once.
// Yes saves, No drops the rule and profile edits and returns true, and Cancel returns false,
// telling the caller not to go on.
bool VelsumData::AskSaveChanges(bool force) {
    const ArchivePreferences* preferences = m_preferencesCursor->HasCurrentObject()
                                                ? m_preferencesCursor->GetCurrentObject<ArchivePreferences>()
                                                : nullptr;
    const bool ask = !force && preferences != nullptr && preferences->GetConfirmSave().ValueOr(false);
    m_ruleCursor->Validate();
    if (!m_ruleCursor->IsModified() || !ask || view_ == nullptr) {
        return SaveChanges();
    }
    switch (view_->ShowMessage("Save archive settings before you continue?", VelsumBox::YesNoCancel)) {
        case VelsumAnswer::Yes:
            return SaveChanges();
        case VelsumAnswer::No:
            UndoChanges();
            return true;
        default:
            return false;
    }
}

// Writes the rule being edited, then the profile. The rule must be valid and MoveArchiveDirectory
// must accept its directory; the rule is then posted into its folder, its scanned file lists are
// dropped and the current proxy is updated from it. The result is false when any step refuses or
// the profile post fails.
bool VelsumData::SaveChanges() {
    if (m_ruleCursor->IsEditing()) {
        if (!m_ruleCursor->IsValid()) {
            ShowError("Unable to save changes. The following errors were detected:\n" +
                      FWJoinNotificationTexts(m_ruleCursor->GetMessages(), ", "));
            return false;
        }
        if (!MoveArchiveDirectory()) {
            return false;
        }
    }
    // Tested again: MoveArchiveDirectory cancels the rule edit when the user takes over backup
    // data already in a new archive's directory, and then only the proxy's new directory is saved.
    if (m_ruleCursor->IsEditing()) {
        auto* rule = m_ruleCursor->GetCurrentObject<ArchiveRule>();
        // Saved in the folder the settings were read in; one the settings name anew is opened
        // (and, as root, checked) once here.
        if (rule->GetArchiveFolder().GetPath() != FWFileAddSeparator(rule->GetTargetDirectory())) {
            try {
                rule->HoldArchiveFolder();
            } catch (const FWException& refusal) {
                ShowError(refusal.GetText());
                return false;
            }
        }
        SetRuleFile(*m_ruleCursor, *rule);
        // The saved rule keeps no scanned file lists, and the counter is raised to mark the lists
        // as replaced.
        rule->ClearSourceFiles();
        rule->ClearTargetFiles();
        ++m_ruleListsVersion;
        m_ruleCursor->Post();
        m_ruleProxiesCursor->BeginEdit();
        // The change of the proxy is bracketed by the same events an edit publishes, so the tree
        // and Notify see the proxy as changed.
        m_ruleProxiesCursor->PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentObject));
        m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->UpdateFromRule(*rule);
        m_ruleProxiesCursor->PublishCode(static_cast<int>(FWCursorEvent::SetCurrentObject));
    }
    // The profile holds the proxies, so its pending edits are posted last; a profile that is not
    // being edited needs no save.
    return !m_profileCursor->IsEditing() || PostConfigFile(*m_profileCursor);
}

// Posts the cursor's edits to its file; an exception becomes an error box and false.
bool VelsumData::PostConfigFile(FWObjectCursor& cursor) {
    try {
        cursor.Post();
    } catch (const FWException& e) {
        // The edits stay pending, and the caller does not go on as if they were written.
        ShowError("Unable to save config file.\n(" + e.GetText() + ")");
        return false;
    }
    return true;
}

// Cancels the rule's and the profile's pending edits; the preferences are left as they are, and
// RunWizard cancels them itself.
void VelsumData::UndoChanges() {
    if (m_ruleCursor->IsEditing()) {
        m_ruleCursor->Cancel();
        ++m_ruleListsVersion;
    }
    if (m_profileCursor->IsEditing()) {
        m_profileCursor->Cancel();
    }
}

// Refreshes the profile's rule proxies and saves the profile. It does nothing while the rule is
// being edited, since the SaveChanges at the end would also post that edit. The status bar shows
// the cancelled-run text once after a cancelled run, and Ready otherwise.
void VelsumData::UpdateStatus() {
    if (m_ruleCursor->IsEditing()) {
        return;
    }
    if (view_ != nullptr) {
        view_->SetBusy(true);
        view_->SetStatusText("Updating...");
    }
    m_profileCursor->BeginEdit();
    m_profileCursor->PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentObject));
    m_profileCursor->GetCurrentObject<ArchiveProfile>()->RefreshRuleProxies();
    m_profileCursor->PublishCode(static_cast<int>(FWCursorEvent::SetCurrentObject));
    if (view_ != nullptr) {
        view_->SetStatusText(m_runCancelled ? RunCancelledText : "Ready.");
    }
    m_runCancelled = false;
    // A refresh that changed nothing rewrites no file (and makes no "~" copy of it).
    if (!m_profileCursor->IsModified()) {
        m_profileCursor->Cancel();
    }
    SaveChanges();
    if (view_ != nullptr) {
        view_->SetBusy(false);
    }
}

// Loads the current proxy's archive into the rule cursor, which is not a detail of the proxies
// cursor and so is reloaded here whenever the proxy changes. The proxy's rule is built with its
// folder held, and the rule file there is opened. A file that is read is brought in line with the
// proxy; a missing file gives a new rule when the proxy has no directory, a version 1 import when
// the directory holds one, and an error box otherwise.
void VelsumData::OpenArchive() {
    ++m_ruleListsVersion;
    if (m_ruleCursor->GetState() != FWCursorState::Closed) {
        m_ruleCursor->Close();
    }
    FWParsedContext* context = ParsedContext(*m_ruleCursor);
    if (!m_ruleProxiesCursor->HasCurrentObject()) {
        // Without a proxy the context forgets the previous archive's file, so no later save goes
        // into it.
        context->SetFile(std::string(), false);
        return;
    }
    auto* entry = m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
    ArchiveRule loaded;
    loaded.LoadFromProxy(*entry);
    // The settings are read, scanned below and saved in the folder opened here once; as root, one
    // that another account controls is refused before anything is read (or saved over).
    context->SetFile(std::string(), false);
    loaded.HoldArchiveFolder();
    SetRuleFile(*m_ruleCursor, loaded);
    // Busy until the archive is open, also when a damaged rule file raises.
    struct Busy {
        VelsumView* view;
        explicit Busy(VelsumView* busyView) : view(busyView) {
            if (view != nullptr) {
                view->SetBusy(true);
            }
        }
        ~Busy() {
            if (view != nullptr) {
                view->SetBusy(false);
            }
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
    } busy(view_);
    try {
        m_ruleCursor->Open();
    } catch (const FWException& error) {
        ArchiveRaiseSettingsProblem(context->GetFileName(), error);
    }
    // Empty when the proxy has no archive yet; DuplicateArchive clears it, so a copy lands in the
    // new-rule branch below.
    const std::string directory = entry->GetTargetDirectory();
    FWNotification ignored;
    if (!m_ruleCursor->HasCurrentObject() && FWFileExists(ignored, context->GetFileName())) {
        // A rule file with nothing in it is damaged, not missing: no new archive in its place.
        FW_RAISE(ArchiveNotifyNoSettings(context->GetFileName()));
    }
    if (!m_ruleCursor->HasCurrentObject()) {
        std::string message;
        if (directory.empty()) {
            m_ruleCursor->Insert(std::make_unique<ArchiveRule>());
            m_ruleCursor->PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentObject));
            // The rule DuplicateArchive left takes the new slot and is moved out, so it is used
            // once; otherwise a rule is proposed from the profile, the task and the backup root.
            if (m_pendingRule) {
                m_ruleCursor->SetCurrentObject(std::move(m_pendingRule));
            } else {
                VelsumProposeNewArchive(*m_ruleCursor->GetCurrentObject<ArchiveRule>(), CurrentProfile(),
                                        CurrentTask(), BackupRoot());
            }
            m_ruleCursor->PublishCode(static_cast<int>(FWCursorEvent::SetCurrentObject));
            // The tree labels the new entry at once, not only when it is saved.
            if (std::string(entry->GetName()).empty()) {
                entry->SetName(std::string(m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetName()));
                m_treeChanged = true;
            }
        } else if (loaded.ImportVersion1Archive()) {
            m_ruleCursor->Insert(loaded.Clone());
            message = "Opened a version 1.x archive.\nThe archive settings are incomplete.";
        }
        // Still no rule: the directory was named but held neither a rule file nor a version 1
        // archive. Example: a proxy whose directory is on a storage device that is offline gets
        // this message.
        if (!m_ruleCursor->HasCurrentObject()) {
            message = "Unable to access archive directory (" + directory +
                      ").\nPlease check if the storage device is online.";
        }
        if (!message.empty()) {
            ShowError(message);
        }
    } else {
        // A rule read from its file means no duplicate can be waiting, which FW_CHECK holds.
        FW_CHECK(!m_pendingRule);
        auto* rule = m_ruleCursor->GetCurrentObject<ArchiveRule>();
        if (directory != std::string(rule->GetTargetDirectory())) {
            // The directory was moved by hand: the rule follows the entry without counting as
            // modified.
            m_ruleCursor->Edit();
            m_ruleCursor->PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentMember));
            // The old copy gets the directory as well, so the old and the current rule agree in
            // it.
            if (auto* old = dynamic_cast<ArchiveRule*>(m_ruleCursor->GetOldObject())) {
                old->SetTargetDirectory(directory);
            }
            rule->SetTargetDirectory(directory);
            m_ruleCursor->PublishCode(static_cast<int>(FWCursorEvent::SetCurrentMember));
        }
        // The proxy is rewritten only when a copy updated from the rule differs, so opening an
        // unchanged archive leaves the profile unedited.
        ArchiveRuleProxy copy(*entry);
        copy.UpdateFromRule(*rule);
        if (!copy.IsEqual(entry)) {
            m_ruleProxiesCursor->BeginEdit();
            // BeginEdit may change which object is current, so the proxy is fetched again before
            // it is updated.
            entry = m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
            m_ruleProxiesCursor->PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentObject));
            entry->UpdateFromRule(*rule);
            m_ruleProxiesCursor->PublishCode(static_cast<int>(FWCursorEvent::SetCurrentObject));
        }
    }
    // The window's scans, purges and saves of this archive stay in that folder.
    if (m_ruleCursor->HasCurrentObject()) {
        m_ruleCursor->GetCurrentObject<ArchiveRule>()->HoldArchiveFolder(loaded.GetArchiveFolder());
    }
}

// Empty when there are no preferences or no backup directory in them; otherwise the directory made
// absolute.
std::string VelsumData::BackupRoot() const {
    const std::string root = ArchiveCurrentPreferences != nullptr
                                 ? std::string(ArchiveCurrentPreferences->GetBackupDirectory())
                                 : std::string();
    return root.empty() ? root : FWFileGetAbsolutePath(root);
}

const ArchiveProfile* VelsumData::CurrentProfile() const {
    return m_profileCursor->HasCurrentObject() ? m_profileCursor->GetCurrentObject<ArchiveProfile>()
                                               : nullptr;
}

const ArchiveRuleGroup* VelsumData::CurrentTask() const {
    return m_ruleGroupsCursor->HasCurrentObject() ? m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()
                                                  : nullptr;
}

// Called with the rule's previous name: moves the target directory to the default for the current
// name when it still follows the old default.
void VelsumData::FollowArchiveName(const std::string& oldName) {
    if (CurrentTask() != nullptr && m_ruleCursor->HasCurrentObject()) {
        MoveDefaultTargetDirectory(
            oldName, m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetDefaultTargetDirectory(CurrentTask()));
    }
}

// Sets the rule's target to directory when the current target is empty or equals the default the
// old name gave. Example: with old name A, whose default is DA, a target DA becomes directory, a
// target the user chose elsewhere stays, and a target already equal to directory starts no edit.
void VelsumData::MoveDefaultTargetDirectory(const std::string& oldName, const std::string& directory) {
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    FWMember* target = m_ruleCursor->GetClass()->FindMember("TargetDirectory");
    ArchiveRule old;
    old.SetName(oldName);
    const std::string oldDefault = old.GetDefaultTargetDirectory(CurrentTask());
    const std::string oldTarget = m_ruleCursor->GetCurrentMember(target, neutral);
    // A directory the user chose stays; one that still follows the default moves with the name.
    if (directory != oldTarget && (oldTarget.empty() || FWFilePathsEqual(oldTarget, oldDefault))) {
        m_ruleCursor->BeginEdit();
        m_ruleCursor->SetCurrentMember(directory, target, neutral);
    }
}

// Keeps a rule being inserted in line with its source, but only while its name is still the one
// proposed from the old source. Example: with source S1 and the name proposed from S1, a change to
// S2 gives the name proposed from S2 and the default target for that name; a name the user typed
// stays, and so does the target.
void VelsumData::FollowArchiveSource(const std::string& oldSource) {
    if (m_ruleCursor->GetState() != FWCursorState::Insert || CurrentTask() == nullptr) {
        return;
    }
    const auto* rule = m_ruleCursor->GetCurrentObject<ArchiveRule>();
    const std::string oldName = rule->GetName();
    if (!VelsumIsProposedArchiveName(oldName, oldSource)) {
        return;
    }
    const std::string source = rule->GetSourceDirectory();
    const auto* entry = m_ruleProxiesCursor->HasCurrentObject()
                            ? m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()
                            : nullptr;
    // Without a source the fields are as an empty proposal leaves them.
    const std::string name = source.empty()
                                 ? std::string()
                                 : VelsumProposeArchiveName(source, CurrentProfile(), CurrentTask(), entry);
    if (name != oldName) {
        m_ruleCursor->SetCurrentMember(name, m_ruleCursor->GetClass()->FindMember("Name"),
                                       FWStringConverter::Neutral());
    }
    if (source.empty()) {
        MoveDefaultTargetDirectory(oldName, std::string());
    } else {
        FollowArchiveName(oldName);
    }
}

std::string VelsumData::DefaultSourceDirectory() const {
    return VelsumProposeFirstSourceDirectory(CurrentProfile(), BackupRoot());
}

// Shows an error and returns true when an entry of the profile already has this directory; holder
// is that entry's name, and without a profile nothing is refused.
bool VelsumData::RefuseArchiveDirectoryInUse(const std::string& directory, const std::string& what) {
    const ArchiveProfile* profile = CurrentProfile();
    const std::string holder = profile != nullptr ? VelsumEntryOfArchiveDirectory(*profile, directory) : "";
    if (holder.empty()) {
        return false;
    }
    ShowError(what + " " + directory + " is already in the profile as " + holder +
              ".\nOne archive directory can belong to one archive only.");
    return true;
}

// The object is made only after the save succeeded, so Cancel creates nothing.
bool VelsumData::InsertAfterSave(FWObjectCursor& cursor,
                                 const std::function<std::unique_ptr<FWObject>()>& make) {
    if (!AskSaveChanges(false)) {
        return false;
    }
    cursor.Insert(make());
    return true;
}

// RemoveTask passes the groups cursor twice; RemoveArchive tests the rule cursor for a new archive
// and deletes from the proxies cursor. In all other cases pending edits are saved first, and a
// refused save removes nothing.
bool VelsumData::RemoveCurrent(const FWObjectCursor& inserting, FWObjectCursor& cursor) {
    // Still being inserted: dropping the edits drops the object, without a save.
    if (inserting.GetState() == FWCursorState::Insert) {
        UndoChanges();
        return true;
    }
    if (!AskSaveChanges(false)) {
        return false;
    }
    if (cursor.HasCurrentObject()) {
        cursor.Delete();
    }
    return true;
}

// The new group's name is proposed from the profile and the group's default name.
bool VelsumData::NewTask() {
    return InsertAfterSave(*m_ruleGroupsCursor, [this]() -> std::unique_ptr<FWObject> {
        auto task = std::make_unique<ArchiveRuleGroup>();
        task->SetName(VelsumProposeTaskName(CurrentProfile(), task->GetName()));
        return task;
    });
}

bool VelsumData::RemoveTask() {
    return RemoveCurrent(*m_ruleGroupsCursor, *m_ruleGroupsCursor);
}

bool VelsumData::NewArchive() {
    return InsertAfterSave(*m_ruleProxiesCursor, [] { return std::make_unique<ArchiveRuleProxy>(); });
}

bool VelsumData::RemoveArchive() {
    return RemoveCurrent(*m_ruleCursor, *m_ruleProxiesCursor);
}

// Lets the user pick a rule file, or a version 1 marker, starting in the preferences' backup
// directory; the filter string pairs each label with a pattern, separated by "|". Without a view,
// or when the save or the chooser is cancelled, it returns false.
bool VelsumData::AddExistingArchive() {
    if (!AskSaveChanges(false) || view_ == nullptr) {
        return false;
    }
    const std::string product = FWRuntimeInfo().GetValue("ProductName");
    const std::string wildcard =
        product + " Archive|*.rule|" + product + " Version 1 Archive|" + ArchiveVersion1MarkerPattern;
    const std::string directory = ArchiveCurrentPreferences != nullptr
                                      ? std::string(ArchiveCurrentPreferences->GetBackupDirectory())
                                      : "";
    std::string path;
    if (!view_->ChooseFile("Add Existing Archive", directory, product + ".rule", wildcard, path)) {
        return false;
    }
    return AddExistingArchive(path);
}

// Adds a proxy whose target is the folder of the chosen file, so OpenArchive finds the rule file
// there. A folder an entry already uses is refused before the save.
bool VelsumData::AddExistingArchive(const std::string& path) {
    if (RefuseArchiveDirectoryInUse(FWFileGetDirectoryPart(path), "The archive in")) {
        return false;
    }
    // The lambda holds path by reference; InsertAfterSave calls it before returning, while path
    // still lives.
    return InsertAfterSave(*m_ruleProxiesCursor, [&path]() -> std::unique_ptr<FWObject> {
        auto entry = std::make_unique<ArchiveRuleProxy>();
        entry->SetTargetDirectory(FWFileGetDirectoryPart(path));
        return entry;
    });
}

// Needs a current proxy and rule. A clone of the rule waits in m_pendingRule with " (copy)" added
// to its name and its target directory, and with its status, time types and time stamp reset. A
// new proxy with an empty target is inserted, so the next OpenArchive takes the pending rule as
// the new archive. Example: a rule named Docs gives a copy named "Docs (copy)".
bool VelsumData::DuplicateArchive() {
    if (!m_ruleProxiesCursor->HasCurrentObject() || !m_ruleCursor->HasCurrentObject() ||
        !AskSaveChanges(false)) {
        return false;
    }
    std::unique_ptr<FWObject> clone = m_ruleCursor->GetCurrentObject<ArchiveRule>()->Clone();
    m_pendingRule.reset(dynamic_cast<ArchiveRule*>(clone.release()));
    FW_CHECK(m_pendingRule);
    const std::string copySuffix = " (copy)";
    m_pendingRule->SetName(std::string(m_pendingRule->GetName()) + copySuffix);
    m_pendingRule->SetSourceTimeType(FWFileTimeType::Auto);
    m_pendingRule->SetStatus(ArchiveRuleStatus::Unknown);
    m_pendingRule->SetTargetDirectory(
        FWFileAddSeparator(FWFileRemoveSeparator(m_pendingRule->GetTargetDirectory()) + copySuffix));
    m_pendingRule->SetTargetTimeType(FWFileTimeType::Auto);
    FWDateTime noTime;
    noTime.SetNull();
    m_pendingRule->SetTimeStamp(noTime);
    auto entry = std::make_unique<ArchiveRuleProxy>();
    entry->UpdateFromRule(*m_pendingRule);
    entry->SetTargetDirectory(std::string());
    m_ruleProxiesCursor->Insert(std::move(entry));
    return true;
}

// Checks the new target directory of the rule being saved and, when it changed, moves the old one.
// The default backup directory is refused, and so is a directory another entry uses. A new archive
// over backup data offers to take that data over; a changed directory holding data is refused, as
// is a run archive going to another volume or to an existing directory. On the same volume the
// directory is renamed after asking; any other target passes if it exists or the user has it made.
bool VelsumData::MoveArchiveDirectory() {
    auto* rule = m_ruleCursor->GetCurrentObject<ArchiveRule>();
    const auto* oldRule = dynamic_cast<const ArchiveRule*>(m_ruleCursor->GetOldObject());
    const std::string oldDirectory = m_ruleCursor->GetState() == FWCursorState::Insert || oldRule == nullptr
                                         ? std::string()
                                         : std::string(oldRule->GetTargetDirectory());
    const std::string newDirectory = rule->GetTargetDirectory();
    FWNotification status;
    const bool isNew = oldDirectory.empty();
    const bool newExists = FWFileDirectoryExists(status, newDirectory);
    const bool samePath = !isNew && FWFilePathsEqual(oldDirectory, newDirectory);
    const bool otherVolume = !isNew && !samePath && !FWFileOnSameVolume(oldDirectory, newDirectory);
    const bool hasRun =
        !rule->GetStatus().IsNull() && rule->GetStatus().GetValue() != ArchiveRuleStatus::Unknown;

    // Compared with the backup directory of a default-constructed ArchivePreferences, not with the
    // current preferences.
    if (newDirectory == ArchivePreferences().GetBackupDirectory()) {
        ShowError("Please choose an archive directory on the backup volume");
        return false;
    }
    if (!samePath && RefuseArchiveDirectoryInUse(newDirectory, "The archive directory")) {
        return false;
    }
    ArchiveRule target;
    target.SetTargetDirectory(newDirectory);
    const bool holdsData = target.ContainsBackupData();
    // Taking over the data cancels the rule edit and only sets the proxy's directory; true lets
    // SaveChanges go on to save the profile.
    if (isNew && holdsData) {
        if (!Ask(ArchiveNotifyImportBackupData(newDirectory).GetText())) {
            return false;
        }
        m_ruleCursor->Cancel();
        m_ruleProxiesCursor->BeginEdit();
        m_ruleProxiesCursor->SetCurrentMember(newDirectory,
                                              ArchiveRuleProxy::ClassInfo->FindMember("TargetDirectory"),
                                              FWStringConverter::Local());
        return true;
    }
    if (!isNew && !samePath) {
        if (holdsData) {
            ShowError(ArchiveNotifyContainsBackupData(newDirectory).GetText());
            return false;
        }
        // Example: an archive that has run, going from D1 to a D2 on another volume or to a D2
        // that exists, is refused; one that never ran may go to another volume, where D2 is only
        // made and nothing is moved.
        if (hasRun && (otherVolume || newExists)) {
            ShowError(
                "Archives cannot be moved across different volumes, or to an existing directory.\n"
                "Tip: If you are sure, you can copy all files in an archive manually to the new location,\n"
                "and then use 'Add Existing...' to add the newly copied archive.");
            return false;
        }
        if (!otherVolume) {
            if (!Ask("Archive directory was changed:\nold: " + oldDirectory + "\nnew: " + newDirectory +
                     "\nRename the directory and move all files within to the new location?")) {
                return false;
            }
            // The rename never replaces an existing directory, so the parent is made first.
            FWNotification failure;
            if (!FWFileMakeDirectory(failure, FWFileGetDirectoryPart(FWFileRemoveSeparator(newDirectory)),
                                     true) ||
                !FWFileRenameNoReplace(failure, oldDirectory, newDirectory)) {
                ShowError(failure.GetText());
                return false;
            }
            return true;
        }
    } else if (!isNew) {
        return true;
    }
    return newExists || MakeDirectoryIfAgreed(newDirectory);
}

// Asks before making the directory; a refusal, or a failure shown in an error box, gives false.
bool VelsumData::MakeDirectoryIfAgreed(const std::string& directory) {
    if (!Ask(directory + " does not exist. Create?")) {
        return false;
    }
    FWNotification failure;
    if (!FWFileMakeDirectory(failure, directory, true)) {
        ShowError(failure.GetText());
        return false;
    }
    return true;
}

// Validates the rule, makes its source directory if the user agrees, then applies the checks of
// MoveArchiveDirectory; any refusal gives false.
bool VelsumData::AcceptArchiveDirectories() {
    auto* rule = m_ruleCursor->GetCurrentObject<ArchiveRule>();
    FWNotificationList messages;
    rule->Validate(messages);
    if (!messages.empty()) {
        ShowInvalidSettings(messages);
        return false;
    }
    const std::string source = rule->GetSourceDirectory();
    FWNotification status;
    if (!FWFileDirectoryExists(status, source) && !MakeDirectoryIfAgreed(source)) {
        return false;
    }
    return MoveArchiveDirectory();
}

void VelsumData::ShowInvalidSettings(const FWNotificationList& messages) {
    ShowError("Archive settings are invalid. The following errors were detected:\n" +
              FWJoinNotificationTexts(messages, ", "));
}

// Quick Start clears the profile's groups after a warning, inserts a new group with one new proxy
// and opens it, so the wizard fills a new archive. An unfinished or failed wizard drops all edits;
// a finished one saves the profile and the preferences, and a finished Quick Start that asked for
// it posts Run Once.
void VelsumData::RunWizard(bool quickStart) {
    if (!AskSaveChanges(false)) {
        return;
    }
    if (quickStart) {
        auto* profile = m_profileCursor->GetCurrentObject<ArchiveProfile>();
        if (!profile->GetRuleGroups().empty()) {
            if (view_ == nullptr ||
                view_->ShowMessage(
                    "Running the Quick Start Wizard will remove all backup tasks and settings,\n"
                    "but will not delete any backup archive directories already created.\n\n"
                    "Are you sure you want to proceed?",
                    VelsumBox::OkCancelWarning) != VelsumAnswer::Ok) {
                return;
            }
            m_profileCursor->BeginEdit();
            m_profileCursor->PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentObject));
            m_profileCursor->GetCurrentObject<ArchiveProfile>()->GetRuleGroups().clear();
            m_profileCursor->PublishCode(static_cast<int>(FWCursorEvent::SetCurrentObject));
        }
        // The proxy goes into the group just inserted, as the proxies cursor follows the groups
        // cursor.
        m_ruleGroupsCursor->Insert(std::make_unique<ArchiveRuleGroup>());
        m_ruleProxiesCursor->Insert(std::make_unique<ArchiveRuleProxy>());
        // The wizard edits the new archive's settings in the rule cursor.
        OpenArchive();
    }
    const auto dropEdits = [this] {
        UndoChanges();
        if (m_preferencesCursor->IsEditing()) {
            m_preferencesCursor->Cancel();
        }
    };
    bool runFirstBackup = false;
    bool finished = false;
    try {
        // Without a view the wizard counts as not finished.
        finished = view_ != nullptr && view_->ShowWizard(*this, quickStart, runFirstBackup);
    } catch (...) {
        // A wizard that could not be built leaves no half-made task behind.
        dropEdits();
        throw;
    }
    if (!finished) {
        dropEdits();
        return;
    }
    // The preferences are saved also when the profile could not be: they do not depend on it.
    const bool profileSaved = SaveChanges();
    const bool preferencesSaved = SavePreferences();
    if (profileSaved && preferencesSaved && quickStart && runFirstBackup) {
        // view_ is used without a test because finished is true only when there was a view.
        view_->PostCommand(VelsumCommandRunOnce);
    }
}

void VelsumData::OpenProgramLog() {
    // Opens the log file named after the product in the data directory; the callers here close it
    // again when done.
    FWGlobalLog.Open(ArchiveProfile::GetDataDirectory() + FWRuntimeInfo().GetValue("ProductName") + ".log",
                     false);
    FWGlobalLog.m_tailLimit = 0;
}

void VelsumData::ShowReport(const std::string& text, bool failed) {
    if (view_ != nullptr) {
        view_->ShowMessage(text, failed ? VelsumBox::Error : VelsumBox::Information);
    }
}

// Writes lines to the program log, the first with the log line prefix and the rest as they are;
// for no lines the log is not even opened.
void VelsumData::WriteLogLines(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    OpenProgramLog();
    FWGlobalLog.WriteText(ArchiveLogLine(" " + lines.front()));
    for (size_t i = 1; i < lines.size(); ++i) {
        FWGlobalLog.WriteText(lines[i]);
    }
    FWGlobalLog.Close();
}

// Runs the current archive once, or all archives of the current group when no archive is selected.
// Pending edits are saved and a running scheduler thread is stopped first, so only one run uses
// the engine. The run happens inside an edit of the cursor, with its events published around it;
// RunEnd records a cancel for UpdateStatus and ends the progress however the run ends.
bool VelsumData::RunOnce() {
    // One run at a time: a Run Once that reaches here while a run or a scan still ends (its box
    // waits for it) would start a second run inside the first.
    if (IsWorking()) {
        return false;
    }
    const bool archive = m_ruleProxiesCursor->HasCurrentObject();
    if ((!archive && !m_ruleGroupsCursor->HasCurrentObject()) || !AskSaveChanges(false)) {
        return false;
    }
    // Reached in tray mode: the engine serves one run at a time.
    if (m_schedulerThread.IsRunning() && !StopSchedule(false)) {
        return false;
    }
    OpenProgramLog();
    if (ArchiveCurrentProfile != nullptr) {
        ArchiveApplyLogSettings(*ArchiveCurrentProfile);
    }
    ArchiveCancelFlag = false;
    // Declared before RunEnd, so it is destroyed after it: the controller still counts as working
    // while EndRun runs.
    const WorkScope working(m_working);
    FWSubscriber* progress = view_ != nullptr ? view_->BeginRun() : nullptr;
    FWObjectCursor* cursor = archive ? static_cast<FWObjectCursor*>(m_ruleProxiesCursor.get())
                                     : static_cast<FWObjectCursor*>(m_ruleGroupsCursor.get());
    // The progress comes down and the log closes however the run ends.
    struct RunEnd {
        VelsumData& data;
        ~RunEnd() {
            data.m_runCancelled = ArchiveCancelFlag;
            if (data.view_ != nullptr) {
                data.view_->EndRun();
            }
            FWGlobalLog.Close();
            data.m_statusChanged = true;
        }
    } end{*this};
    cursor->BeginEdit();
    cursor->PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentObject));
    if (archive) {
        auto* entry = m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
        FWGlobalLog.WriteText(
            ArchiveLogLine(FWFormatLine(" run rule once: %s", std::string(entry->GetName()))));
        entry->RunRule(progress);
    } else {
        auto* task = m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>();
        FWGlobalLog.WriteText(
            ArchiveLogLine(FWFormatLine(" run group once: %s", std::string(task->GetName()))));
        task->RunAllRules(progress);
    }
    cursor->PublishCode(static_cast<int>(FWCursorEvent::SetCurrentObject));
    return true;
}

// Scans rule in the archive for modes 0 and 1, with the flag set for 1, and in the source for any
// other mode, with the flag set only for 3. Exceptions are published to the rule, so the progress
// shows them, and the scan still counts as done. A cancel clears the rule's file lists and gives
// false; prepare runs only when there was no cancel.
bool VelsumData::ScanRule(int mode, ArchiveRule& rule, const std::function<void()>& prepare) {
    // One scan or run at a time: the one in progress owns the rule and the progress.
    if (IsWorking()) {
        return false;
    }
    FWNotificationList messages;
    rule.Validate(messages);
    if (!messages.empty()) {
        ShowInvalidSettings(messages);
        return false;
    }
    ArchiveCancelFlag = false;
    const WorkScope working(m_working);
    ++m_ruleListsVersion;
    FWSubscriber* progress = view_ != nullptr ? view_->BeginRun() : nullptr;
    if (progress != nullptr) {
        rule.Subscribe(progress);
    }
    try {
        switch (mode) {
            case 0:
            case 1:
                rule.ScanArchive(mode == 1);
                break;
            default:
                rule.ScanSource(mode == 3);
                break;
        }
    } catch (const FWException& e) {
        rule.Publish(e.GetNotification());
    }
    // What a scan that failed part way found is shown as well.
    if (prepare && !ArchiveCancelFlag) {
        prepare();
    }
    if (progress != nullptr) {
        rule.Unsubscribe(progress);
    }
    if (view_ != nullptr) {
        view_->EndRun();
    }
    if (!ArchiveCancelFlag) {
        return true;
    }
    rule.ClearSourceFiles();
    rule.ClearTargetFiles();
    return false;
}

// The scheduler thread's loop. The profile pointer is read once at the start and the due proxies
// are refreshed; then every pass sleeps in slices and runs the scheduled groups once the start
// delay since construction has passed. It ends when ArchiveCancelFlag is set or an exception is
// logged, and then closes the log.
void VelsumData::RunScheduler() {
    OpenProgramLog();
    FWGlobalLog.WriteText(ArchiveLogLine(" starting"));
    try {
        ArchiveProfile* profile = ArchiveCurrentProfile;
        if (profile != nullptr) {
            ArchiveApplyLogSettings(*profile);
        }
        FWGlobalLog.WriteText(ArchiveStatusCheckStartedLine);
        if (profile != nullptr) {
            profile->RefreshDueRuleProxies();
        }
        FWGlobalLog.WriteText(ArchiveStatusCheckDoneLine);
        while (!ArchiveCancelFlag) {
            // A stop is seen within a slice, not only after the whole pass.
            for (int64_t slept = 0; slept < SchedulerPassMilliseconds && !ArchiveCancelFlag;
                 slept += SchedulerSliceMilliseconds) {
                FWSleep(SchedulerSliceMilliseconds);
            }
            if (!ArchiveCancelFlag && profile != nullptr &&
                ArchiveClock() > m_createdAt + StartDelaySeconds) {
                profile->RunScheduledGroups(nullptr);
            }
        }
    } catch (const FWException& e) {
        FWGlobalLog.WriteText(e.GetText());
    }
    FWGlobalLog.WriteText(ArchiveLogLine(" stopping"));
    FWGlobalLog.Close();
}

// Waits for a running or finished thread and resets it, so Run can start it again. Callers set
// ArchiveCancelFlag first, since RunScheduler loops until it is set and Wait may not return
// otherwise.
void VelsumData::StopSchedulerThread() {
    if (m_schedulerThread.IsRunning() || m_schedulerThread.IsFinished()) {
        m_schedulerThread.Wait();
        m_schedulerThread.Reset();
    }
}

// Throws unless the user is an administrator and is the account the service runs as.
void VelsumData::RequireServiceControl() const {
    if (!FWIsAdministrator()) {
        throw FWERequireAdministrator(__FILE__, __LINE__);
    }
    if (!IsServiceOwner()) {
        throw FWENotServiceOwner(__FILE__, __LINE__, FWServiceGetAccount(m_serviceName));
    }
}

bool VelsumData::IsRunAsService() const {
    return FWServiceExists(m_serviceName);
}

bool VelsumData::IsServiceOwner() const {
    return FWIsSameAccount(FWGetCurrentUser(), FWServiceGetAccount(m_serviceName));
}

// With no installed service the schedule runs in the controller's own thread; a stopped service is
// started, and a running one needs nothing. Tray mode follows the result, and an error shows in a
// box and gives false.
bool VelsumData::StartSchedule() {
    if (!AskSaveChanges(false)) {
        return false;
    }
    bool success = true;
    try {
        if (!FWServiceExists(m_serviceName)) {
            ArchiveYieldCallback = nullptr;
            ArchiveCancelFlag = false;
            if (!m_schedulerThread.IsRunning()) {
                // A thread that finished is waited for and reset before it runs again.
                StopSchedulerThread();
                m_schedulerThread.Run();
            }
        } else if (!FWServiceIsRunning(m_serviceName)) {
            RequireServiceControl();
            FWServiceStart(m_serviceName);
        }
    } catch (const FWException& e) {
        ShowError(e.GetText());
        success = false;
    }
    if (view_ != nullptr) {
        view_->SetTrayMode(success);
    }
    return success;
}

// With onlyWhenInstalled and no installed service nothing is stopped. Otherwise the thread is
// cancelled and waited for, and a running installed service is stopped; tray mode is left only
// when onlyWhenInstalled is false. A service error shows in a box and gives false.
bool VelsumData::StopSchedule(bool onlyWhenInstalled) {
    if (onlyWhenInstalled && !FWServiceExists(m_serviceName)) {
        return true;
    }
    if (!onlyWhenInstalled && view_ != nullptr) {
        view_->SetTrayMode(false);
    }
    if (view_ != nullptr) {
        view_->Yield();
    }
    ArchiveCancelFlag = true;
    StopSchedulerThread();
    // The runs of the schedule changed the entries' status: the tree shows it now that no
    // thread touches them.
    m_treeChanged = true;
    try {
        if (FWServiceExists(m_serviceName) && FWServiceIsRunning(m_serviceName)) {
            RequireServiceControl();
            FWServiceStop(m_serviceName);
        }
    } catch (const FWException& e) {
        ShowError(e.GetText());
        return false;
    }
    return true;
}

// Before exit: stops the in-process schedule and starts an installed service that is stopped, so
// the schedule goes on without the window. Errors are shown, not returned.
void VelsumData::Shutdown() {
    if (view_ != nullptr) {
        view_->Yield();
    }
    ArchiveCancelFlag = true;
    StopSchedulerThread();
    try {
        if (FWServiceExists(m_serviceName) && !FWServiceIsRunning(m_serviceName)) {
            RequireServiceControl();
            FWServiceStart(m_serviceName);
        }
    } catch (const FWException& e) {
        ShowError(e.GetText());
    }
}

// Closes without asking when a service is installed, the profile has no groups or the schedule
// thread is running; otherwise the user confirms.
bool VelsumData::ConfirmClose() {
    if (FWServiceExists(m_serviceName) ||
        m_profileCursor->GetCurrentObject<ArchiveProfile>()->GetRuleGroups().empty() ||
        m_schedulerThread.IsRunning()) {
        return true;
    }
    return Ask(
        "Close Velsum?\n\nIf 'Run As Service' is not enabled, no backups will be made once you close the "
        "application.\nChoose 'Command' -> 'Start Schedule' to minimize Velsum to the system tray.");
}

// Nothing pending counts as success; pending preferences must be valid, as FW_CHECK demands,
// before they are posted.
bool VelsumData::SavePreferences() {
    if (!m_preferencesCursor->IsEditing()) {
        return true;
    }
    FW_CHECK(m_preferencesCursor->IsValid());
    return PostConfigFile(*m_preferencesCursor);
}

// Installs or removes the service to match on, and does nothing when it already matches. It needs
// administrator rights and the service program, named like the service, in the folder of the
// running module; the service is installed to run as the current user.
void VelsumData::SetRunAsService(bool on) {
    if (on == IsRunAsService()) {
        return;
    }
    if (!FWIsAdministrator()) {
        ShowError("Operation aborted.\nAdministrator privileges required.");
        return;
    }
    try {
        if (on) {
            const std::string program = FWFileGetDirectoryPart(FWFileGetModulePath()) + m_serviceName;
            FWNotification status;
            if (!FWFileExists(status, program)) {
                ShowError("The service program " + m_serviceName + " was not found beside " +
                          FWRuntimeInfo().GetValue("ProductName") + " (" + program +
                          ").\nBuilding Velsum (cmake --build) puts it there, and so does installing it "
                          "(cmake --install).");
                return;
            }
            // The service manager runs the service as the installing user: no password.
            FWServiceInstall(m_serviceName, ServiceDisplayName, program, FWGetCurrentUser(), std::string());
            if (view_ != nullptr) {
                view_->ShowMessage("Service enabled.", VelsumBox::Information);
            }
        } else {
            FWServiceUninstall(m_serviceName);
            if (view_ != nullptr) {
                view_->ShowMessage("Service disabled.", VelsumBox::Information);
            }
        }
    } catch (const FWException& e) {
        ShowError(e.GetText());
    }
}
