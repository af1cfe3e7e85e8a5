// Validators that bind one control to one member of the current object of a cursor: the cursor's
// notices write the member into the control, the control's changes start an edit and write back,
// and the notice before validation takes the control's text into the object. A required member
// that is empty shows a light blue background.
#pragma once

#include <wx/colour.h>
#include <wx/validate.h>

#include <string>

#include "FWNotification.h"
#include "FWStringConverter.h"

class FWMember;
class FWObjectCursor;

// The subscription to the cursor and the converter (the user's locale). Every copy is subscribed
// from its construction to its destruction, so the cursor must outlive its controls.
class wxFWValidatorBase : public wxValidator, public FWSubscriber {
public:
    explicit wxFWValidatorBase(FWObjectCursor* cursor);
    wxFWValidatorBase(const wxFWValidatorBase& other);
    ~wxFWValidatorBase() override;

    wxObject* Clone() const override;
    bool Validate(wxWindow* parent) override;

    // Only the own cursor's notices are served: an editor of a detail cursor never reads on its
    // master's notices, which may come before the detail has reloaded. Codes 0 to 9 write the
    // member into the control, the notice before validation writes the control into the member.
    void Notify(const FWNotification& notification, FWPublisher* publisher) override;

    FWObjectCursor* GetCursor() const { return m_cursor; }

protected:
    FWObjectCursor* m_cursor;
    FWStringConverter m_converter;
};

// The binding of a control to a member.
class wxFWValidator : public wxFWValidatorBase {
public:
    // The empty text is what the control shows for an empty member; read back it counts as empty.
    wxFWValidator(FWObjectCursor* cursor, FWMember* member, const std::string& emptyText);
    wxFWValidator(const wxFWValidator& other);
    // Gives a living control its own background back.
    ~wxFWValidator() override;

    wxObject* Clone() const override;
    // Always true: the check is TransferFromWindow's.
    bool Validate(wxWindow* parent) override;
    // Writes the member's text into the control and sets the required colour.
    bool TransferToWindow() override;
    // Stores a changed control text when the cursor is editable; false for an empty required
    // member, which keeps a dialog or a wizard page from closing.
    bool TransferFromWindow() override;

    // The texts compared and moved; UTF-8, empty for a null value.
    virtual std::string GetControlValue();
    // Empty when the cursor has no current object or the member is not of its class.
    virtual std::string GetMemberValue();
    virtual void SetControlValue(const std::string& text);
    // Starts an edit (inserting at the end of the cursor) and sets the member; nothing when the
    // member is not of the class of the cursor's objects.
    virtual void SetMemberValue(const std::string& text);
    virtual void UpdateAppearance(const std::string& text);

    FWMember* GetMember() const { return m_member; }

protected:
    // The control's own events, before the control and its parents see them.
    bool TryBefore(wxEvent& event) override;
    // FWEInternal at the given line of the validators' source without cursor or member.
    void CheckBinding(int line) const;

    bool m_inTransfer = false;
    std::string m_emptyText;
    FWMember* m_member;
    bool m_required;
    wxColour m_savedBackground;

private:
    void OnControlChange(wxEventType type);
    // The texts differ, unless they are exactly the pair the last transfer left: a control
    // that cannot show the member's text exactly (a date picker over a time of day, a radio
    // group over a null value) is no change of the member.
    bool Differs(const std::string& controlText, const std::string& memberText) const;
    bool MemberApplies() const;

    bool m_backgroundSaved = false;
    // While the validator itself starts an edit, the insert's notice does not overwrite what
    // the user has just typed.
    bool m_keepControl = false;
    bool m_shown = false;
    std::string m_shownMemberText;
    std::string m_shownControlText;
};

// Directory texts in a normal form (see wxNormalizePathText): both sides are normalised before
// they are compared, and the control's normal form is what is stored.
class wxFWPathValidator : public wxFWValidator {
public:
    // pathForm a wxPathForm, trailingSeparator a wxPathSeparatorRule.
    wxFWPathValidator(FWObjectCursor* cursor, FWMember* member, int pathForm, int trailingSeparator);
    wxFWPathValidator(const wxFWPathValidator& other) = default;

    wxObject* Clone() const override;
    std::string GetControlValue() override;
    std::string GetMemberValue() override;

protected:
    int m_pathForm;
    int m_trailingSeparator;
};

// A number shown times the factor, stored divided by it and clamped to minimum..maximum (in the
// member's units); a zero that is not allowed stores null.
class wxFWNumericValidator : public wxFWValidator {
public:
    wxFWNumericValidator(FWObjectCursor* cursor, FWMember* member, int allowZero, double factor,
                         double minimum, double maximum);
    wxFWNumericValidator(const wxFWNumericValidator& other) = default;

    wxObject* Clone() const override;
    std::string GetMemberValue() override;
    void SetMemberValue(const std::string& text) override;

protected:
    int m_allowZero;
    double m_minimum;
    double m_maximum;
    double m_factor;
};

// A check box for the bits of the mask in an integer member.
class wxFWBitMaskValidator : public wxFWValidator {
public:
    wxFWBitMaskValidator(FWObjectCursor* cursor, FWMember* member, int mask);
    wxFWBitMaskValidator(const wxFWBitMaskValidator& other) = default;

    wxObject* Clone() const override;
    std::string GetMemberValue() override;
    void SetMemberValue(const std::string& text) override;

protected:
    int m_mask;
};

// A radio button for one value name of an enumeration member: on while the member holds it;
// coming on stores it, going off stores nothing.
class wxFWRadioButtonValidator : public wxFWValidator {
public:
    wxFWRadioButtonValidator(FWObjectCursor* cursor, FWMember* member, const std::string& valueName);
    wxFWRadioButtonValidator(const wxFWRadioButtonValidator& other) = default;

    wxObject* Clone() const override;
    std::string GetMemberValue() override;
    void SetMemberValue(const std::string& text) override;

    const std::string& GetValueName() const { return m_valueName; }

protected:
    std::string m_valueName;
};
