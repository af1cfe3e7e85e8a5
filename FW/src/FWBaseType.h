// Nullable values: every data member, every value the generic editors show and every value the
// ini files store is either null or one value of its type. Text forms go through a converter,
// so one value reads and writes the neutral form in files and the user's form on screen.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "FWException.h"
#include "FWStringConverter.h"
#include "FWTime.h"

class FWBaseType {
public:
    virtual ~FWBaseType() = default;
    virtual void SetNull() = 0;
    // A heap copy of the same dynamic type.
    virtual std::unique_ptr<FWBaseType> Clone() const = 0;
    // The empty text when null.
    virtual std::string ToString(const FWStringConverter& converter) const = 0;
    virtual bool IsNull() const = 0;
    // An empty text makes the value null.
    virtual void FromString(const std::string& text, const FWStringConverter& converter) = 0;
    virtual bool IsLess(const FWBaseType& other) const = 0;
    virtual bool IsLessOrEqual(const FWBaseType& other) const = 0;
    virtual bool IsGreater(const FWBaseType& other) const = 0;
    virtual bool IsGreaterOrEqual(const FWBaseType& other) const = 0;
    virtual bool IsEqual(const FWBaseType& other) const = 0;
    virtual bool IsNotEqual(const FWBaseType& other) const = 0;

protected:
    FWBaseType() = default;
    FWBaseType(const FWBaseType&) = default;
    FWBaseType& operator=(const FWBaseType&) = default;
};

// Text forms of the scalar values. A date-time (FWTime) is written and read as local time in
// the converter's date-time form; a negative one is written "<invalid>". Numbers are read with
// automatic base ("0x" hexadecimal, a leading "0" octal); unreadable text reads as 0 or false.
std::string FWToString(bool value, const FWStringConverter& converter);
std::string FWToString(int value, const FWStringConverter& converter);
std::string FWToString(unsigned value, const FWStringConverter& converter);
std::string FWToString(FWTime value, const FWStringConverter& converter);
void FWFromString(bool& value, const std::string& text, const FWStringConverter& converter);
void FWFromString(int& value, const std::string& text, const FWStringConverter& converter);
void FWFromString(unsigned& value, const std::string& text, const FWStringConverter& converter);
void FWFromString(FWTime& value, const std::string& text, const FWStringConverter& converter);

// Enumerations take the value names of their registered description: each enumeration type
// provides FWEnumToString(E) and FWEnumFromString(E&, text) beside its declaration, where
// argument-dependent lookup finds them (FW_DECLARE_ENUM_TEXT in FWEnum.h writes the pair).
template <class E, std::enable_if_t<std::is_enum<E>::value, int> = 0>
std::string FWToString(E value, const FWStringConverter&) {
    return FWEnumToString(value);
}
template <class E, std::enable_if_t<std::is_enum<E>::value, int> = 0>
void FWFromString(E& value, const std::string& text, const FWStringConverter&) {
    FWEnumFromString(value, text);
}

// A readable name of a C++ type, for cast errors.
std::string FWTypeName(const std::type_info& type);

// A nullable scalar: bool, int, unsigned, a date-time or an enumeration. Compared with a value
// of any other kind, all six comparisons are false, IsNotEqual included.
template <class T>
class FWVariable : public FWBaseType {
public:
    FWVariable() = default;
    // Implicit, so setters and comparisons take plain values.
    FWVariable(const T& value) : null_(false), value_(value) {}
    FWVariable& operator=(const T& value) {
        null_ = false;
        value_ = value;
        return *this;
    }

    // The value stays as it was; only the flag changes.
    void SetNull() override { null_ = true; }
    std::unique_ptr<FWBaseType> Clone() const override { return std::make_unique<FWVariable>(*this); }
    std::string ToString(const FWStringConverter& converter) const override {
        return null_ ? std::string() : FWToString(value_, converter);
    }
    bool IsNull() const override { return null_; }
    void FromString(const std::string& text, const FWStringConverter& converter) override {
        if (text.empty()) {
            null_ = true;
            return;
        }
        null_ = false;
        FWFromString(value_, text, converter);
    }
    bool IsLess(const FWBaseType& other) const override {
        const FWVariable* values = BothValues(other);
        return values != nullptr && value_ < values->value_;
    }
    bool IsLessOrEqual(const FWBaseType& other) const override {
        const FWVariable* values = BothValues(other);
        return values != nullptr && value_ <= values->value_;
    }
    bool IsGreater(const FWBaseType& other) const override {
        const FWVariable* values = BothValues(other);
        return values != nullptr && value_ > values->value_;
    }
    bool IsGreaterOrEqual(const FWBaseType& other) const override {
        const FWVariable* values = BothValues(other);
        return values != nullptr && value_ >= values->value_;
    }
    bool IsEqual(const FWBaseType& other) const override {
        const FWVariable* same = SameKind(other);
        return same != nullptr && *this == *same;
    }
    bool IsNotEqual(const FWBaseType& other) const override {
        const FWVariable* same = SameKind(other);
        return same != nullptr && *this != *same;
    }

    // Two nulls are equal, a null and a value are not.
    bool operator==(const FWVariable& other) const {
        return null_ == other.null_ && (null_ || value_ == other.value_);
    }
    bool operator!=(const FWVariable& other) const { return !(*this == other); }
    // False when either side is null.
    bool operator>(const FWVariable& other) const { return !null_ && !other.null_ && value_ > other.value_; }

    // Raises FWECastFromNull when null.
    const T& GetValue() const {
        if (null_) {
            throw FWECastFromNull(__FILE__, __LINE__);
        }
        return value_;
    }
    T ValueOr(const T& fallback) const { return null_ ? fallback : value_; }

private:
    const FWVariable* SameKind(const FWBaseType& other) const {
        return dynamic_cast<const FWVariable*>(&other);
    }
    // The other value when both sides hold one, else null.
    const FWVariable* BothValues(const FWBaseType& other) const {
        const FWVariable* same = SameKind(other);
        return same != nullptr && !null_ && !same->null_ ? same : nullptr;
    }

    bool null_ = true;
    T value_{};
};

// A member kept as a plain value and a null flag, where many objects would each pay an
// FWVariable's table pointer and padding: the nullable value it reads as.
template <class T>
FWVariable<T> FWVariableOf(bool null, const T& value) {
    return null ? FWVariable<T>() : FWVariable<T>(value);
}

// The value types by their registered type names.
using FWBoolean = FWVariable<bool>;
using FWInteger = FWVariable<int>;
using FWUnsigned = FWVariable<unsigned>;
// Signed seconds since 1970-01-01 00:00:00 UTC.
using FWDateTime = FWVariable<FWTime>;

// The next number of a process-wide counter: 0 on the first call, then 1, 2 and so on. Gives
// tasks and archive entries identifiers for the life of the process; they are never stored.
FWUnsigned FWNewIdentifier();

// A UTF-8 byte string that is also a value; the empty text is its null. Compared with a value of
// another kind, every comparison raises FWEBadCast.
class FWString : public std::string, public FWBaseType {
public:
    FWString() = default;
    FWString(const std::string& text) : std::string(text) {}
    FWString(std::string&& text) : std::string(std::move(text)) {}
    // A null pointer gives the empty text.
    FWString(const char* text) : std::string(text != nullptr ? text : "") {}

    void SetNull() override { clear(); }
    std::unique_ptr<FWBaseType> Clone() const override { return std::make_unique<FWString>(*this); }
    // The converter plays no part: text is text in every locale.
    std::string ToString(const FWStringConverter&) const override { return *this; }
    bool IsNull() const override { return empty(); }
    void FromString(const std::string& text, const FWStringConverter&) override { assign(text); }
    // Byte order with unsigned bytes; a proper prefix comes first.
    bool IsLess(const FWBaseType& other) const override { return compare(Other(other)) < 0; }
    bool IsLessOrEqual(const FWBaseType& other) const override { return compare(Other(other)) <= 0; }
    bool IsGreater(const FWBaseType& other) const override { return compare(Other(other)) > 0; }
    bool IsGreaterOrEqual(const FWBaseType& other) const override { return compare(Other(other)) >= 0; }
    bool IsEqual(const FWBaseType& other) const override { return compare(Other(other)) == 0; }
    bool IsNotEqual(const FWBaseType& other) const override { return compare(Other(other)) != 0; }

    std::string ValueOr(const std::string& fallback) const { return empty() ? fallback : std::string(*this); }

private:
    const std::string& Other(const FWBaseType& other) const;
};

// Owns a deep copy of one other value, or nothing (empty). Carries member values through the
// reflection layer, whose typed accessors read the held value back as the type they stored.
class FWVariant : public FWBaseType {
public:
    FWVariant() = default;
    // Implicit: any value converts to a variant holding its copy.
    FWVariant(const FWBaseType& value) : held_(value.Clone()) {}
    FWVariant(const FWVariant& other)
        : FWBaseType(other), held_(other.held_ ? other.held_->Clone() : nullptr) {}
    FWVariant(FWVariant&& other) noexcept = default;
    FWVariant& operator=(const FWVariant& other);
    FWVariant& operator=(FWVariant&& other) noexcept = default;
    ~FWVariant() override = default;

    bool IsEmpty() const { return held_ == nullptr; }
    // The held value, or null when empty.
    const FWBaseType* GetHeld() const { return held_.get(); }
    FWBaseType* GetHeld() { return held_.get(); }
    // The held value as V: FWECastFromNull when empty, FWEBadCast when it is no V.
    template <class V>
    const V& GetValue() const {
        if (held_ == nullptr) {
            throw FWECastFromNull(__FILE__, __LINE__);
        }
        const V* value = dynamic_cast<const V*>(held_.get());
        if (value == nullptr) {
            FW_THROW(FWEBadCast, FWTypeName(typeid(V)));
        }
        return *value;
    }

    // Deletes the held value: the variant becomes empty.
    void SetNull() override { held_.reset(); }
    std::unique_ptr<FWBaseType> Clone() const override { return std::make_unique<FWVariant>(*this); }
    std::string ToString(const FWStringConverter& converter) const override;
    // Empty, or holding a null value.
    bool IsNull() const override { return held_ == nullptr || held_->IsNull(); }
    // Raises FWECastFromNull when empty: there is no type to read the text as.
    void FromString(const std::string& text, const FWStringConverter& converter) override;
    // The held values' comparison. Another kind than a variant gives false; an empty variant
    // orders as false and equals only a null; a held value meets an empty other as another kind.
    bool IsLess(const FWBaseType& other) const override;
    bool IsLessOrEqual(const FWBaseType& other) const override;
    bool IsGreater(const FWBaseType& other) const override;
    bool IsGreaterOrEqual(const FWBaseType& other) const override;
    bool IsEqual(const FWBaseType& other) const override;
    bool IsNotEqual(const FWBaseType& other) const override;

private:
    std::unique_ptr<FWBaseType> held_;
};
