/*
 * Binds controls to members of a cursor's current object through wxValidator. wxFWValidatorBase
 * subscribes to the cursor and turns its notices into TransferToWindow or TransferFromWindow.
 * wxFWValidator moves text between control and member, watches the control's own change events to
 * start an edit, and colours an empty required control. m_inTransfer marks writes the validator
 * makes itself, so their change events are not taken as input. The last transfer's pair of texts
 * lets a control that cannot show a value exactly go without raising an edit. The derived
 * validators only convert texts: path normal form, scaled numbers, bit masks and radio value
 * names.
 */
#include "wxClassValidator.h"

#include <wx/checkbox.h>
#include <wx/dateevt.h>
#include <wx/radiobut.h>
#include <wx/window.h>

#include "FWClass.h"
#include "FWException.h"
#include "FWMember.h"
#include "FWObjectCursor.h"
#include "wxFWString.h"
#include "wxTextTools.h"
#include "wxValidatorRules.h"

namespace {

// Source name and line numbers given to the FWEInternal that CheckBinding throws when reading and
// when writing the member.
const char* const kSourceName = "src\\wxClassValidator";
constexpr int kReadCheckLine = 173;
constexpr int kWriteCheckLine = 235;
const wxColour kRequiredColour(224, 224, 255, 255);

// Sets the flag for the scope and gives back its old value afterwards, also when a cursor
// operation raises on the way.
class FlagScope {
public:
    // Keeps the flag's old value, sets the flag, and restores the old value on exit, so an inner
    // scope leaves an outer true in place.
    explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    ~FlagScope() { flag_ = old_; }

private:
    bool& flag_;
    bool old_;
};

// Event types taken as a possible change of the control's value. A lost focus is included so that
// typed text, which is not stored while typing, gets compared again then.
bool IsControlChange(wxEventType type) {
    return type == wxEVT_TEXT || type == wxEVT_DATE_CHANGED || type == wxEVT_CHECKBOX ||
           type == wxEVT_CHOICE || type == wxEVT_RADIOBOX || type == wxEVT_RADIOBUTTON ||
           type == wxEVT_COMBOBOX || type == wxEVT_KILL_FOCUS;
}

}  // namespace

// ---- wxFWValidatorBase ----

wxFWValidatorBase::wxFWValidatorBase(FWObjectCursor* cursor)
    : m_cursor(cursor), m_converter(FWStringConverter::Local()) {
    // A null cursor subscribes to nothing.
    if (m_cursor != nullptr) {
        m_cursor->Subscribe(this);
    }
}

// The copy takes the window through Copy and subscribes for itself, so both the original and its
// clone receive notices while both exist.
wxFWValidatorBase::wxFWValidatorBase(const wxFWValidatorBase& other)
    : wxValidator(), FWSubscriber(), m_cursor(other.m_cursor), m_converter(other.m_converter) {
    Copy(other);
    if (m_cursor != nullptr) {
        m_cursor->Subscribe(this);
    }
}

wxFWValidatorBase::~wxFWValidatorBase() = default;

wxObject* wxFWValidatorBase::Clone() const {
    return new wxFWValidatorBase(*this);
}

bool wxFWValidatorBase::Validate(wxWindow*) {
    // The base binds no member, so it never validates.
    return false;
}

void wxFWValidatorBase::Notify(const FWNotification& notification, FWPublisher* publisher) {
    wxWindow* window = GetWindow();
    if (publisher != m_cursor || window == nullptr || window->IsBeingDeleted() ||
        notification.GetCode() < 0) {
        return;
    }
    const int code = notification.GetCode();
    if (code <= static_cast<int>(FWCursorEvent::Open)) {
        TransferToWindow();
    } else if (code == static_cast<int>(FWCursorEvent::BeforeValidate)) {
        TransferFromWindow();
    }
}

// ---- wxFWValidator ----

wxFWValidator::wxFWValidator(FWObjectCursor* cursor, FWMember* member, const std::string& emptyText)
    : wxFWValidatorBase(cursor),
      m_emptyText(emptyText),
      m_member(member),
      m_required(member != nullptr && member->GetRequired().ValueOr(false)) {}

wxFWValidator::wxFWValidator(const wxFWValidator& other)
    : wxFWValidatorBase(other),
      m_emptyText(other.m_emptyText),
      m_member(other.m_member),
      m_required(other.m_required),
      m_savedBackground(other.m_savedBackground),
      m_backgroundSaved(other.m_backgroundSaved),
      m_shown(other.m_shown),
      m_shownMemberText(other.m_shownMemberText),
      m_shownControlText(other.m_shownControlText) {}

// Restores the background saved by UpdateAppearance, but not on a window that is being destroyed.
wxFWValidator::~wxFWValidator() {
    wxWindow* window = GetWindow();
    if (window != nullptr && !window->IsBeingDeleted() && m_backgroundSaved) {
        if (window->SetBackgroundColour(m_savedBackground)) {
            window->Refresh();
        }
    }
}

wxObject* wxFWValidator::Clone() const {
    return new wxFWValidator(*this);
}

bool wxFWValidator::Validate(wxWindow*) {
    return true;
}

bool wxFWValidator::TransferToWindow() {
    // While the validator itself starts an edit (m_keepControl), the resulting notice must not
    // replace what the user typed with the member's old text.
    if (GetWindow() == nullptr || m_keepControl) {
        return true;
    }
    const std::string text = GetMemberValue();
    {
        // The change events of the control that this write causes are no user input.
        const FlagScope transfer(m_inTransfer);
        SetControlValue(text);
    }
    // The shown pair is taken after the write, reading the control back. Example: if a control
    // drops part of the member's text, that exact pair is recorded and later reads as no change.
    m_shownMemberText = text;
    m_shownControlText = GetControlValue();
    m_shown = true;
    UpdateAppearance(text);
    return true;
}

bool wxFWValidator::TransferFromWindow() {
    if (GetWindow() == nullptr) {
        return true;
    }
    const std::string controlText = GetControlValue();
    const std::string memberText = GetMemberValue();
    // The control's text is stored only when it differs and the cursor is already editable. An
    // empty required member returns false whether or not anything was stored.
    if (Differs(controlText, memberText) && m_cursor->IsEditable()) {
        SetMemberValue(controlText);
    }
    return !(controlText.empty() && m_required);
}

std::string wxFWValidator::GetControlValue() {
    const std::string text = wxStringToStd(wxGetControlValue(GetWindow(), m_converter));
    // The placeholder the control shows for an empty member reads back as an empty string.
    return text == m_emptyText ? std::string() : text;
}

std::string wxFWValidator::GetMemberValue() {
    // Throws FWEInternal when the cursor or the member is missing. Otherwise, a current object
    // whose class lacks the member reads as empty.
    CheckBinding(kReadCheckLine);
    if (m_cursor->HasCurrentObject()) {
        const FWClass* cls = m_cursor->GetCurrentClass();
        if (cls != nullptr && m_member->IsMemberOf(cls)) {
            return m_cursor->GetCurrentMember(m_member, m_converter);
        }
    }
    return std::string();
}

void wxFWValidator::SetControlValue(const std::string& text) {
    wxSetControlValue(GetWindow(), wxStringFromStd(text.empty() ? m_emptyText : text), m_converter);
}

void wxFWValidator::SetMemberValue(const std::string& text) {
    CheckBinding(kWriteCheckLine);
    // MemberApplies checks the class of the cursor's objects (GetObjectClass), not the current
    // object's class that reading uses.
    if (MemberApplies()) {
        m_cursor->BeginEdit();
        m_cursor->SetCurrentMember(text, m_member, m_converter);
    }
}

void wxFWValidator::UpdateAppearance(const std::string& text) {
    wxWindow* window = GetWindow();
    // Check boxes and radio buttons always keep their own colour.
    if (window == nullptr || dynamic_cast<wxCheckBox*>(window) != nullptr ||
        dynamic_cast<wxRadioButton*>(window) != nullptr) {
        return;
    }
    if (!m_backgroundSaved) {
        // A control without a colour of its own gets the theme's back, not a fixed copy of it.
        m_savedBackground = window->UseBackgroundColour() ? window->GetBackgroundColour() : wxNullColour;
        m_backgroundSaved = true;
    }
    // Only an enabled control turns light blue. Otherwise, or once the member is filled, the saved
    // background returns; it may be wxNullColour, the theme's. The window is repainted only when
    // the colour actually changed.
    const bool required = text.empty() && m_required && window->IsEnabled();
    if (window->SetBackgroundColour(required ? kRequiredColour : m_savedBackground)) {
        window->Refresh();
    }
}

bool wxFWValidator::TryBefore(wxEvent& event) {
    // Only events from the validator's own window count, not those coming up from child windows.
    // The event always goes on to the base handling afterwards.
    if (IsControlChange(event.GetEventType()) && GetWindow() != nullptr &&
        event.GetEventObject() == GetWindow()) {
        OnControlChange(event.GetEventType());
    }
    return wxFWValidatorBase::TryBefore(event);
}

// Nothing happens while the validator writes the control itself, or when the texts match. If the
// member does not apply, or the cursor stays non-editable after RequestEdit, the control is set
// back to the member's text. Otherwise an edit begins with m_keepControl set; choices, check boxes
// and similar controls store at once, while text and dates wait.
void wxFWValidator::OnControlChange(wxEventType type) {
    if (m_inTransfer) {
        return;
    }
    const std::string controlText = GetControlValue();
    const std::string memberText = GetMemberValue();
    if (!Differs(controlText, memberText)) {
        return;
    }
    const FlagScope transfer(m_inTransfer);
    if (!MemberApplies()) {
        // Input for a member the current object does not have is ignored.
        SetControlValue(memberText);
        return;
    }
    if (!m_cursor->IsEditable() && !m_cursor->CanEdit()) {
        m_cursor->RequestEdit();
    }
    if (!m_cursor->IsEditable()) {
        SetControlValue(memberText);
        return;
    }
    {
        const FlagScope keep(m_keepControl);
        m_cursor->BeginEdit();
    }
    // Text and dates reach the member when the control loses the focus or the cursor validates.
    if (type != wxEVT_TEXT && type != wxEVT_DATE_CHANGED) {
        SetMemberValue(controlText);
    }
}

void wxFWValidator::CheckBinding(int line) const {
    if (m_cursor == nullptr || m_member == nullptr) {
        throw FWEInternal(kSourceName, line, FWLocation(kSourceName, line));
    }
}

// Example: the last transfer left member "A" and control "B". While they are still "A" and "B"
// there is no change; once the user makes the control "C", the texts differ.
bool wxFWValidator::Differs(const std::string& controlText, const std::string& memberText) const {
    if (controlText == memberText) {
        return false;
    }
    return !(m_shown && controlText == m_shownControlText && memberText == m_shownMemberText);
}

bool wxFWValidator::MemberApplies() const {
    const FWClass* cls = m_cursor->GetObjectClass();
    return cls != nullptr && m_member->IsMemberOf(cls);
}

// ---- wxFWPathValidator ----

wxFWPathValidator::wxFWPathValidator(FWObjectCursor* cursor, FWMember* member, int pathForm,
                                     int trailingSeparator)
    : wxFWValidator(cursor, member, ""), m_pathForm(pathForm), m_trailingSeparator(trailingSeparator) {}

wxObject* wxFWPathValidator::Clone() const {
    return new wxFWPathValidator(*this);
}

std::string wxFWPathValidator::GetControlValue() {
    // Both sides go through the same normal form, so two spellings of one directory compare equal,
    // and the stored text is the normalised control text.
    return wxNormalizePathText(wxFWValidator::GetControlValue(), m_pathForm, m_trailingSeparator);
}

std::string wxFWPathValidator::GetMemberValue() {
    return wxNormalizePathText(wxFWValidator::GetMemberValue(), m_pathForm, m_trailingSeparator);
}

// ---- wxFWNumericValidator ----

wxFWNumericValidator::wxFWNumericValidator(FWObjectCursor* cursor, FWMember* member, int allowZero,
                                           double factor, double minimum, double maximum)
    : wxFWValidator(cursor, member, ""),
      m_allowZero(allowZero),
      m_minimum(minimum),
      m_maximum(maximum),
      m_factor(factor) {}

wxObject* wxFWNumericValidator::Clone() const {
    return new wxFWNumericValidator(*this);
}

// The member's text converted for display with the factor, using the member's type name.
std::string wxFWNumericValidator::GetMemberValue() {
    const std::string text = wxFWValidator::GetMemberValue();
    return wxNumericMemberToControl(m_member->GetTypeName(), text, m_factor, m_converter);
}

void wxFWNumericValidator::SetMemberValue(const std::string& text) {
    // Checked here because m_member is read for its type name. The control text is converted and
    // clamped before the base stores it.
    CheckBinding(kWriteCheckLine);
    wxFWValidator::SetMemberValue(wxNumericControlToMember(m_member->GetTypeName(), text, m_factor, m_minimum,
                                                           m_maximum, m_allowZero != 0, m_converter));
}

// ---- wxFWBitMaskValidator ----

wxFWBitMaskValidator::wxFWBitMaskValidator(FWObjectCursor* cursor, FWMember* member, int mask)
    : wxFWValidator(cursor, member, ""), m_mask(mask) {}

wxObject* wxFWBitMaskValidator::Clone() const {
    return new wxFWBitMaskValidator(*this);
}

std::string wxFWBitMaskValidator::GetMemberValue() {
    // The control's text is derived from the member's current value and the mask.
    return wxBitMaskMemberToControl(wxFWValidator::GetMemberValue(), m_mask, m_converter);
}

void wxFWBitMaskValidator::SetMemberValue(const std::string& text) {
    CheckBinding(kWriteCheckLine);
    // The member's current text is passed along with the control's, so the stored value is formed
    // from both.
    wxFWValidator::SetMemberValue(
        wxBitMaskControlToMember(wxFWValidator::GetMemberValue(), text, m_mask, m_converter));
}

// ---- wxFWRadioButtonValidator ----

wxFWRadioButtonValidator::wxFWRadioButtonValidator(FWObjectCursor* cursor, FWMember* member,
                                                   const std::string& valueName)
    : wxFWValidator(cursor, member, ""), m_valueName(valueName) {}

wxObject* wxFWRadioButtonValidator::Clone() const {
    return new wxFWRadioButtonValidator(*this);
}

std::string wxFWRadioButtonValidator::GetMemberValue() {
    return wxRadioMemberToControl(wxFWValidator::GetMemberValue(), m_valueName, m_converter);
}

void wxFWRadioButtonValidator::SetMemberValue(const std::string& text) {
    // Only a control text that wxRadioControlStores accepts writes the value name.
    if (wxRadioControlStores(text, m_converter)) {
        wxFWValidator::SetMemberValue(m_valueName);
    }
}
