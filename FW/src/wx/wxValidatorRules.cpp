/*
 * Translates between a member's text and its control's text for the numeric, bit mask, radio and
 * path validators, parsing and formatting through the given converter. Numbers pass through a
 * double: toward the control they are multiplied by the factor, and toward the member they are
 * divided, clamped and rounded. Integers are rounded half up and clamped to the 32-bit range
 * before formatting. An empty text stays empty in the numeric and path rules.
 */
#include "wxValidatorRules.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "FWFileSystem.h"
#include "FWStringConverter.h"

namespace {

const char* const kInteger = "FWInteger";
const char* const kUnsigned = "FWUnsigned";
const char* const kDouble = "FWDouble";

// Halves always go toward positive infinity: 2.5 gives 3, and -2.5 gives floor(-2.0) = -2.
double RoundHalfUp(double value) {
    return std::floor(value + 0.5);
}

// Rounded into the value range of the type, so a factor can never wrap a number around.
std::string FormatInteger(double value, bool isUnsigned, const FWStringConverter& converter) {
    // Rounding comes before clamping. For example, unsigned -3.7 rounds to -4 and clamps to 0, and
    // a signed 3e9 clamps to 2147483647.
    const double rounded = RoundHalfUp(value);
    if (isUnsigned) {
        const double limit = std::numeric_limits<uint32_t>::max();
        const double clamped = rounded < 0 ? 0 : (rounded > limit ? limit : rounded);
        return converter.FromULong(static_cast<uint32_t>(clamped), 10);
    }
    const double low = std::numeric_limits<int32_t>::min();
    const double high = std::numeric_limits<int32_t>::max();
    const double clamped = rounded < low ? low : (rounded > high ? high : rounded);
    return converter.FromLong(static_cast<int32_t>(clamped), 10);
}

}  // namespace

std::string wxNumericMemberToControl(const std::string& typeName, const std::string& memberText,
                                     double factor, const FWStringConverter& converter) {
    if (memberText.empty()) {
        return memberText;
    }
    // For example, member "12" with factor 2.5 gives 30, and member "3" with factor 0.5 gives 1.5,
    // which rounds to "2".
    if (typeName == kInteger) {
        return FormatInteger(converter.ToLong(memberText, 10) * factor, false, converter);
    }
    if (typeName == kUnsigned) {
        return FormatInteger(converter.ToULong(memberText, 10) * factor, true, converter);
    }
    if (typeName == kDouble) {
        return converter.FromDouble(converter.ToDouble(memberText) * factor);
    }
    return memberText;
}

std::string wxNumericControlToMember(const std::string& typeName, const std::string& controlText,
                                     double factor, double minimum, double maximum, bool allowZero,
                                     const FWStringConverter& converter) {
    if (controlText.empty()) {
        return std::string();
    }
    const bool isDouble = typeName == kDouble;
    double value = 0;
    if (typeName == kInteger) {
        value = converter.ToLong(controlText, 10);
    } else if (typeName == kUnsigned) {
        value = converter.ToULong(controlText, 10);
    } else if (isDouble) {
        value = converter.ToDouble(controlText);
    } else {
        return controlText;
    }
    // Clamping comes after the division, so the range is in member units. For example, control
    // "30" with factor 2.5 gives 12, which is then held within minimum and maximum.
    value /= factor;
    if (value < minimum) {
        value = minimum;
    } else if (value > maximum) {
        value = maximum;
    }
    // For integers, [-0.5, 0.5) is exactly the interval that RoundHalfUp turns into 0. So 0.4
    // counts as zero while 0.5 does not, since it becomes 1. A double counts as zero only when it
    // is exactly 0.
    if (!allowZero && (isDouble ? value == 0 : (value >= -0.5 && value < 0.5))) {
        return std::string();
    }
    if (isDouble) {
        return converter.FromDouble(value);
    }
    return FormatInteger(value, typeName == kUnsigned, converter);
}

std::string wxBitMaskMemberToControl(const std::string& memberText, int mask,
                                     const FWStringConverter& converter) {
    const int32_t value = memberText.empty() ? 0 : converter.ToLong(memberText, 10);
    return converter.FromBool((value & mask) != 0);
}

std::string wxBitMaskControlToMember(const std::string& memberText, const std::string& controlText, int mask,
                                     const FWStringConverter& converter) {
    // Only the mask's bits change. For example, member "5" with mask 4 and a false control gives
    // "1", and member "5" with mask 2 and a true control gives "7".
    int32_t value = memberText.empty() ? 0 : converter.ToLong(memberText, 10);
    if (converter.ToBool(controlText)) {
        value |= mask;
    } else {
        value &= ~mask;
    }
    return converter.FromLong(value, 10);
}

std::string wxRadioMemberToControl(const std::string& memberText, const std::string& valueName,
                                   const FWStringConverter& converter) {
    return converter.FromBool(memberText == valueName);
}

bool wxRadioControlStores(const std::string& controlText, const FWStringConverter& converter) {
    return converter.ToBool(controlText);
}

std::string wxNormalizePathText(const std::string& path, int pathForm, int trailingSeparator) {
    if (path.empty()) {
        return path;
    }
    std::string result = path;
    // The separator rule runs first, so the absolute, relative or universal form is computed from
    // the already adjusted path.
    if (trailingSeparator == wxSeparatorAdd) {
        result = FWFileAddSeparator(result);
    } else if (trailingSeparator == wxSeparatorRemove) {
        result = FWFileRemoveSeparator(result);
    }
    switch (pathForm) {
        case wxPathAbsolute:
            result = FWFileGetAbsolutePath(result);
            break;
        case wxPathRelative: {
            const std::string relative = FWFileGetRelativePath(result, FWFileGetCurrentDirectory());
            if (!relative.empty()) {
                result = relative;
            }
            break;
        }
        case wxPathUniversal:
            result = FWFileGetUNCPath(result);
            break;
        default:
            break;
    }
    return result;
}
