// The GUI program's own settings, the one object of Velsum.ini, and the version-2 preferences
// record that only the upgrade reads.
#pragma once

#include <memory>
#include <string>

#include "ArchiveEnums.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWObject.h"

class ArchivePreferences : public FWObject {
public:
    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // BackupDirectory is the proposal of the drives mounted now.
    ArchivePreferences();
    ArchivePreferences(const ArchivePreferences& other) = default;
    ArchivePreferences& operator=(const ArchivePreferences&) = delete;
    ~ArchivePreferences() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    // Any ArchivePreferences, an ArchivePreferencesV2 included: copies the members of this class.
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    FWClass* GetClass() const override;
    void Validate(FWNotificationList& messages) const override;

    // The proposed archive root: the first removable or network drive, else a writable disk,
    // else the home folder.
    static std::string GetDefaultBackupDirectory();

    FWString GetBackupDirectory() const { return backupDirectory_; }
    void SetBackupDirectory(const FWString& value) { backupDirectory_ = value; }
    FWBoolean GetConfirmSave() const { return confirmSave_; }
    void SetConfirmSave(const FWBoolean& value) { confirmSave_ = value; }
    FWInteger GetLogFormHeight() const { return logFormHeight_; }
    void SetLogFormHeight(const FWInteger& value) { logFormHeight_ = value; }
    FWInteger GetLogFormWidth() const { return logFormWidth_; }
    void SetLogFormWidth(const FWInteger& value) { logFormWidth_ = value; }
    FWInteger GetMainFormHeight() const { return mainFormHeight_; }
    void SetMainFormHeight(const FWInteger& value) { mainFormHeight_ = value; }
    FWInteger GetMainFormWidth() const { return mainFormWidth_; }
    void SetMainFormWidth(const FWInteger& value) { mainFormWidth_ = value; }
    FWString GetRestoreDirectory() const { return restoreDirectory_; }
    void SetRestoreDirectory(const FWString& value) { restoreDirectory_ = value; }
    FWBoolean GetStartMinimized() const { return startMinimized_; }
    void SetStartMinimized(const FWBoolean& value) { startMinimized_ = value; }
    FWInteger GetTipIndex() const { return tipIndex_; }
    void SetTipIndex(const FWInteger& value) { tipIndex_ = value; }
    FWInteger GetTreeViewWidth() const { return treeViewWidth_; }
    void SetTreeViewWidth(const FWInteger& value) { treeViewWidth_ = value; }

protected:
    // The members of this class only: the derived class's Assign and IsEqual build on them.
    void CopyPreferences(const ArchivePreferences& other);
    bool PreferencesEqual(const ArchivePreferences& other) const;

private:
    FWString backupDirectory_;
    FWBoolean confirmSave_ = true;
    FWInteger logFormHeight_;
    FWInteger logFormWidth_;
    FWInteger mainFormHeight_ = 496;
    FWInteger mainFormWidth_ = 576;
    FWString restoreDirectory_;
    FWBoolean startMinimized_ = false;
    FWInteger tipIndex_ = 0;
    FWInteger treeViewWidth_ = 160;
};
