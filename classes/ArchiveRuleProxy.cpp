#include "ArchiveRuleProxy.h"

#include "FWException.h"

FWClass* ArchiveRuleProxy::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchiveRuleProxy";

const ArchiveRuleProxy& ProxyOf(const FWObject* object) {
    const ArchiveRuleProxy* proxy = dynamic_cast<const ArchiveRuleProxy*>(object);
    if (proxy == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *proxy;
}

}  // namespace

ArchiveRuleProxy::ArchiveRuleProxy(const ArchiveRuleProxy& other)
    : FWObject(other),
      name_(other.name_),
      status_(other.status_),
      targetDirectory_(other.targetDirectory_),
      tempID_(other.tempID_),
      timeStamp_(other.timeStamp_) {}

std::unique_ptr<FWObject> ArchiveRuleProxy::New() const {
    return std::make_unique<ArchiveRuleProxy>();
}

std::unique_ptr<FWObject> ArchiveRuleProxy::Clone() const {
    return std::make_unique<ArchiveRuleProxy>(*this);
}

void ArchiveRuleProxy::Assign(const FWObject* source) {
    const ArchiveRuleProxy& other = ProxyOf(source);
    if (&other == this) {
        return;
    }
    name_ = other.name_;
    status_ = other.status_;
    targetDirectory_ = other.targetDirectory_;
    tempID_ = other.tempID_;
    timeStamp_ = other.timeStamp_;
}

bool ArchiveRuleProxy::IsEqual(const FWObject* other) const {
    const ArchiveRuleProxy& same = ProxyOf(other);
    return name_ == same.name_ && status_ == same.status_ && targetDirectory_ == same.targetDirectory_ &&
           tempID_ == same.tempID_ && timeStamp_ == same.timeStamp_;
}

FWObject* ArchiveRuleProxy::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveRuleProxy*>(object);
}

const FWObject* ArchiveRuleProxy::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveRuleProxy*>(object);
}

FWClass* ArchiveRuleProxy::GetClass() const {
    return ClassInfo;
}
