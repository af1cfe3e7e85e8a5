// Bindings of the descriptions to a data class X: its default constructor, the getter and setter
// of each member and the accessor of each child list. The value operations are chosen by the
// member's value type at compile time; no lookup happens at run time.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <typeinfo>

#include "FWAccessor.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWMember.h"

template <class X>
class FWTypedClass : public FWClass {
public:
    FWTypedClass(const std::string& name, const std::string& baseName, const std::string& label,
                 const std::string& description, FWClass** slot)
        : FWClass(name, baseName, label, description, slot) {}

    std::unique_ptr<FWObject> CreateInstance() const override { return std::make_unique<X>(); }
};

// A data member of X of value type T (FWString or an FWVariable), read through X's getter and
// written through its setter. The type name must match T ("FWInteger" for FWVariable<int>, "FW"
// followed by the enumeration's name for an enumeration).
template <class T, class X>
class FWTypedClassMember : public FWMember {
public:
    using Getter = T (X::*)() const;
    using Setter = void (X::*)(const T&);

    FWTypedClassMember(const std::string& name, FWClass* owner, const std::string& typeName,
                       FWMemberStorage storage, bool required, Getter getter, Setter setter)
        : FWMember(name, owner, typeName, storage, required), getter_(getter), setter_(setter) {}

    std::string GetText(const FWObject* object, const FWStringConverter& converter) const override {
        return (ObjectOf(object).*getter_)().ToString(converter);
    }
    FWVariant GetValue(const FWObject* object) const override {
        return FWVariant((ObjectOf(object).*getter_)());
    }
    void SetText(FWObject* object, const std::string& text,
                 const FWStringConverter& converter) const override {
        X& target = ObjectOf(object);
        T value;
        value.FromString(text, converter);
        (target.*setter_)(value);
    }
    void SetValue(FWObject* object, const FWVariant& value) const override {
        X& target = ObjectOf(object);
        (target.*setter_)(ValueOf(value.GetHeld()));
    }
    void GetValueInto(const FWObject* object, FWBaseType& out) const override {
        const X& source = ObjectOf(object);
        if (typeid(out) != typeid(T)) {
            RaiseBadValue();
        }
        static_cast<T&>(out) = (source.*getter_)();
    }
    bool IsNull(const FWObject* object) const override { return (ObjectOf(object).*getter_)().IsNull(); }
    void SetValueFrom(FWObject* object, const FWBaseType& in) const override {
        X& target = ObjectOf(object);
        (target.*setter_)(ValueOf(&in));
    }

private:
    X& ObjectOf(FWObject* object) const {
        X* typed = dynamic_cast<X*>(object);
        if (typed == nullptr) {
            RaiseBadObject();
        }
        return *typed;
    }
    const X& ObjectOf(const FWObject* object) const {
        const X* typed = dynamic_cast<const X*>(object);
        if (typed == nullptr) {
            RaiseBadObject();
        }
        return *typed;
    }
    // The value as T when it is exactly a T.
    const T& ValueOf(const FWBaseType* value) const {
        if (value == nullptr || typeid(*value) != typeid(T)) {
            RaiseBadValue();
        }
        return static_cast<const T&>(*value);
    }

    Getter getter_;
    Setter setter_;
};

// A child list of X, a std::list of Y pointers (raw or std::unique_ptr) that X owns and returns
// by reference. The member object and its accessors never delete children.
template <class L, class X>
class FWTypedClassMemberObject : public FWMemberObject {
public:
    using ListAccessor = L& (X::*)();

    FWTypedClassMemberObject(const std::string& name, FWClass* owner, const std::string& itemClassName,
                             FWMemberStorage storage, bool required, const std::string& cardinality,
                             ListAccessor accessor)
        : FWMemberObject(name, owner, itemClassName, storage, required, cardinality), accessor_(accessor) {}

    std::unique_ptr<VirtualAccessor> Begin(FWObject* object) const override {
        L& list = ListOf(object);
        return std::make_unique<FWTypedAccessor<L>>(&list, list.begin());
    }
    std::unique_ptr<VirtualAccessor> End(FWObject* object) const override {
        L& list = ListOf(object);
        return std::make_unique<FWTypedAccessor<L>>(&list, list.end());
    }

private:
    L& ListOf(FWObject* object) const {
        X* typed = dynamic_cast<X*>(object);
        if (typed == nullptr) {
            RaiseBadObject();
        }
        return (typed->*accessor_)();
    }

    ListAccessor accessor_;
};
