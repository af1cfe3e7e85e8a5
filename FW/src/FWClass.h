// The run-time description of a reflected class: its name, its base class, its data members and
// its child lists. The schema registration creates one per data class and hands it to the
// FWClassRegistry, which owns it.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FWBaseType.h"
#include "FWMember.h"
#include "FWObject.h"

class FWClass : public FWObject {
public:
    using MemberList = std::list<std::unique_ptr<FWMember>>;
    using MemberObjectList = std::list<std::unique_ptr<FWMemberObject>>;
    using MemberIndex = std::vector<FWMember*>;
    using MemberObjectIndex = std::vector<FWMemberObject*>;

    // Stores itself into *slot, the data class's static description that its GetClass returns
    // (slot may be null). The base name is "FWObject" for a class that derives from the root.
    FWClass(const std::string& name, const std::string& baseName, const std::string& label,
            const std::string& description, FWClass** slot);
    FWClass(const FWClass&) = delete;
    FWClass& operator=(const FWClass&) = delete;
    // Deletes the members and member objects. Gives the slot back the description it held
    // before, unless another description has taken it since.
    ~FWClass() override;

    // Descriptions are made only by the schema registration: both raise FWEBadCast "FWClass".
    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    // Copies the four texts and empties both lists. Members cannot be copied, so a source with
    // members raises FWEBadCast "FWMember" (or "FWMemberObject") and nothing changes.
    void Assign(const FWObject* source) override;
    // The four texts byte for byte, then the members and the member objects in order.
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    // Deletes every member and member object and empties both lists and both indexes.
    void Clear() override;
    // Forwards to every member, then to every member object.
    void Validate(FWNotificationList& messages) const override;

    // A new default instance of the described class.
    virtual std::unique_ptr<FWObject> CreateInstance() const = 0;

    const FWString& GetName() const { return name_; }
    const FWString& GetBaseName() const { return baseName_; }
    const FWString& GetLabel() const { return label_; }
    // The description as plain text.
    std::string GetDescription() const;
    // The class's own lists in registration order; the schema registration appends to them.
    MemberList& GetMembers() { return members_; }
    const MemberList& GetMembers() const { return members_; }
    MemberObjectList& GetMemberObjects() { return memberObjects_; }
    const MemberObjectList& GetMemberObjects() const { return memberObjects_; }

    // Own and inherited entries sorted by name (FWLessNoCase), built on first use and kept:
    // members appended after the first lookup are not seen. Safe to call from several threads.
    const MemberIndex& BuildMemberIndex() const;
    const MemberObjectIndex& BuildMemberObjectIndex() const;
    // The entry of this class or a base class whose name equals name without regard to case;
    // null when there is none.
    FWMember* FindMember(const std::string& name) const;
    FWMemberObject* FindMemberObject(const std::string& name) const;

    // True when other is this class or derives from it (through the registry's base names).
    // A null other raises FWECastFromNull.
    bool IsBaseOf(const FWClass* other) const;
    // IsBaseOf of the object's class. A null object, or one whose class is not registered,
    // raises FWECastFromNull.
    bool IsInstance(const FWObject* object) const;

private:
    FWString baseName_;
    FWString label_;
    FWString description_;
    FWString name_;
    MemberList members_;
    MemberObjectList memberObjects_;

    mutable MemberIndex memberIndex_;
    mutable MemberObjectIndex memberObjectIndex_;
    // The first lookups may come from several threads: the indexes are built under the lock.
    mutable std::mutex indexMutex_;
    mutable std::atomic<bool> memberIndexBuilt_{false};
    mutable std::atomic<bool> memberObjectIndexBuilt_{false};

    FWClass** slot_;
    FWClass* replaced_;
};

// A search key: a class that holds only a name and creates nothing.
class FWDummyClass : public FWClass {
public:
    explicit FWDummyClass(const std::string& name);
    // Null.
    std::unique_ptr<FWObject> CreateInstance() const override;
};
