#include "ArchiveRuleGroup.h"

#include "FWException.h"

FWClass* ArchiveRuleGroup::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchiveRuleGroup";

const ArchiveRuleGroup& GroupOf(const FWObject* object) {
    const ArchiveRuleGroup* group = dynamic_cast<const ArchiveRuleGroup*>(object);
    if (group == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *group;
}

}  // namespace

ArchiveRuleGroup::ArchiveRuleGroup(const ArchiveRuleGroup& other)
    : FWObject(other),
      ioLimit_(other.ioLimit_),
      enabled_(other.enabled_),
      name_(other.name_),
      scanDays_(other.scanDays_),
      scanInterval_(other.scanInterval_),
      scanMode_(other.scanMode_),
      scanRetry_(other.scanRetry_),
      scanTimeOfDay_(other.scanTimeOfDay_),
      tempID_(other.tempID_) {
    ArchiveCopyObjectList(ruleProxies_, other.ruleProxies_);
}

std::unique_ptr<FWObject> ArchiveRuleGroup::New() const {
    return std::make_unique<ArchiveRuleGroup>();
}

std::unique_ptr<FWObject> ArchiveRuleGroup::Clone() const {
    return std::make_unique<ArchiveRuleGroup>(*this);
}

void ArchiveRuleGroup::Assign(const FWObject* source) {
    const ArchiveRuleGroup& other = GroupOf(source);
    if (&other == this) {
        return;
    }
    ioLimit_ = other.ioLimit_;
    enabled_ = other.enabled_;
    name_ = other.name_;
    scanDays_ = other.scanDays_;
    scanInterval_ = other.scanInterval_;
    scanMode_ = other.scanMode_;
    scanRetry_ = other.scanRetry_;
    scanTimeOfDay_ = other.scanTimeOfDay_;
    tempID_ = other.tempID_;
    ArchiveCopyObjectList(ruleProxies_, other.ruleProxies_);
}

bool ArchiveRuleGroup::IsEqual(const FWObject* other) const {
    const ArchiveRuleGroup& same = GroupOf(other);
    return ioLimit_ == same.ioLimit_ && enabled_ == same.enabled_ && name_ == same.name_ &&
           scanDays_ == same.scanDays_ && scanInterval_ == same.scanInterval_ &&
           scanMode_ == same.scanMode_ && scanRetry_ == same.scanRetry_ &&
           scanTimeOfDay_ == same.scanTimeOfDay_ && tempID_ == same.tempID_ &&
           ArchiveObjectListsEqual(ruleProxies_, same.ruleProxies_);
}

FWObject* ArchiveRuleGroup::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveRuleGroup*>(object);
}

const FWObject* ArchiveRuleGroup::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveRuleGroup*>(object);
}

void ArchiveRuleGroup::Clear() {
    ruleProxies_.clear();
}

FWClass* ArchiveRuleGroup::GetClass() const {
    return ClassInfo;
}

void ArchiveRuleGroup::Validate(FWNotificationList& messages) const {
    if (enabled_.IsNull()) {
        messages.push_back(FWMessageValueRequired("Enabled"));
    }
    if (scanMode_.IsNull()) {
        messages.push_back(FWMessageValueRequired("Schedule"));
    }
    if (scanRetry_.IsNull()) {
        messages.push_back(FWMessageValueRequired("Retry Missed Scans"));
    }
    ArchiveValidateObjectList(ruleProxies_, messages);
}
