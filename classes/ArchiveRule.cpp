#include "ArchiveRule.h"

#include "ArchiveGlobals.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStringConverter.h"

FWClass* ArchiveRule::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchiveRule";
const char* const kDefaultIncludePattern = "*";

const ArchiveRule& RuleOf(const FWObject* object) {
    const ArchiveRule* rule = dynamic_cast<const ArchiveRule*>(object);
    if (rule == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *rule;
}

// A limit that is set must keep at least one day or one version.
void ValidateLimit(const FWInteger& limit, const char* word, FWNotificationList& messages) {
    if (!limit.IsNull() && limit.GetValue() <= 0) {
        messages.push_back(FWMessageValueOutOfRange(word, limit.ToString(FWStringConverter::Local())));
    }
}

}  // namespace

ArchiveRule::ArchiveRule() {
    SetDefaults();
}

ArchiveRule::ArchiveRule(const ArchiveRule& other) : FWObject(other), FWPublisher(other) {
    CopyMembers(other);
}

std::unique_ptr<FWObject> ArchiveRule::New() const {
    return std::make_unique<ArchiveRule>();
}

std::unique_ptr<FWObject> ArchiveRule::Clone() const {
    return std::make_unique<ArchiveRule>(*this);
}

void ArchiveRule::Assign(const FWObject* source) {
    const ArchiveRule& other = RuleOf(source);
    if (&other != this) {
        CopyMembers(other);
    }
}

bool ArchiveRule::IsEqual(const FWObject* other) const {
    const ArchiveRule& same = RuleOf(other);
    return enabled_ == same.enabled_ && name_ == same.name_ && purgeCount_ == same.purgeCount_ &&
           purgeDays_ == same.purgeDays_ && recursive_ == same.recursive_ && smart_ == same.smart_ &&
           sourceDirectory_ == same.sourceDirectory_ && sourceTimeType_ == same.sourceTimeType_ &&
           status_ == same.status_ && targetDirectory_ == same.targetDirectory_ &&
           targetTimeType_ == same.targetTimeType_ && timeStamp_ == same.timeStamp_ &&
           zipped_ == same.zipped_ && ArchiveObjectListsEqual(excludeFilters_, same.excludeFilters_) &&
           ArchiveObjectListsEqual(includeFilters_, same.includeFilters_) &&
           ArchiveObjectListsEqual(sourceFiles_, same.sourceFiles_) &&
           ArchiveObjectListsEqual(targetFiles_, same.targetFiles_);
}

FWObject* ArchiveRule::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveRule*>(object);
}

const FWObject* ArchiveRule::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveRule*>(object);
}

void ArchiveRule::Clear() {
    excludeFilters_.clear();
    includeFilters_.clear();
    sourceFiles_.clear();
    targetFiles_.clear();
}

FWClass* ArchiveRule::GetClass() const {
    return ClassInfo;
}

void ArchiveRule::Validate(FWNotificationList& messages) const {
    struct Required {
        const FWBaseType& value;
        const char* label;
    };
    const Required required[] = {
        {enabled_, "Enabled"},
        {name_, "Name"},
        {recursive_, "Recurse Subdirectories"},
        {smart_, "Smart Backup"},
        {status_, "Status"},
        {sourceDirectory_, "Source Directory"},
        {sourceTimeType_, "Source Time Stamp Type"},
        {targetDirectory_, "Archive Directory"},
        {targetTimeType_, "Archive Time Stamp Type"},
        {zipped_, "Compress Files"},
    };
    for (const Required& member : required) {
        if (member.value.IsNull()) {
            messages.push_back(FWMessageValueRequired(member.label));
        }
    }

    ArchiveValidateObjectList(excludeFilters_, messages);
    if (includeFilters_.empty()) {
        messages.push_back(FWMessageObjectRequired("Include Filter Patterns"));
    }
    ArchiveValidateObjectList(includeFilters_, messages);
    ArchiveValidateObjectList(sourceFiles_, messages);
    ArchiveValidateObjectList(targetFiles_, messages);

    sourceDirectory_ = FWFileAddSeparator(sourceDirectory_);
    targetDirectory_ = FWFileAddSeparator(targetDirectory_);
    // A missing directory is reported above; an empty path would stand for the current
    // directory and relate to everything.
    if (!sourceDirectory_.empty() && !targetDirectory_.empty()) {
        const bool samePath = FWFilePathsEqual(sourceDirectory_, targetDirectory_);
        if (samePath) {
            messages.push_back(ArchiveNotifySameDirectory());
        }
        if (recursive_.ValueOr(false) && FWFileIsInTree(sourceDirectory_, targetDirectory_)) {
            messages.push_back(ArchiveNotifyDirectoryInTree("archive", "source"));
        }
        // The archive scan walks the whole archive tree and its purge deletes what looks like a
        // version there: a source inside it could lose files that merely carry such a name.
        if (!samePath && FWFileIsInTree(targetDirectory_, sourceDirectory_)) {
            messages.push_back(ArchiveNotifyDirectoryInTree("source", "archive"));
        }
    }

    ValidateLimit(purgeDays_, "purge days", messages);
    ValidateLimit(purgeCount_, "purge count", messages);
}

void ArchiveRule::SetDefaults() {
    enabled_ = true;
    recursive_ = true;
    smart_ = true;
    status_ = ArchiveRuleStatus::Unknown;
    sourceTimeType_ = FWFileTimeType::Auto;
    targetTimeType_ = FWFileTimeType::Auto;
    zipped_ = false;
    auto filter = std::make_unique<ArchiveFilter>();
    filter->SetValue(kDefaultIncludePattern);
    includeFilters_.push_back(std::move(filter));
}

void ArchiveRule::CopyMembers(const ArchiveRule& other) {
    enabled_ = other.enabled_;
    name_ = other.name_;
    purgeCount_ = other.purgeCount_;
    purgeDays_ = other.purgeDays_;
    recursive_ = other.recursive_;
    smart_ = other.smart_;
    sourceDirectory_ = other.sourceDirectory_;
    sourceTimeType_ = other.sourceTimeType_;
    status_ = other.status_;
    targetDirectory_ = other.targetDirectory_;
    targetTimeType_ = other.targetTimeType_;
    timeStamp_ = other.timeStamp_;
    zipped_ = other.zipped_;
    ArchiveCopyObjectList(excludeFilters_, other.excludeFilters_);
    ArchiveCopyObjectList(includeFilters_, other.includeFilters_);
    ArchiveCopyObjectList(sourceFiles_, other.sourceFiles_);
    ArchiveCopyObjectList(targetFiles_, other.targetFiles_);
}
