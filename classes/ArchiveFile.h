// One file of an archive with the versions stored of it, oldest first.
#pragma once

#include <memory>

#include "ArchiveEnums.h"
#include "ArchiveFileVersion.h"
#include "ArchiveObjectList.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWObject.h"

class ArchiveFile : public FWObject {
public:
    using FileVersionList = ArchiveObjectList<ArchiveFileVersion>;

    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // An empty path, a null status and no versions.
    ArchiveFile() = default;
    // Clones the versions.
    ArchiveFile(const ArchiveFile& other);
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    // Deletes the version objects, never their files.
    ~ArchiveFile() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    // Deletes the versions; Path and Status stay.
    void Clear() override;
    FWClass* GetClass() const override;
    void Validate(FWNotificationList& messages) const override;

    // Relative to the source directory and to the archive directory, without a leading separator.
    FWString GetPath() const { return path_; }
    void SetPath(const FWString& value) { path_ = value; }
    // Set for a scanned source file by the backup pass.
    FWVariable<ArchiveFileStatus> GetStatus() const { return status_; }
    void SetStatus(const FWVariable<ArchiveFileStatus>& value) { status_ = value; }

    // Sorted by TimeStamp, oldest first.
    FileVersionList& GetFileVersions() { return fileVersions_; }
    const FileVersionList& GetFileVersions() const { return fileVersions_; }

private:
    FWString path_;
    FWVariable<ArchiveFileStatus> status_;
    FileVersionList fileVersions_;
};
