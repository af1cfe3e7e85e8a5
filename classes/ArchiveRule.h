// One archive: a source directory whose files are copied, filtered and versioned into an archive
// directory, with its settings (the content of the archive's Velsum.rule) and its filter lists.
// It publishes the progress, errors and questions of its runs to its subscribers.
#pragma once

#include <memory>

#include "ArchiveEnums.h"
#include "ArchiveFile.h"
#include "ArchiveFilter.h"
#include "ArchiveObjectList.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWDirectory.h"
#include "FWNotification.h"
#include "FWObject.h"

class ArchiveRule : public FWObject, public FWPublisher {
public:
    using FilterList = ArchiveObjectList<ArchiveFilter>;
    using FileList = ArchiveObjectList<ArchiveFile>;

    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // Null settings and empty lists, then SetDefaults.
    ArchiveRule();
    // Subscribes the source's subscribers to the copy, then CopyMembers.
    ArchiveRule(const ArchiveRule& other);
    ArchiveRule& operator=(const ArchiveRule&) = delete;
    // Deletes the objects of the four lists; the publisher unsubscribes everyone.
    ~ArchiveRule() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    // Deletes the objects of the four lists.
    void Clear() override;
    FWClass* GetClass() const override;
    // Also gives both directories their trailing separator, so that every later step and every
    // caller sees the normalised paths.
    void Validate(FWNotificationList& messages) const override;

    // Enabled, Recursive and Smart true, Status Unknown, both time types Auto, Zipped false, and
    // one include filter "*" appended. The other settings stay as they are.
    void SetDefaults();
    // The thirteen settings with their null flags and clones of the four lists; subscribers stay.
    void CopyMembers(const ArchiveRule& other);

    FWBoolean GetEnabled() const { return enabled_; }
    void SetEnabled(const FWBoolean& value) { enabled_ = value; }
    FWString GetName() const { return name_; }
    void SetName(const FWString& value) { name_ = value; }
    // Versions kept per file; null keeps any number.
    FWInteger GetPurgeCount() const { return purgeCount_; }
    void SetPurgeCount(const FWInteger& value) { purgeCount_ = value; }
    // Days a superseded version is kept; null keeps it for ever.
    FWInteger GetPurgeDays() const { return purgeDays_; }
    void SetPurgeDays(const FWInteger& value) { purgeDays_ = value; }
    FWBoolean GetRecursive() const { return recursive_; }
    void SetRecursive(const FWBoolean& value) { recursive_ = value; }
    FWBoolean GetSmart() const { return smart_; }
    void SetSmart(const FWBoolean& value) { smart_ = value; }
    FWString GetSourceDirectory() const { return sourceDirectory_; }
    void SetSourceDirectory(const FWString& value) { sourceDirectory_ = value; }
    FWVariable<FWFileTimeType> GetSourceTimeType() const { return sourceTimeType_; }
    void SetSourceTimeType(const FWVariable<FWFileTimeType>& value) { sourceTimeType_ = value; }
    FWVariable<ArchiveRuleStatus> GetStatus() const { return status_; }
    void SetStatus(const FWVariable<ArchiveRuleStatus>& value) { status_ = value; }
    FWString GetTargetDirectory() const { return targetDirectory_; }
    void SetTargetDirectory(const FWString& value) { targetDirectory_ = value; }
    FWVariable<FWFileTimeType> GetTargetTimeType() const { return targetTimeType_; }
    void SetTargetTimeType(const FWVariable<FWFileTimeType>& value) { targetTimeType_ = value; }
    // Start of the last run.
    FWDateTime GetTimeStamp() const { return timeStamp_; }
    void SetTimeStamp(const FWDateTime& value) { timeStamp_ = value; }
    FWBoolean GetZipped() const { return zipped_; }
    void SetZipped(const FWBoolean& value) { zipped_ = value; }

    FilterList& GetExcludeFilters() { return excludeFilters_; }
    const FilterList& GetExcludeFilters() const { return excludeFilters_; }
    FilterList& GetIncludeFilters() { return includeFilters_; }
    const FilterList& GetIncludeFilters() const { return includeFilters_; }
    // The results of the last source and archive scans, ordered by path.
    FileList& GetSourceFiles() { return sourceFiles_; }
    const FileList& GetSourceFiles() const { return sourceFiles_; }
    FileList& GetTargetFiles() { return targetFiles_; }
    const FileList& GetTargetFiles() const { return targetFiles_; }

private:
    FWBoolean enabled_;
    FWString name_;
    FWInteger purgeCount_;
    FWInteger purgeDays_;
    FWBoolean recursive_;
    FWBoolean smart_;
    // Validate adds the trailing separator in place, also on a const rule.
    mutable FWString sourceDirectory_;
    FWVariable<FWFileTimeType> sourceTimeType_;
    FWVariable<ArchiveRuleStatus> status_;
    mutable FWString targetDirectory_;
    FWVariable<FWFileTimeType> targetTimeType_;
    FWDateTime timeStamp_;
    FWBoolean zipped_;

    FilterList excludeFilters_;
    FilterList includeFilters_;
    FileList sourceFiles_;
    FileList targetFiles_;
};
