/*
 * Implements class descriptions: the constructor installs the description in its static slot and
 * the destructor hands the slot back. Name lookups go through sorted indexes of own and inherited
 * entries. Each index is built once, lazily, under a mutex, by walking base names through the
 * FWClassRegistry. IsBaseOf walks the same chain.
 */
#include "FWClass.h"

#include <algorithm>

#include "FWClassRegistry.h"
#include "FWStringUtils.h"

namespace {

// The word each FWEBadCast raised for a description carries.
const char* const ClassClassName = "FWClass";

// Appends the own list of the class and of each base class the registry knows, then sorts.
template <class Index, class OwnList>
void BuildIndex(const FWClass* cls, Index& index, OwnList ownList) {
    index.clear();
    const FWClassRegistry& registry = FWClassRegistry::Instance();
    // The walk ends when the registry has no class of the current base name; own entries come
    // before inherited ones.
    for (const FWClass* current = cls; current != nullptr;
         current = registry.FindClass(current->GetBaseName())) {
        for (const auto& entry : ownList(current)) {
            index.push_back(entry.get());
        }
    }
    // std::sort is not stable, so when a class and a base share a name, which entry sorts first is
    // not fixed by this code.
    std::sort(index.begin(), index.end(), FWClassRegistry::NameLess());
}

// The entry whose name equals the key without regard to case, or null.
template <class Index>
typename Index::value_type FindInIndex(const Index& index, const std::string& name) {
    // lower_bound gives the first entry not below the key, and it matches unless the key sorts
    // before it. Example: the key "BETA" over "alpha", "beta" lands on "beta"; the key does not
    // sort before it, so it is returned.
    const auto found = std::lower_bound(index.begin(), index.end(), name, FWClassRegistry::NameLess());
    if (found == index.end() || FWLessNoCase(name, (*found)->GetName())) {
        return nullptr;
    }
    return *found;
}

}  // namespace

FWClass::FWClass(const std::string& name, const std::string& baseName, const std::string& label,
                 const std::string& description, FWClass** slot)
    : baseName_(baseName),
      label_(label),
      description_(description),
      name_(name),
      slot_(slot),
      replaced_(slot != nullptr ? *slot : nullptr) {
    // replaced_ has already recorded what the slot held, for the destructor to restore.
    if (slot_ != nullptr) {
        *slot_ = this;
    }
}

FWClass::~FWClass() {
    // Data objects must never reach a deleted description through their GetClass.
    if (slot_ != nullptr && *slot_ == this) {
        *slot_ = replaced_;
    }
}

std::unique_ptr<FWObject> FWClass::New() const {
    FW_THROW(FWEBadCast, ClassClassName);
}

std::unique_ptr<FWObject> FWClass::Clone() const {
    FW_THROW(FWEBadCast, ClassClassName);
}

void FWClass::Assign(const FWObject* source) {
    const FWClass* other = dynamic_cast<const FWClass*>(source);
    if (other == nullptr) {
        FW_THROW(FWEBadCast, ClassClassName);
    }
    // Returning first also keeps a self-assignment with members from raising FWEBadCast.
    if (other == this) {
        return;
    }
    // The lists would be rebuilt from clones, and members refuse to be cloned.
    if (!other->members_.empty()) {
        FW_THROW(FWEBadCast, "FWMember");
    }
    if (!other->memberObjects_.empty()) {
        FW_THROW(FWEBadCast, "FWMemberObject");
    }
    FWObject::Assign(source);
    Clear();
    baseName_ = other->baseName_;
    label_ = other->label_;
    description_ = other->description_;
    name_ = other->name_;
}

bool FWClass::IsEqual(const FWObject* other) const {
    const FWClass* cls = dynamic_cast<const FWClass*>(other);
    if (cls == nullptr) {
        FW_THROW(FWEBadCast, ClassClassName);
    }
    // Sizes are compared first because FWObjectListsEqual takes only the other list's start and
    // steps through as many entries as this list has.
    return FWObject::IsEqual(other) && baseName_ == cls->baseName_ && label_ == cls->label_ &&
           description_ == cls->description_ && name_ == cls->name_ &&
           members_.size() == cls->members_.size() &&
           FWObjectListsEqual(members_.begin(), members_.end(), cls->members_.begin()) &&
           memberObjects_.size() == cls->memberObjects_.size() &&
           FWObjectListsEqual(memberObjects_.begin(), memberObjects_.end(), cls->memberObjects_.begin());
}

FWObject* FWClass::Cast(FWObject* object) const {
    // Null when the object is no FWClass.
    return dynamic_cast<FWClass*>(object);
}

const FWObject* FWClass::Cast(const FWObject* object) const {
    return dynamic_cast<const FWClass*>(object);
}

void FWClass::Clear() {
    FWObject::Clear();
    // Clearing the flags under the lock makes the next lookup rebuild from the emptied lists.
    std::lock_guard<std::mutex> lock(indexMutex_);
    memberIndex_.clear();
    memberObjectIndex_.clear();
    memberIndexBuilt_ = false;
    memberObjectIndexBuilt_ = false;
    members_.clear();
    memberObjects_.clear();
}

void FWClass::Validate(FWNotificationList& messages) const {
    FWObject::Validate(messages);
    for (const auto& member : members_) {
        member->Validate(messages);
    }
    for (const auto& memberObject : memberObjects_) {
        memberObject->Validate(messages);
    }
}

std::string FWClass::GetDescription() const {
    return FWHTMLToText(description_);
}

const FWClass::MemberIndex& FWClass::BuildMemberIndex() const {
    // Double-checked: the acquire load pairs with the release store below, so a thread that sees
    // true also sees the finished vector. The relaxed second load runs under the mutex, which
    // already orders it, and keeps a second thread from building again.
    if (!memberIndexBuilt_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(indexMutex_);
        if (!memberIndexBuilt_.load(std::memory_order_relaxed)) {
            BuildIndex(this, memberIndex_,
                       [](const FWClass* cls) -> const MemberList& { return cls->members_; });
            memberIndexBuilt_.store(true, std::memory_order_release);
        }
    }
    return memberIndex_;
}

const FWClass::MemberObjectIndex& FWClass::BuildMemberObjectIndex() const {
    if (!memberObjectIndexBuilt_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(indexMutex_);
        if (!memberObjectIndexBuilt_.load(std::memory_order_relaxed)) {
            BuildIndex(this, memberObjectIndex_,
                       [](const FWClass* cls) -> const MemberObjectList& { return cls->memberObjects_; });
            memberObjectIndexBuilt_.store(true, std::memory_order_release);
        }
    }
    return memberObjectIndex_;
}

FWMember* FWClass::FindMember(const std::string& name) const {
    return FindInIndex(BuildMemberIndex(), name);
}

FWMemberObject* FWClass::FindMemberObject(const std::string& name) const {
    return FindInIndex(BuildMemberObjectIndex(), name);
}

bool FWClass::IsBaseOf(const FWClass* other) const {
    if (other == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    const FWClassRegistry& registry = FWClassRegistry::Instance();
    // Walks from other up toward the root. Example: with C based on B based on A, A.IsBaseOf(C)
    // visits C, then B, stops at A and returns true. A chain that reaches an unregistered name
    // gets null and returns false.
    for (const FWClass* current = other; current != this;
         current = registry.FindClass(current->GetBaseName())) {
        if (current == nullptr) {
            return false;
        }
    }
    return true;
}

bool FWClass::IsInstance(const FWObject* object) const {
    if (object == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    return IsBaseOf(object->GetClass());
}

FWDummyClass::FWDummyClass(const std::string& name)
    : FWClass(name, std::string(), std::string(), std::string(), nullptr) {}

std::unique_ptr<FWObject> FWDummyClass::CreateInstance() const {
    return nullptr;
}
