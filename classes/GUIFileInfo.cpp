#include "GUIFileInfo.h"

#include "FWException.h"

FWClass* GUIFileInfo::ClassInfo = nullptr;

namespace {

const char* const kClassName = "GUIFileInfo";

const GUIFileInfo& InfoOf(const FWObject* object) {
    const GUIFileInfo* info = dynamic_cast<const GUIFileInfo*>(object);
    if (info == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *info;
}

}  // namespace

std::unique_ptr<FWObject> GUIFileInfo::New() const {
    return std::make_unique<GUIFileInfo>();
}

std::unique_ptr<FWObject> GUIFileInfo::Clone() const {
    return std::make_unique<GUIFileInfo>(*this);
}

void GUIFileInfo::Assign(const FWObject* source) {
    const GUIFileInfo& other = InfoOf(source);
    if (&other == this) {
        return;
    }
    path_ = other.path_;
    sumCount_ = other.sumCount_;
    sumSize_ = other.sumSize_;
}

bool GUIFileInfo::IsEqual(const FWObject* other) const {
    const GUIFileInfo& same = InfoOf(other);
    return path_ == same.path_ && sumCount_ == same.sumCount_ && sumSize_ == same.sumSize_;
}

FWObject* GUIFileInfo::Cast(FWObject* object) const {
    return dynamic_cast<GUIFileInfo*>(object);
}

const FWObject* GUIFileInfo::Cast(const FWObject* object) const {
    return dynamic_cast<const GUIFileInfo*>(object);
}

FWClass* GUIFileInfo::GetClass() const {
    return ClassInfo;
}
