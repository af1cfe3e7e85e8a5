// The GUI program's controller: cursors over the preferences, the profile with its tasks and
// archive entries and the current archive's settings, the change flags the main window polls,
// saving with its "~" copies, and the editing operations on tasks and archives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FWDetailCursor.h"
#include "FWListCursor.h"
#include "FWNotification.h"
#include "FWThread.h"
#include "VelsumView.h"

class ArchiveProfile;
class ArchiveRule;
class ArchiveRuleGroup;
class ArchiveRuleProxy;

class VelsumData : public FWSubscriber {
public:
    // Makes the data folder and opens the cursors; a missing preferences or profile file gets a
    // fresh object written at once, a damaged one only after the user agreed (OpenConfigFile).
    // The view must outlive the controller.
    explicit VelsumData(VelsumView* view);
    VelsumData(const VelsumData&) = delete;
    VelsumData& operator=(const VelsumData&) = delete;
    ~VelsumData() override;

    // The one controller of the program, built on first use over the main window's view; when
    // building fails, the next call tries again.
    static VelsumData& Instance();
    // Ends the program's controller, so that the next Instance builds a new one over the files
    // of the environment then (tests that start from a fresh data folder).
    static void ResetInstance();

    void Notify(const FWNotification& notification, FWPublisher* publisher) override;

    // The guard before leaving or replacing the current archive; false means stop.
    bool AskSaveChanges(bool force);
    // Writes the archive's and the profile's pending edits; false when they stay pending.
    bool SaveChanges();
    void UndoChanges();
    void UpdateStatus();
    void OpenArchive();
    std::string GetProfileFileName() const;

    // Tasks and archives. A new task is named "Backup", or the first of "Backup 2", "Backup 3", ...
    // that no task has.
    bool NewTask();
    bool RemoveTask();
    bool NewArchive();
    bool RemoveArchive();
    // Asks for an archive's settings file or version-1 marker and inserts an entry for its
    // directory; the next OpenArchive loads or imports it.
    bool AddExistingArchive();
    bool AddExistingArchive(const std::string& path);
    bool DuplicateArchive();
    bool MoveArchiveDirectory();
    // After the current archive's name changed from oldName: an archive directory that is empty or
    // still the default for oldName becomes the default for the new name.
    void FollowArchiveName(const std::string& oldName);
    // After the source of an archive being created changed from oldSource: a name still as
    // proposed for oldSource (VelsumIsProposedArchiveName, also an empty one) becomes the name
    // proposed for the new source, and the archive directory follows it (FollowArchiveName). A
    // name the user gave, and the settings of an existing archive, stay.
    void FollowArchiveSource(const std::string& oldSource);
    // Quick Start's source beside the preferences' backup directory: never a folder that would
    // hold the archive or one an archive backs up (VelsumProposeFirstSourceDirectory).
    std::string DefaultSourceDirectory() const;
    // Before the settings of a new archive are accepted where they are entered: the source and
    // archive directories must not lie in each other, a missing source is made when the user
    // agrees, and the archive directory is checked and made (MoveArchiveDirectory).
    bool AcceptArchiveDirectories();
    // The setup wizard: Quick Start (after confirming, it replaces every task by one new task
    // with one new archive) or Preferences. OK saves the profile, the archive and the
    // preferences, and a ticked "Run First Backup Now" then posts Run Once; Cancel drops every
    // edit, so no file is written.
    void RunWizard(bool quickStart);

    // The archive the Restore wizard proposes: the selected one, or the first of the selected
    // task; null when there is none.
    const ArchiveRuleProxy* GetProposedRestoreArchive() const;
    // Runs the current archive, or the current task when no archive is selected; false when
    // there is none or the edits could not be saved.
    bool RunOnce();
    // Scans the archive (modes 0 and 1) or its source (2 and 3), the odd modes with the engine's
    // flag set, following the scan in the view's progress; false when the settings are invalid
    // or the scan was cancelled (its lists are then empty), or while a scan or a run is in
    // progress (nothing is scanned). A given prepare step runs after a scan that was not
    // cancelled, under the same progress: what a caller makes of the lists is then cancelled
    // with the scan (the step yields through ArchiveYieldCallback and stops at the flag).
    bool ScanRule(int mode, ArchiveRule& rule, const std::function<void()>& prepare = nullptr);
    // True while a run or a scan is in progress. The windows' events still run then (the
    // toolkit's yield), but nothing may scan, replace the rule or rebuild the tree before it ended.
    bool IsWorking() const { return m_working > 0; }
    // Points the engine at the preferences and the profile the cursors hold.
    void ShareSettingsWithEngine();

    // The schedule: the own scheduler thread while no service is installed, else the service.
    // A due task runs no sooner than this many seconds after the controller was built.
    static constexpr int64_t StartDelaySeconds = 30;
    bool StartSchedule();
    // onlyWhenInstalled: nothing happens without an installed service, and the window stays.
    bool StopSchedule(bool onlyWhenInstalled);
    // At close: stops the own thread and starts an installed, stopped service.
    void Shutdown();
    bool ConfirmClose();
    // The outcome of an operation in a box: an error box when something failed.
    void ShowReport(const std::string& text, bool failed);
    // Appends the lines to the program log, the first as an event line of its own.
    void WriteLogLines(const std::vector<std::string>& lines);
    // Writes the preferences when edited; false after a reported failure, the edit kept.
    bool SavePreferences();
    bool IsRunAsService() const;
    bool IsServiceOwner() const;
    // Installs the service program beside this one (with its autostart entry) or removes it.
    void SetRunAsService(bool on);

    bool m_statusChanged = true;
    // The last Run Once was cancelled: the status line says so, in place of "Ready.", once.
    bool m_runCancelled = false;
    bool m_archiveEntryChanged = true;
    bool m_firstRun = false;
    bool m_treeChanged = true;
    // Counts the changes of the current rule object and of its scanned lists: a view that lists
    // them keeps the count it listed, and so knows whether its rows still belong to them.
    uint64_t m_ruleListsVersion = 0;

    // Detail cursors come after their masters, so they are destroyed first.
    std::unique_ptr<FWListCursor> m_ruleCursor;
    std::unique_ptr<FWDetailCursor> m_excludeFiltersCursor;
    std::unique_ptr<FWDetailCursor> m_includeFiltersCursor;
    std::unique_ptr<FWListCursor> m_preferencesCursor;
    std::unique_ptr<FWListCursor> m_profileCursor;
    std::unique_ptr<FWDetailCursor> m_ruleGroupsCursor;
    std::unique_ptr<FWDetailCursor> m_ruleProxiesCursor;

    std::string m_serviceName;
    int64_t m_createdAt = 0;
    FWThread m_schedulerThread;

private:
    // After AskSaveChanges, inserts the object that make builds then.
    bool InsertAfterSave(FWObjectCursor& cursor, const std::function<std::unique_ptr<FWObject>()>& make);
    const ArchiveRuleGroup* CurrentTask() const;
    // Sets the current archive's directory when it is empty or the default for oldName in the
    // current task, which must exist.
    void MoveDefaultTargetDirectory(const std::string& oldName, const std::string& directory);
    // Drops the current object of cursor; when inserting is in the Insert state, the pending
    // edits instead.
    bool RemoveCurrent(const FWObjectCursor& inserting, FWObjectCursor& cursor);
    // Posts Velsum.cf or Velsum.ini; a failure is shown and the edit stays.
    bool PostConfigFile(FWObjectCursor& cursor);
    void RunScheduler();
    void OpenProgramLog();
    void StopSchedulerThread();
    // Raises unless this process may start and stop the installed service.
    void RequireServiceControl() const;
    void CopyToBackup(const std::string& path);
    void OpenFileCursor(FWListCursor& cursor, const std::string& version, const std::string& path);
    // Opens the cursor over Velsum.cf or Velsum.ini. A file that is there but cannot be read or
    // holds nothing is reported, naming it and where it is kept: OK first renames it to
    // "<file>.damaged" (or the first free "-2", "-3" ... of that name; when that fails, it raises
    // and nothing changes), then goes on without an object (and without a "~" copy of the
    // damaged file at the first save); Cancel raises FWEOperationAborted and writes nothing.
    void OpenConfigFile(FWListCursor& cursor, const std::string& path, const std::string& what,
                        bool& backupPending);
    void ShowError(const std::string& text);
    void ShowInvalidSettings(const FWNotificationList& messages);
    // The preferences' backup directory as an absolute path; empty when unset.
    std::string BackupRoot() const;
    const ArchiveProfile* CurrentProfile() const;
    // When an entry of the profile has the archive directory, says which ("<what> <directory>
    // is already ...") and gives true.
    bool RefuseArchiveDirectoryInUse(const std::string& directory, const std::string& what);
    // Asks whether to make the missing directory and makes it; false when refused or failed.
    bool MakeDirectoryIfAgreed(const std::string& directory);
    bool Ask(const std::string& text);

    VelsumView* view_;
    int m_working = 0;
    bool m_preferencesBackupPending = true;
    bool m_profileBackupPending = true;
    std::unique_ptr<ArchiveRule> m_pendingRule;
};
