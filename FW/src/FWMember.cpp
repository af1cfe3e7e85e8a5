/*
 * Implements the shared behaviour of member and child-list descriptions: construction, copying and
 * comparison of fields, casts, and the FWEBadCast errors the value operations raise. New and Clone
 * always throw, so a description is only built through its constructors. Assign copies the owner
 * while IsEqual ignores it, so two equal descriptions may belong to different classes. The dummy
 * subclasses hold only a name, read as null and ignore writes, which lets them serve as search
 * keys among real descriptions.
 */
#include "FWMember.h"

#include "FWClass.h"
#include "FWStringUtils.h"

namespace {

const char* const MemberClassName = "FWMember";
const char* const MemberObjectClassName = "FWMemberObject";

// The owner's rule: cls is the owner or derives from it. A member without owner belongs to no class.
bool OwnerIsBaseOf(const FWClass* owner, const FWClass* cls) {
    // A null cls throws before the owner is looked at, so even a member without owner raises
    // FWECastFromNull for it.
    if (cls == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    return owner != nullptr && owner->IsBaseOf(cls);
}

// The owner's name for cast errors; a member without owner prints as "<unset>".
std::string OwnerName(const FWClass* owner) {
    if (owner == nullptr) {
        return std::string();
    }
    return owner->GetName();
}

}  // namespace

// The storage enum is kept as its integer, e.g. Persistent is stored as 2, which GetStorage
// returns.
FWMember::FWMember(const std::string& name, FWClass* owner, const std::string& typeName,
                   FWMemberStorage storage, bool required)
    : name_(name),
      required_(required),
      storage_(static_cast<int>(storage)),
      typeName_(typeName),
      owner_(owner) {}

std::unique_ptr<FWObject> FWMember::New() const {
    FW_THROW(FWEBadCast, MemberClassName);
}

std::unique_ptr<FWObject> FWMember::Clone() const {
    FW_THROW(FWEBadCast, MemberClassName);
}

void FWMember::Assign(const FWObject* source) {
    // Any other object type, null included, raises FWEBadCast instead of being ignored.
    const FWMember* other = dynamic_cast<const FWMember*>(source);
    if (other == nullptr) {
        FW_THROW(FWEBadCast, MemberClassName);
    }
    // Self-assignment returns before FWObject::Assign runs, so nothing is copied onto itself.
    if (other == this) {
        return;
    }
    FWObject::Assign(source);
    label_ = other->label_;
    description_ = other->description_;
    name_ = other->name_;
    required_ = other->required_;
    storage_ = other->storage_;
    typeName_ = other->typeName_;
    owner_ = other->owner_;
}

bool FWMember::IsEqual(const FWObject* other) const {
    // An argument that is not a member raises FWEBadCast rather than comparing unequal; owner_ is
    // left out of the comparison.
    const FWMember* member = dynamic_cast<const FWMember*>(other);
    if (member == nullptr) {
        FW_THROW(FWEBadCast, MemberClassName);
    }
    return FWObject::IsEqual(other) && label_ == member->label_ && description_ == member->description_ &&
           name_ == member->name_ && typeName_ == member->typeName_ && required_ == member->required_ &&
           storage_ == member->storage_;
}

FWObject* FWMember::Cast(FWObject* object) const {
    // Returns null when object is null or not a member, so a null result marks a failed cast.
    return dynamic_cast<FWMember*>(object);
}

const FWObject* FWMember::Cast(const FWObject* object) const {
    return dynamic_cast<const FWMember*>(object);
}

std::string FWMember::GetDescription() const {
    return FWHTMLToText(description_);
}

bool FWMember::IsMemberOf(const FWClass* cls) const {
    return OwnerIsBaseOf(owner_, cls);
}

void FWMember::RaiseBadObject() const {
    FW_THROW(FWEBadCast, OwnerName(owner_));
}

void FWMember::RaiseBadValue() const {
    FW_THROW(FWEBadCast, typeName_);
}

FWDummyMember::FWDummyMember(const std::string& name) : FWMember(name) {}

// Ignores object and converter entirely, so even a null object gives the empty text rather than
// FWEBadCast.
std::string FWDummyMember::GetText(const FWObject*, const FWStringConverter&) const {
    return std::string();
}

FWVariant FWDummyMember::GetValue(const FWObject*) const {
    return FWVariant();
}

void FWDummyMember::SetText(FWObject*, const std::string&, const FWStringConverter&) const {}

void FWDummyMember::SetValue(FWObject*, const FWVariant&) const {}

// Leaves out untouched, whatever type it has.
void FWDummyMember::GetValueInto(const FWObject*, FWBaseType&) const {}

// Always null, matching the empty text and variant of the getters.
bool FWDummyMember::IsNull(const FWObject*) const {
    return true;
}

void FWDummyMember::SetValueFrom(FWObject*, const FWBaseType&) const {}

// Cardinality is kept as given; Assign copies it and IsEqual compares it like the other texts.
FWMemberObject::FWMemberObject(const std::string& name, FWClass* owner, const std::string& itemClassName,
                               FWMemberStorage storage, bool required, const std::string& cardinality)
    : cardinality_(cardinality),
      name_(name),
      required_(required),
      storage_(static_cast<int>(storage)),
      itemClassName_(itemClassName),
      owner_(owner) {}

std::unique_ptr<FWObject> FWMemberObject::New() const {
    FW_THROW(FWEBadCast, MemberObjectClassName);
}

std::unique_ptr<FWObject> FWMemberObject::Clone() const {
    FW_THROW(FWEBadCast, MemberObjectClassName);
}

void FWMemberObject::Assign(const FWObject* source) {
    // Same rules as FWMember::Assign: a source of another type raises FWEBadCast, self-assignment
    // does nothing, and the owner is copied.
    const FWMemberObject* other = dynamic_cast<const FWMemberObject*>(source);
    if (other == nullptr) {
        FW_THROW(FWEBadCast, MemberObjectClassName);
    }
    if (other == this) {
        return;
    }
    FWObject::Assign(source);
    label_ = other->label_;
    description_ = other->description_;
    cardinality_ = other->cardinality_;
    name_ = other->name_;
    required_ = other->required_;
    storage_ = other->storage_;
    itemClassName_ = other->itemClassName_;
    owner_ = other->owner_;
}

bool FWMemberObject::IsEqual(const FWObject* other) const {
    // Unlike FWMember, this also compares cardinality and item class name; the owner is still left
    // out.
    const FWMemberObject* memberObject = dynamic_cast<const FWMemberObject*>(other);
    if (memberObject == nullptr) {
        FW_THROW(FWEBadCast, MemberObjectClassName);
    }
    return FWObject::IsEqual(other) && label_ == memberObject->label_ &&
           description_ == memberObject->description_ && cardinality_ == memberObject->cardinality_ &&
           name_ == memberObject->name_ && required_ == memberObject->required_ &&
           storage_ == memberObject->storage_ && itemClassName_ == memberObject->itemClassName_;
}

FWObject* FWMemberObject::Cast(FWObject* object) const {
    return dynamic_cast<FWMemberObject*>(object);
}

const FWObject* FWMemberObject::Cast(const FWObject* object) const {
    return dynamic_cast<const FWMemberObject*>(object);
}

std::string FWMemberObject::GetDescription() const {
    return FWHTMLToText(description_);
}

bool FWMemberObject::IsMemberOf(const FWClass* cls) const {
    // Shares OwnerIsBaseOf with FWMember, so a null cls raises FWECastFromNull here too.
    return OwnerIsBaseOf(owner_, cls);
}

void FWMemberObject::RaiseBadObject() const {
    FW_THROW(FWEBadCast, OwnerName(owner_));
}

FWDummyMemberObject::FWDummyMemberObject(const std::string& name) : FWMemberObject(name) {}

// Each call returns a new NullAccessor without looking at object, so no FWEBadCast is raised even
// for null.
std::unique_ptr<VirtualAccessor> FWDummyMemberObject::Begin(FWObject*) const {
    return std::make_unique<NullAccessor>();
}

std::unique_ptr<VirtualAccessor> FWDummyMemberObject::End(FWObject*) const {
    return std::make_unique<NullAccessor>();
}
