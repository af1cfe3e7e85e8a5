// How the member validators translate between a member's text and its control's text: numbers
// shown in other units and kept in a range, one check box for some bits of an integer, one
// radio button for one enumeration value, and directory paths in one normal form. Texts are
// UTF-8; an empty text stands for a null value.
#pragma once

#include <string>

class FWStringConverter;

// The member's text in the control's units: an integer ("FWInteger"), unsigned ("FWUnsigned")
// or double ("FWDouble") times the factor; integers rounded half up. Other types and an empty
// text come back unchanged.
std::string wxNumericMemberToControl(const std::string& typeName, const std::string& memberText,
                                     double factor, const FWStringConverter& converter);
// The control's text in the member's units: divided by the factor, clamped to the range (in the
// member's units), empty for a zero that is not allowed, integers rounded half up. Text that is
// no number reads as 0.
std::string wxNumericControlToMember(const std::string& typeName, const std::string& controlText,
                                     double factor, double minimum, double maximum, bool allowZero,
                                     const FWStringConverter& converter);

// The boolean text of (member value AND mask) not zero; an empty member reads as 0.
std::string wxBitMaskMemberToControl(const std::string& memberText, int mask,
                                     const FWStringConverter& converter);
// The member's value with the mask's bits set (true text) or cleared (false text), in decimal.
std::string wxBitMaskControlToMember(const std::string& memberText, const std::string& controlText, int mask,
                                     const FWStringConverter& converter);

// The boolean text of (member text equal to the button's value name).
std::string wxRadioMemberToControl(const std::string& memberText, const std::string& valueName,
                                   const FWStringConverter& converter);
// True when a button's text says it came on, so that its value name is to be stored; a button
// that goes off stores nothing.
bool wxRadioControlStores(const std::string& controlText, const FWStringConverter& converter);

// Path forms of the path validator.
enum wxPathForm : int {
    wxPathKeep = 0,
    wxPathAbsolute = 1,
    // Relative to the current directory; kept as it is when there is no relative form.
    wxPathRelative = 2,
    // The universal name: every file system here is mounted, so this is the absolute path.
    wxPathUniversal = 3,
};
enum wxPathSeparatorRule : int {
    wxSeparatorKeep = 0,
    wxSeparatorAdd = 1,
    wxSeparatorRemove = 2,
};
// The path in its normal form: first the trailing separator rule, then the form. Empty stays
// empty.
std::string wxNormalizePathText(const std::string& path, int pathForm, int trailingSeparator);
