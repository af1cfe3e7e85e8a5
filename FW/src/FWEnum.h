// Reflected enumerations: the value names by which the data model stores its enumerations, and
// the text conversion of enumeration values through them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "FWBaseType.h"
#include "FWObject.h"
#include "FWStringConverter.h"

class FWEnum : public FWObject {
public:
    FWEnum() = default;
    // The registry key: "FW" followed by the name of the enumeration type.
    explicit FWEnum(const std::string& typeName) : typeName_(typeName) {}
    // Copies the type name only; the tables stay empty.
    FWEnum(const FWEnum& other) : FWObject(other), typeName_(other.typeName_) {}
    FWEnum& operator=(const FWEnum&) = delete;

    std::unique_ptr<FWObject> New() const override;
    // The type name, no values.
    std::unique_ptr<FWObject> Clone() const override;
    // Copies the type name only; another kind of object raises FWEBadCast "FWEnum".
    void Assign(const FWObject* source) override;
    // The type names byte for byte; the tables are not compared.
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;

    const FWString& GetTypeName() const { return typeName_; }
    // A value that already has a name keeps it.
    void AddValue(int value, const std::string& name);
    // The lowest value whose name equals the text byte for byte; 0 when none does.
    int GetValue(const std::string& name) const;
    // The empty text for a value without a name.
    std::string GetValueName(int value) const;
    // The label as stored (HTML markup), or the empty text.
    std::string GetValueLabel(int value) const;
    // The label as plain text.
    std::string GetValueText(int value) const;
    // The value names in ascending order of value, for editors that offer the values.
    const std::map<int, std::string>& GetValueNames() const { return valueNames_; }

private:
    FWString typeName_;
    std::map<int, std::string> valueNames_;
    std::map<int, std::string> valueLabels_;
};

// The conversions through the enumeration registered under typeName, looked up on every call
// (without regard to case). A value without a name gives the empty text, a text that is no value
// name gives 0. An enumeration that is not registered raises FWEInternal: the schema
// registration has not run, and guessing a text would store wrong values.
std::string FWEnumNameOf(const std::string& typeName, int value);
int FWEnumValueOf(const std::string& typeName, const std::string& text);

// Gives enumeration E its text hooks, bound to the description registered as "FW" followed by
// E's name. Write it beside E's declaration, in E's namespace, so that the nullable values find
// the hooks by argument-dependent lookup.
#define FW_DECLARE_ENUM_TEXT(E)                                       \
    inline std::string FWEnumToString(E value) {                      \
        return FWEnumNameOf("FW" #E, static_cast<int>(value));        \
    }                                                                 \
    inline void FWEnumFromString(E& value, const std::string& text) { \
        value = static_cast<E>(FWEnumValueOf("FW" #E, text));         \
    }

// The converter pair of an enumeration with hooks. The converter plays no part: value names do
// not depend on the locale.
template <class E>
std::string FWEnumToString(E value, const FWStringConverter&) {
    return FWEnumToString(value);
}
template <class E>
E FWEnumFromString(const std::string& text, const FWStringConverter&) {
    E value{};
    FWEnumFromString(value, text);
    return value;
}
