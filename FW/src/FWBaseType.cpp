/*
 * Supplies the out-of-line parts of the value types: scalar text forms that forward to the
 * converter, the readable type name, and a process-wide identifier counter. FWVariant compares by
 * unwrapping both sides. HeldOf yields the other's held value, the shared Nothing for an empty
 * variant, or null for a non-variant, and the held value's own comparison then decides.
 */
#include "FWBaseType.h"

#include <atomic>
#include <cstdlib>

#include "platform/FWPlatformTypeName.h"

namespace {

// What an empty variant's held value is compared with: a kind that no value type accepts.
class Nothing : public FWBaseType {
public:
    void SetNull() override {}
    std::unique_ptr<FWBaseType> Clone() const override { return std::make_unique<Nothing>(); }
    std::string ToString(const FWStringConverter&) const override { return std::string(); }
    bool IsNull() const override { return true; }
    void FromString(const std::string&, const FWStringConverter&) override {}
    bool IsLess(const FWBaseType&) const override { return false; }
    bool IsLessOrEqual(const FWBaseType&) const override { return false; }
    bool IsGreater(const FWBaseType&) const override { return false; }
    bool IsGreaterOrEqual(const FWBaseType&) const override { return false; }
    // Never equal, not even to itself; an empty variant's equality is settled in
    // FWVariant::IsEqual through IsNull instead.
    bool IsEqual(const FWBaseType&) const override { return false; }
    bool IsNotEqual(const FWBaseType&) const override { return false; }
};

// One shared instance for the whole program, so HeldOf hands out its address without allocating.
const Nothing NothingValue;

// The other variant's held value, or Nothing when it is empty; null when other is no variant.
const FWBaseType* HeldOf(const FWBaseType& other) {
    const FWVariant* variant = dynamic_cast<const FWVariant*>(&other);
    if (variant == nullptr) {
        return nullptr;
    }
    // A held FWVariable meets Nothing as another kind and answers false; a held FWString raises
    // FWEBadCast from its Other.
    return variant->IsEmpty() ? &NothingValue : variant->GetHeld();
}

// Atomic, so calls from several threads each get a different number; being unsigned, it wraps back
// to 0 after its largest value.
std::atomic<unsigned> NextIdentifier{0};

}  // namespace

std::string FWToString(bool value, const FWStringConverter& converter) {
    return converter.FromBool(value);
}

std::string FWToString(int value, const FWStringConverter& converter) {
    // Written in decimal: the text "0x1F" reads as 31 and is written back as "31".
    return converter.FromLong(value, 10);
}

std::string FWToString(unsigned value, const FWStringConverter& converter) {
    return converter.FromULong(value, 10);
}

std::string FWToString(FWTime value, const FWStringConverter& converter) {
    return converter.FormatDateTime(value, false);
}

void FWFromString(bool& value, const std::string& text, const FWStringConverter& converter) {
    value = converter.ToBool(text);
}

void FWFromString(int& value, const std::string& text, const FWStringConverter& converter) {
    value = converter.ToLong(text, 0);
}

void FWFromString(unsigned& value, const std::string& text, const FWStringConverter& converter) {
    value = converter.ToULong(text, 0);
}

void FWFromString(FWTime& value, const std::string& text, const FWStringConverter& converter) {
    value = converter.ParseDateTime(text, converter.GetDateOrder(), false);
}

std::string FWTypeName(const std::type_info& type) {
    return FWPlatformTypeName(type);
}

FWUnsigned FWNewIdentifier() {
    // Post-increment returns the value before the step, which is why the first call gives 0.
    return FWUnsigned(NextIdentifier++);
}

// Only an FWString passes; even an FWVariant holding one raises FWEBadCast.
const std::string& FWString::Other(const FWBaseType& other) const {
    const FWString* text = dynamic_cast<const FWString*>(&other);
    if (text == nullptr) {
        FW_THROW(FWEBadCast, "FWString");
    }
    return *text;
}

FWVariant& FWVariant::operator=(const FWVariant& other) {
    if (this != &other) {
        // Clone runs before the old value is released, so a throwing Clone leaves this variant as
        // it was.
        held_ = other.held_ ? other.held_->Clone() : nullptr;
    }
    return *this;
}

std::string FWVariant::ToString(const FWStringConverter& converter) const {
    return held_ ? held_->ToString(converter) : std::string();
}

void FWVariant::FromString(const std::string& text, const FWStringConverter& converter) {
    if (!held_) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    held_->FromString(text, converter);
}

bool FWVariant::IsLess(const FWBaseType& other) const {
    const FWBaseType* otherHeld = HeldOf(other);
    // False when other is no variant or this one is empty; otherwise the held value decides.
    return otherHeld != nullptr && held_ && held_->IsLess(*otherHeld);
}

bool FWVariant::IsLessOrEqual(const FWBaseType& other) const {
    const FWBaseType* otherHeld = HeldOf(other);
    return otherHeld != nullptr && held_ && held_->IsLessOrEqual(*otherHeld);
}

bool FWVariant::IsGreater(const FWBaseType& other) const {
    const FWBaseType* otherHeld = HeldOf(other);
    return otherHeld != nullptr && held_ && held_->IsGreater(*otherHeld);
}

bool FWVariant::IsGreaterOrEqual(const FWBaseType& other) const {
    const FWBaseType* otherHeld = HeldOf(other);
    return otherHeld != nullptr && held_ && held_->IsGreaterOrEqual(*otherHeld);
}

bool FWVariant::IsEqual(const FWBaseType& other) const {
    const FWBaseType* otherHeld = HeldOf(other);
    if (otherHeld == nullptr) {
        return false;
    }
    // Empty against empty: HeldOf gives Nothing and other.IsNull is true, so they are equal. Empty
    // against a variant holding a null FWInteger is equal too.
    return held_ ? held_->IsEqual(*otherHeld) : other.IsNull();
}

bool FWVariant::IsNotEqual(const FWBaseType& other) const {
    const FWBaseType* otherHeld = HeldOf(other);
    if (otherHeld == nullptr) {
        return false;
    }
    // Not always the negation of IsEqual: against a non-variant both answer false.
    return held_ ? held_->IsNotEqual(*otherHeld) : !other.IsNull();
}
