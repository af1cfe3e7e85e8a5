// Descriptions of the data members and child lists of a reflected class. The value operations
// take the object whose member is meant; FWTypedClassMember and FWTypedClassMemberObject
// (FWTypedClass.h) bind them to a data class's getters and setters.
#pragma once

#include <memory>
#include <string>

#include "FWAccessor.h"
#include "FWBaseType.h"
#include "FWObject.h"
#include "FWStringConverter.h"

class FWClass;

// Transient members are never read from or written to files; a null storage counts as Persistent.
enum class FWMemberStorage : int {
    Transient = 1,
    Persistent = 2,
};

class FWMember : public FWObject {
public:
    // Every text empty, no owner, required and storage null: a search key.
    FWMember() = default;
    // Label and description empty.
    FWMember(const std::string& name, FWClass* owner, const std::string& typeName, FWMemberStorage storage,
             bool required);

    // Descriptions are made only by the schema registration: both raise FWEBadCast "FWMember".
    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    // Copies every field, the owner included.
    void Assign(const FWObject* source) override;
    // Every field but the owner: texts byte for byte, required and storage as nullable values.
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;

    // The value operations. An object that is not of the owner's class (or null) raises
    // FWEBadCast with the owner's name; a value of another type than the member's raises
    // FWEBadCast with the member's type name. Nothing changes when they raise.
    // The value's text; the empty text for a null value.
    virtual std::string GetText(const FWObject* object, const FWStringConverter& converter) const = 0;
    // A variant holding a copy of the value.
    virtual FWVariant GetValue(const FWObject* object) const = 0;
    // The empty text makes a nullable value null.
    virtual void SetText(FWObject* object, const std::string& text,
                         const FWStringConverter& converter) const = 0;
    virtual void SetValue(FWObject* object, const FWVariant& value) const = 0;
    // out must be of the member's value type exactly.
    virtual void GetValueInto(const FWObject* object, FWBaseType& out) const = 0;
    virtual bool IsNull(const FWObject* object) const = 0;
    // in must be of the member's value type exactly.
    virtual void SetValueFrom(FWObject* object, const FWBaseType& in) const = 0;

    const FWString& GetName() const { return name_; }
    const FWString& GetLabel() const { return label_; }
    // "FWString", "FWInteger", "FWUnsigned", "FWBoolean", "FWDateTime", or "FW" followed by
    // the name of an enumeration.
    const FWString& GetTypeName() const { return typeName_; }
    // The help text as plain text.
    std::string GetDescription() const;
    FWBoolean GetRequired() const { return required_; }
    // An FWMemberStorage value.
    FWInteger GetStorage() const { return storage_; }
    FWClass* GetOwner() const { return owner_; }
    // True when cls is the owner class or derives from it; false for a member without owner.
    // A null cls raises FWECastFromNull.
    bool IsMemberOf(const FWClass* cls) const;
    void SetLabel(const FWString& label) { label_ = label; }
    // Help text in HTML markup.
    void SetDescription(const FWString& description) { description_ = description; }

protected:
    // Only a name: required and storage stay null.
    explicit FWMember(const std::string& name) : name_(name) {}
    FWMember(const FWMember&) = default;
    FWMember& operator=(const FWMember&) = default;

    // FWEBadCast with the owner's name: the object is not one the member belongs to.
    [[noreturn]] void RaiseBadObject() const;
    // FWEBadCast with the type name: the value is not of the member's type.
    [[noreturn]] void RaiseBadValue() const;

private:
    FWString label_;
    FWString description_;
    FWString name_;
    FWBoolean required_;
    FWInteger storage_;
    FWString typeName_;
    FWClass* owner_ = nullptr;
};

// A search key: a member that holds only a name and reads as null.
class FWDummyMember : public FWMember {
public:
    explicit FWDummyMember(const std::string& name);

    // Empty text, empty variant, null; the setters do nothing.
    std::string GetText(const FWObject* object, const FWStringConverter& converter) const override;
    FWVariant GetValue(const FWObject* object) const override;
    void SetText(FWObject* object, const std::string& text,
                 const FWStringConverter& converter) const override;
    void SetValue(FWObject* object, const FWVariant& value) const override;
    void GetValueInto(const FWObject* object, FWBaseType& out) const override;
    bool IsNull(const FWObject* object) const override;
    void SetValueFrom(FWObject* object, const FWBaseType& in) const override;
};

// A list of owned child objects of a reflected class.
class FWMemberObject : public FWObject {
public:
    FWMemberObject() = default;
    // Label and description empty. The cardinality is "n" for every registered list.
    FWMemberObject(const std::string& name, FWClass* owner, const std::string& itemClassName,
                   FWMemberStorage storage, bool required, const std::string& cardinality);

    // Both raise FWEBadCast "FWMemberObject".
    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    // Copies every field, the owner included.
    void Assign(const FWObject* source) override;
    // Every field but the owner.
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;

    // New accessors at the first child (the end when the list is empty), and past the last
    // child. An object that is not of the owner's class raises FWEBadCast with the owner's name.
    virtual std::unique_ptr<VirtualAccessor> Begin(FWObject* object) const = 0;
    virtual std::unique_ptr<VirtualAccessor> End(FWObject* object) const = 0;

    const FWString& GetName() const { return name_; }
    const FWString& GetLabel() const { return label_; }
    // The help text as plain text.
    std::string GetDescription() const;
    // The name of the class of the children.
    const FWString& GetClassName() const { return itemClassName_; }
    const FWString& GetCardinality() const { return cardinality_; }
    FWBoolean GetRequired() const { return required_; }
    FWInteger GetStorage() const { return storage_; }
    FWClass* GetOwner() const { return owner_; }
    // Same rule as FWMember::IsMemberOf.
    bool IsMemberOf(const FWClass* cls) const;
    void SetLabel(const FWString& label) { label_ = label; }
    void SetDescription(const FWString& description) { description_ = description; }

protected:
    // Only a name: required and storage stay null.
    explicit FWMemberObject(const std::string& name) : name_(name) {}
    FWMemberObject(const FWMemberObject&) = default;
    FWMemberObject& operator=(const FWMemberObject&) = default;

    [[noreturn]] void RaiseBadObject() const;

private:
    FWString label_;
    FWString description_;
    FWString cardinality_;
    FWString name_;
    FWBoolean required_;
    FWInteger storage_;
    FWString itemClassName_;
    FWClass* owner_ = nullptr;
};

// A search key: a list that holds only a name; Begin and End give NullAccessors.
class FWDummyMemberObject : public FWMemberObject {
public:
    explicit FWDummyMemberObject(const std::string& name);

    std::unique_ptr<VirtualAccessor> Begin(FWObject* object) const override;
    std::unique_ptr<VirtualAccessor> End(FWObject* object) const override;
};
