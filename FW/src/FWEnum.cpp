/*
 * Gives FWEnum the object operations, which deal only in the type name, and the value tables, of
 * which valueNames_ is filled through AddValue and searched both by value and by name. The free
 * conversions fetch the enumeration from the class registry on every call and stop through
 * FW_CHECK when it is absent.
 */
#include "FWEnum.h"

#include "FWClassRegistry.h"
#include "FWStringUtils.h"

namespace {

const char* const EnumClassName = "FWEnum";

const FWEnum& RegisteredEnum(const std::string& typeName) {
    const FWEnum* enumeration = FWClassRegistry::Instance().FindEnum(typeName);
    // Stops here, before the null pointer could be dereferenced.
    FW_CHECK(enumeration != nullptr);
    return *enumeration;
}

}  // namespace

std::unique_ptr<FWObject> FWEnum::New() const {
    return std::make_unique<FWEnum>();
}

std::unique_ptr<FWObject> FWEnum::Clone() const {
    return std::make_unique<FWEnum>(*this);
}

void FWEnum::Assign(const FWObject* source) {
    const FWEnum* other = dynamic_cast<const FWEnum*>(source);
    if (other == nullptr) {
        FW_THROW(FWEBadCast, EnumClassName);
    }
    // Self-assignment returns before FWObject::Assign runs.
    if (other == this) {
        return;
    }
    FWObject::Assign(source);
    typeName_ = other->typeName_;
}

bool FWEnum::IsEqual(const FWObject* other) const {
    const FWEnum* enumeration = dynamic_cast<const FWEnum*>(other);
    if (enumeration == nullptr) {
        FW_THROW(FWEBadCast, EnumClassName);
    }
    return FWObject::IsEqual(other) && typeName_ == enumeration->typeName_;
}

FWObject* FWEnum::Cast(FWObject* object) const {
    return dynamic_cast<FWEnum*>(object);
}

const FWObject* FWEnum::Cast(const FWObject* object) const {
    return dynamic_cast<const FWEnum*>(object);
}

void FWEnum::AddValue(int value, const std::string& name) {
    valueNames_.emplace(value, name);
}

int FWEnum::GetValue(const std::string& name) const {
    // Names are not indexed, so each lookup walks the entries in ascending value order.
    for (const auto& entry : valueNames_) {
        if (entry.second == name) {
            return entry.first;
        }
    }
    return 0;
}

std::string FWEnum::GetValueName(int value) const {
    const auto found = valueNames_.find(value);
    return found != valueNames_.end() ? found->second : std::string();
}

std::string FWEnum::GetValueLabel(int value) const {
    const auto found = valueLabels_.find(value);
    return found != valueLabels_.end() ? found->second : std::string();
}

std::string FWEnum::GetValueText(int value) const {
    // The label is converted from HTML on every call; a value without a label gives the empty
    // text.
    return FWHTMLToText(GetValueLabel(value));
}

std::string FWEnumNameOf(const std::string& typeName, int value) {
    return RegisteredEnum(typeName).GetValueName(value);
}

int FWEnumValueOf(const std::string& typeName, const std::string& text) {
    return RegisteredEnum(typeName).GetValue(text);
}
